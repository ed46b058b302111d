// Builds a deterministic survey tree for the benchmark.
//
//   gen_tree [--links K] OUTDIR N [SEED]
//
// OUTDIR (created, must not exist yet) receives:
//   QUILLAN.INI  the subtree "tree /S", the endings .EXE .DLL .COM, the
//                product BENCH and an [OURFILES] list for about 10% of the files
//   BENCH.QLN    reference entries for about half of the names
//   MANIFEST     counts and bytes of what was built
//   tree/        N files over nested folders of 100 files each (ten
//                subfolders per folder)
//
// What a file holds is told by the last character of its base name, so a
// tree can be checked without parsing it: 'M' carries the marker
// "VeRsIoN=x.yy" near its end, 'F' only a "Version x.y" word somewhere, 'N'
// no version at all (small files: they are read whole), 'X' has an ending
// that is not surveyed. Every byte follows from N, SEED and the file's
// number; modification times are set at noon local time.
//
// With --links K the files are hard links to K files in OUTDIR/pool (file i
// to pool file i % K, made as file i % K would be): a tree of millions of
// names that takes the room of K files and the folders. A file's content,
// size and date are then its pool file's, whatever its name says.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kFilesPerDir = 100;
constexpr int kSubdirsPerDir = 10;

uint64_t Mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// A small deterministic generator (splitmix64).
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() { return Mix(state_++ * 0x2545f4914f6cdd1dull); }
  // A number in [0, n).
  uint64_t Below(uint64_t n) { return Next() % n; }
  // A size spread evenly on a logarithmic scale over [lo, hi).
  int64_t LogSize(double lo, double hi) {
    double u = static_cast<double>(Next() >> 11) / 9007199254740992.0;
    return static_cast<int64_t>(lo * std::exp(u * std::log(hi / lo)));
  }

 private:
  uint64_t state_;
};

[[noreturn]] void Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "gen_tree: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::exit(1);
}

// What a name stands for; all copies of a name share it.
struct Name {
  std::string text;
  char kind = 'M';  // M marker, F fallback word, N no version, X not surveyed
};

// One file of the tree.
struct FilePlan {
  uint32_t name_id = 0;
  int64_t size = 0;
  int year = 0;  // calendar year
  int month = 0;
  int day = 0;
  char version[5] = {};  // "x.yy" for M, "x.y" for F, empty for N and X
};

const char* const kEndings[] = {"EXE", "DLL", "COM"};
const char* const kOtherEndings[] = {"HLP", "TXT", "DAT"};

std::string Base36(uint32_t value, int digits) {
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0 && value != 0; --i) {
    out[static_cast<std::size_t>(i)] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[value % 36];
    value /= 36;
  }
  return out;
}

