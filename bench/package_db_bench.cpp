// What reading a package database costs: the load's wall and CPU time (the
// best of several loads, the files in the page cache after the first), the
// bytes the database holds, the growth of resident memory over the first
// load and the peak after the loads, and the time of OwnersOf for every
// path of the database's lists and for every file of its md5sums.
//
// Usage: package_db_bench [ROOT] [ROUNDS]   (default: / and 5)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "inputs/package_db.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double CpuSeconds() {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Resident memory now, in KiB (from /proc/self/statm).
long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4;
}

long PeakKiB() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The paths of every file in ROOT's info folder whose name ends in
// `ending`: every line of a list, the path of every md5sums line.
std::vector<std::string> ListedPaths(const std::string& root, const std::string& ending) {
  std::vector<std::string> paths;
  std::string folder = (root == "/" ? "" : root) + "/var/lib/dpkg/info";
  std::unique_ptr<Folder> info = OpenFolderAt(RealHost(), folder);
  if (info == nullptr) return paths;
  for (std::size_t i = 0; i < info->Count(); ++i) {
    std::string name(info->Entry(i).name);
    if (name.size() < ending.size() ||
        name.compare(name.size() - ending.size(), ending.size(), ending) != 0) {
      continue;
    }
    std::ifstream list(folder + "/" + name);
    for (std::string line; std::getline(list, line);) {
      if (ending != ".md5sums") {
        paths.push_back(line);
        continue;
      }
      std::string path(1, '/');
      path.append(line, std::min<std::size_t>(34, line.size()));
      paths.push_back(path);
    }
  }
  return paths;
}

// The mean time of OwnersOf over `paths` in nanoseconds; the owners found.
double LookupNanoseconds(const PackageDatabase& db, const std::vector<std::string>& paths,
                         std::size_t& owners) {
  owners = 0;
  Clock::time_point start = Clock::now();
  for (const std::string& path : paths) owners += db.OwnersOf(path).size();
  return SecondsSince(start) * 1e9 / static_cast<double>(paths.empty() ? 1 : paths.size());
}

struct LoadFigures {
  double first_wall = 0, best_wall = 1e9, best_cpu = 1e9;
  long resident_growth = 0;  // KiB, over the first load
};

// Loads the database `rounds` times; the first load's database is kept.
bool TimeLoads(const std::string& root, int rounds, PackageDatabase& kept, std::string& why,
               LoadFigures& figures) {
  long before = ResidentKiB();
  for (int round = 0; round < rounds; ++round) {
    PackageDatabase db;
    Clock::time_point start = Clock::now();
    double cpu = CpuSeconds();
    if (!db.Load(RealHost(), root, why)) return false;
    double wall = SecondsSince(start);
    cpu = CpuSeconds() - cpu;
    if (round == 0) {
      figures.first_wall = wall;
      figures.resident_growth = ResidentKiB() - before;
      kept = std::move(db);
    }
    figures.best_wall = std::min(figures.best_wall, wall);
    figures.best_cpu = std::min(figures.best_cpu, cpu);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = argc > 1 ? argv[1] : "/";
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  PackageDatabase db;
  std::string why;
  LoadFigures load;
  if (!TimeLoads(root, rounds, db, why, load)) {
    std::fprintf(stderr, "package_db_bench: %s\n", why.c_str());
    return 1;
  }
  long peak = PeakKiB();
  std::printf("database  %s: %zu packages, %zu paths, %zu skipped%s%s\n", root.c_str(),
              db.PackageCount(), db.PathCount(), db.Skipped(),
              why.empty() ? "" : ", first: ", why.c_str());
  std::printf("load      first %.1f ms, best of %d %.1f ms wall, %.1f ms CPU\n",
              load.first_wall * 1e3, rounds, load.best_wall * 1e3, load.best_cpu * 1e3);
  std::printf(
      "memory    %.2f MiB held by the database (%.1f bytes a path); resident growth over "
      "the first load %.2f MiB, peak resident after the loads %.2f MiB\n",
      static_cast<double>(db.MemoryBytes()) / (1 << 20),
      static_cast<double>(db.MemoryBytes()) /
          static_cast<double>(std::max<std::size_t>(1, db.PathCount())),
      static_cast<double>(load.resident_growth) / 1024, static_cast<double>(peak) / 1024);
  std::vector<std::string> listed = ListedPaths(root, ".list");
  std::vector<std::string> files = ListedPaths(root, ".md5sums");
  std::size_t listed_owners = 0, file_owners = 0;
  double listed_ns = LookupNanoseconds(db, listed, listed_owners);
  double file_ns = LookupNanoseconds(db, files, file_owners);
  std::printf(
      "OwnersOf  %zu list lines: %.0f ns each (%zu owners); %zu files of md5sums: %.0f ns "
      "each (%zu owners)\n",
      listed.size(), listed_ns, listed_owners, files.size(), file_ns, file_owners);
  return 0;
}