// The name of file number `id` when it is the first of its name.
Name MakeName(uint64_t seed, uint32_t id) {
  Rng rng(Mix(seed ^ (0x1000000000ull + id)));
  Name name;
  uint64_t k = rng.Below(100);
  name.kind = k < 8 ? 'X' : k < 82 ? 'M' : k < 91 ? 'F' : 'N';
  uint64_t e = rng.Below(20);
  const char* ending = name.kind == 'X' ? kOtherEndings[e % 3]
                       : e < 10         ? kEndings[0]
                       : e < 17         ? kEndings[1]
                                        : kEndings[2];
  name.text = std::string(1, static_cast<char>('A' + rng.Below(26))) + Base36(id, 6) + name.kind +
              "." + ending;
  if (rng.Below(20) == 0) {
    for (char& c : name.text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

int64_t SizeFor(char kind, Rng& rng) {
  uint64_t u = rng.Below(1000);
  if (kind == 'M') {
    if (u < 950) return rng.LogSize(300, 1800);
    if (u < 997) return rng.LogSize(1800, 32768);
    return rng.LogSize(32768, 250000);
  }
  if (u < 900) return rng.LogSize(300, 1800);
  if (kind == 'N') return rng.LogSize(1800, 65536);
  return rng.LogSize(1800, 32768);
}

FilePlan MakePlan(uint64_t seed, uint32_t index, uint32_t name_id, char kind) {
  Rng rng(Mix(seed ^ (0x2000000000ull + index)));
  FilePlan plan;
  plan.name_id = name_id;
  plan.size = SizeFor(kind, rng);
  plan.year = 1988 + static_cast<int>(rng.Below(24));
  plan.month = 1 + static_cast<int>(rng.Below(12));
  plan.day = 1 + static_cast<int>(rng.Below(28));
  // "x.yy" with a marker, "x.y" with the word only.
  int major = 1 + static_cast<int>(rng.Below(5));
  int minor = static_cast<int>(rng.Below(100));
  if (kind == 'M' || kind == 'F') {
    plan.version[0] = static_cast<char>('0' + major);
    plan.version[1] = '.';
    plan.version[2] = static_cast<char>('0' + minor / 10);
    plan.version[3] = kind == 'M' ? static_cast<char>('0' + minor % 10) : '\0';
  }
  return plan;
}

bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
unsigned char Lower(unsigned char c) { return IsUpper(c) ? c - 'A' + 'a' : c; }

// Breaks every accidental version word in random bytes ('V' and "ersion" in
// any case), so only the text placed on purpose can be found.
void BreakVersionWords(std::vector<unsigned char>& bytes) {
  for (std::size_t i = 0; i + 7 <= bytes.size(); ++i) {
    if (bytes[i] != 'V') continue;
    bool word = true;
    for (int k = 0; k < 6 && word; ++k) word = Lower(bytes[i + 1 + k]) == "ersion"[k];
    if (word) bytes[i + 1] = '#';
  }
}

void Place(std::vector<unsigned char>& bytes, std::size_t at, const std::string& text) {
  std::memcpy(bytes.data() + at, text.data(), text.size());
}

void FillContent(uint64_t seed, uint32_t index, char kind, const FilePlan& plan,
                 std::vector<unsigned char>& bytes) {
  Rng rng(Mix(seed ^ (0x3000000000ull + index)));
  bytes.resize(static_cast<std::size_t>(plan.size));
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    uint64_t r = rng.Next();
    std::memcpy(bytes.data() + i, &r, std::min<std::size_t>(8, bytes.size() - i));
  }
  BreakVersionWords(bytes);
  std::size_t size = bytes.size();
  if (kind == 'M') {
    // Within the last 4 KB, at least 16 bytes before the end.
    std::size_t window = std::min<std::size_t>(size - 16, 4096);
    Place(bytes, size - 16 - rng.Below(window), std::string("VeRsIoN=") + plan.version);
  } else if (kind == 'F') {
    // Anywhere with at least 100 bytes behind it.
    Place(bytes, rng.Below(size - 100), std::string("Version ") + plan.version + " ");
  }
}

time_t NoonLocal(const FilePlan& plan) {
  struct tm t = {};
  t.tm_year = plan.year - 1900;
  t.tm_mon = plan.month - 1;
  t.tm_mday = plan.day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

void WriteFile(int dir_fd, const std::string& dir, const std::string& name,
               const std::vector<unsigned char>& bytes, const FilePlan& plan) {
  int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create", dir + "/" + name);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = write(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) Fail("cannot write", dir + "/" + name);
    done += static_cast<std::size_t>(got);
  }
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = NoonLocal(plan);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (futimens(fd, times) != 0) Fail("cannot set the time of", dir + "/" + name);
  if (close(fd) != 0) Fail("cannot close", dir + "/" + name);
}

// Folder d of the tree: folder 0 is "tree", folder d > 0 is subfolder
// (d - 1) % 10 of folder (d - 1) / 10.
std::string DirPath(int d) {
  if (d == 0) return "tree";
  char part[16];
  std::snprintf(part, sizeof part, "/DIR%02d", (d - 1) % kSubdirsPerDir);
  return DirPath((d - 1) / kSubdirsPerDir) + part;
}

// Dates are written in years since 1900, three digits from 2000 on.
void WriteOurLine(FILE* ini, const std::string& name, const FilePlan& plan, Rng& rng) {
  int64_t size = plan.size;
  int day = plan.day, month = plan.month, year = plan.year - 1900;
  std::string version = plan.version;
  switch (rng.Below(10)) {  // three in ten deviate
    case 0:
      size += 1;
      break;
    case 1:
      day = day % 28 + 1;
      break;
    case 2:
      version = "0.99";
      break;
    default:
      break;
  }
  std::fprintf(ini, "%s %lld %02d.%02d.%02d %s\n", name.c_str(), static_cast<long long>(size), day,
               month, year, version.c_str());
}

// Years in the reference file have two digits (00-79 stand for 2000-2079).
void WriteReferenceLine(FILE* qln, const std::string& name, const FilePlan& plan, Rng& rng) {
  int64_t size = plan.size;
  int year = plan.year % 100;
  const char* version = plan.version[0] != '\0' ? plan.version : "?";
  uint64_t u = rng.Below(10);
  if (u < 2) size -= 7;
  if (u >= 2 && u < 4) year = (year + 99) % 100;
  const char* tag = (plan.name_id % 3 == 0)   ? "BENCH"
                    : (plan.name_id % 3 == 1) ? "TOOLS"
                                              : "OFFICE";
  std::fprintf(qln, "%s %lld %d,%d,%02d %s %s\n", name.c_str(), static_cast<long long>(size),
               plan.day, plan.month, year, version, tag);
  if (u == 9) {  // an older release listed as well
    std::fprintf(qln, "%s %lld %d,%d,%02d %s %s\n", name.c_str(),
                 static_cast<long long>(size / 2 + 1), plan.day, plan.month, (year + 97) % 100,
                 "0.90", tag);
  }
}

FILE* OpenText(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) Fail("cannot create", path);
  return f;
}

void CloseText(FILE* f, const std::string& path) {
  if (std::fclose(f) != 0) Fail("cannot write", path);
}

struct Counts {
  long files = 0, surveyed = 0, marker = 0, fallback = 0, none = 0, ours = 0, reference = 0;
  long long bytes = 0, surveyed_bytes = 0;
  int dirs = 0;
};

// The name of file `index`: one in 50 files repeats the name of a file in
// one of the 50 folders before its own (the same program installed twice),
// unless its own folder already holds that name.
uint32_t NameIdFor(uint64_t seed, uint32_t index, const std::vector<uint32_t>& name_ids) {
  Rng rng(Mix(seed ^ (0x4000000000ull + index)));
  uint32_t folder_start = index - index % kFilesPerDir;
  if (folder_start == 0 || rng.Below(50) != 0) return index;
  uint32_t span = std::min<uint32_t>(folder_start, 50 * kFilesPerDir);
  uint32_t id = name_ids[folder_start - 1 - static_cast<uint32_t>(rng.Below(span))];
  for (uint32_t i = folder_start; i < index; ++i) {
    if (name_ids[i] == id) return index;
  }
  return id;
}

void Count(Counts& counts, char kind, int64_t size) {
  ++counts.files;
  counts.bytes += size;
  if (kind == 'X') return;
  ++counts.surveyed;
  counts.surveyed_bytes += size;
  if (kind == 'M') ++counts.marker;
  if (kind == 'F') ++counts.fallback;
  if (kind == 'N') ++counts.none;
}

void WriteIniHead(FILE* ini) {
  std::fprintf(ini,
               "; Benchmark tree: every folder below tree, three endings, one product.\n"
               "[CONFIG]\nDATEFORMAT=DD.MM.YY\nPAGELENGTH=65\n"
               "[DIRECTORIES]\ntree /S\n"
               "[EXTENSIONS]\n.EXE\n.DLL\n.COM\n"
               "[PRODUCTS]\nBENCH\n"
               "[OURFILES]\n");
}

void WriteManifest(const std::string& path, long n, uint64_t seed, const Counts& c) {
  FILE* f = OpenText(path);
  std::fprintf(f,
               "n %ld\nseed %llu\nfiles %ld\nsurveyed %ld\nmarker %ld\nfallback %ld\nnone %ld\n"
               "ours %ld\nreference %ld\ndirs %d\nbytes %lld\nsurveyed_bytes %lld\n",
               n, static_cast<unsigned long long>(seed), c.files, c.surveyed, c.marker, c.fallback,
               c.none, c.ours, c.reference, c.dirs, c.bytes, c.surveyed_bytes);
  CloseText(f, path);
}

// Links `name` in the folder open as `dir_fd` to pool file `p` (open as
// `pool_fd`).
void LinkFile(int pool_fd, long p, int dir_fd, const std::string& dir, const std::string& name) {
  char pool_name[24];
  std::snprintf(pool_name, sizeof pool_name, "P%08ld", p);
  if (linkat(pool_fd, pool_name, dir_fd, name.c_str(), 0) != 0)
    Fail("cannot link", dir + "/" + name);
}

void Generate(const std::string& out, long n, uint64_t seed, long links) {
  if (mkdir(out.c_str(), 0755) != 0) Fail("cannot create", out);
  int pool_fd = -1;
  std::vector<FilePlan> pool;
  if (links > 0) {
    std::string pool_dir = out + "/pool";
    if (mkdir(pool_dir.c_str(), 0755) != 0) Fail("cannot create", pool_dir);
    pool_fd = open(pool_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pool_fd < 0) Fail("cannot open", pool_dir);
  }
  FILE* ini = OpenText(out + "/QUILLAN.INI");
  FILE* qln = OpenText(out + "/BENCH.QLN");
  WriteIniHead(ini);
  std::fprintf(qln, "Benchmark product reference\nNAME SIZE DATE VERSION TAG\n");
  std::vector<uint32_t> name_ids(static_cast<std::size_t>(n));
  std::vector<unsigned char> bytes;
  Counts counts;
  counts.dirs = static_cast<int>((n + kFilesPerDir - 1) / kFilesPerDir);
  for (int d = 0; d < counts.dirs; ++d) {
    std::string dir = out + "/" + DirPath(d);
    if (mkdir(dir.c_str(), 0755) != 0) Fail("cannot create", dir);
    int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) Fail("cannot open", dir);
    long end = std::min<long>(n, static_cast<long>(d + 1) * kFilesPerDir);
    for (long i = static_cast<long>(d) * kFilesPerDir; i < end; ++i) {
      uint32_t index = static_cast<uint32_t>(i);
      uint32_t id = NameIdFor(seed, index, name_ids);
      name_ids[index] = id;
      Name name = MakeName(seed, id);
      FilePlan plan = MakePlan(seed, index, id, name.kind);
      if (links > 0 && i >= links) {
        plan = pool[static_cast<std::size_t>(i % links)];
        LinkFile(pool_fd, i % links, dir_fd, dir, name.text);
      } else if (links > 0) {
        FillContent(seed, index, name.kind, plan, bytes);
        char pool_name[24];
        std::snprintf(pool_name, sizeof pool_name, "P%08ld", i);
        WriteFile(pool_fd, out + "/pool", pool_name, bytes, plan);
        pool.push_back(plan);
        LinkFile(pool_fd, i, dir_fd, dir, name.text);
      } else {
        FillContent(seed, index, name.kind, plan, bytes);
        WriteFile(dir_fd, dir, name.text, bytes, plan);
      }
      Count(counts, name.kind, plan.size);
      if (id != index || name.kind == 'X') continue;  // expectations name each name once
      Rng rng(Mix(seed ^ (0x5000000000ull + index)));
      if (name.kind == 'M' && rng.Below(8) == 0) {
        WriteOurLine(ini, name.text, plan, rng);
        ++counts.ours;
      }
      if (rng.Below(2) == 0) {
        WriteReferenceLine(qln, name.text, plan, rng);
        ++counts.reference;
      }
    }
    close(dir_fd);
  }
  if (pool_fd >= 0) close(pool_fd);
  CloseText(ini, out + "/QUILLAN.INI");
  CloseText(qln, out + "/BENCH.QLN");
  WriteManifest(out + "/MANIFEST", n, seed, counts);
  std::printf("gen_tree: %ld files (%ld surveyed) in %d folders, %.1f MB, in %s\n", counts.files,
              counts.surveyed, counts.dirs, static_cast<double>(counts.bytes) / 1e6, out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  long links = 0;
  if (argc > 2 && std::strcmp(argv[1], "--links") == 0) {
    links = std::strtol(argv[2], nullptr, 10);
    if (links < 1) {
      std::fprintf(stderr, "gen_tree: K of --links must be a number from 1 on\n");
      return 1;
    }
    argv += 2;
    argc -= 2;
  }
  if (argc < 3) {
    std::fprintf(stderr, "Usage: gen_tree [--links K] OUTDIR N [SEED]\n");
    return 1;
  }
  char* end = nullptr;
  long n = std::strtol(argv[2], &end, 10);
  if (*end != '\0' || n < 1 || n > 50000000) {
    std::fprintf(stderr, "gen_tree: N must be a number from 1 to 50000000\n");
    return 1;
  }
  uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  Generate(argv[1], n, seed, links);
  return 0;
}
