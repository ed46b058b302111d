// The package database of this very machine, read by our reader and by the
// package manager's own tools: for a sample of the machine's files, the
// owners OwnersOf gives are those dpkg-query -S names (diversions and
// merged-/usr links taken into account) with the versions dpkg-query -W
// gives; and a copy of one package in a root of its own, a file changed,
// compared by MD5 as debsums compares it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.h"
#include "host/digest.h"
#include "inputs/package_db.h"

namespace {

namespace fs = std::filesystem;

const char kDpkg[] = "/var/lib/dpkg";

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// The path of program `name` on PATH, or "".
std::string ToolPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Why the tools (and this machine's database) are not there, or "".
std::string Missing(const std::vector<std::string>& tools) {
  if (!fs::exists(std::string(kDpkg) + "/status")) return "no package database at /var/lib/dpkg";
  for (const std::string& tool : tools) {
    if (ToolPath(tool).empty()) return tool + " is not installed (.ci/install-tools --test)";
  }
  return "";
}

#define NEED_TOOLS(...)                                                       \
  do {                                                                        \
    std::string missing = Missing({__VA_ARGS__});                             \
    if (!missing.empty()) {                                                   \
      if (InCi()) FAIL() << missing << " (CI=true: the comparison must run)"; \
      GTEST_SKIP() << missing;                                                \
    }                                                                         \
  } while (0)

// Runs `args` (no shell), its standard output captured, its standard error
// dropped; the exit status.
int RunTool(const std::vector<std::string>& args, std::string& out) {
  out.clear();
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    setenv("LC_ALL", "C", 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buffer[65536];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// `path` below `folder` (or `folder` itself).
bool IsBelow(const std::string& path, const std::string& folder) {
  return StartsWith(path, folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string PlainName(const std::string& package) { return package.substr(0, package.find(':')); }

// ---- This machine's database, as dpkg's tools and the disk tell it ----

// The top-level links to folders: "/bin" -> "/usr/bin".
std::map<std::string, std::string> TopLinks() {
  std::map<std::string, std::string> links;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/", error)) {
    if (!entry.is_symlink(error) || !entry.is_directory(error)) continue;
    links[entry.path().string()] = fs::canonical(entry.path(), error).string();
  }
  return links;
}

// Every name the package manager may give the disk's file at `disk`.
std::vector<std::string> DatabaseNames(const std::string& disk,
                                       const std::map<std::string, std::string>& links) {
  std::vector<std::string> names = {disk};
  for (const auto& [link, target] : links) {
    if (IsBelow(disk, target)) names.push_back(link + disk.substr(target.size()));
  }
  return names;
}

// The disk's path of the database's `name`: through a top-level link, its
// target's.
std::string DiskPath(const std::string& name, const std::map<std::string, std::string>& links) {
  for (const auto& [link, target] : links) {
    if (IsBelow(name, link)) return target + name.substr(link.size());
  }
  return name;
}

struct Diversion {
  std::string from, to, by;  // `by` empty for a local one
};

// What dpkg-query -S said: the packages that list each path, the
// diversions it named.
struct Search {
  std::map<std::string, std::set<std::string>> listed;
  std::map<std::string, Diversion> from, to;
};

Search SearchOutput(const std::string& out) {
  Search search;
  std::string by, from;
  for (const std::string& line : LinesOf(out)) {
    static const char kBy[] = "diversion by ";
    static const char kLocal[] = "local diversion ";
    std::string rest;
    if (StartsWith(line, kBy)) {
      rest = line.substr(sizeof kBy - 1);
      by = rest.substr(0, rest.find(' '));
      rest = rest.substr(by.size() + 1);
    } else if (StartsWith(line, kLocal)) {
      by.clear();
      rest = line.substr(sizeof kLocal - 1);
    }
    if (StartsWith(rest, "from: ")) {
      from = rest.substr(6);
    } else if (StartsWith(rest, "to: ")) {
      Diversion diversion{from, rest.substr(4), by};
      search.from[diversion.from] = diversion;
      search.to[diversion.to] = diversion;
    } else if (rest.empty()) {
      std::size_t colon = line.find(": ");
      if (colon == std::string::npos) continue;
      std::stringstream names(line.substr(0, colon));
      std::set<std::string>& packages = search.listed[line.substr(colon + 2)];
      for (std::string name; std::getline(names, name, ',');) {
        packages.insert(name.substr(name.find_first_not_of(' ')));
      }
    }
  }
  return search;
}

// The owners of the disk's file at `disk` that dpkg-query's answers give:
// under each of its names, the packages that list it, but where the name
// is diverted only the diverting package, and where a diversion leads to
// it the packages that list the diverted name but the diverting one.
std::set<std::string> ExpectedOwners(const std::string& disk, const Search& search,
                                     const std::map<std::string, std::string>& links) {
  std::set<std::string> owners;
  auto listed = [&](const std::string& name) {
    auto at = search.listed.find(name);
    return at == search.listed.end() ? std::set<std::string>() : at->second;
  };
  for (const std::string& name : DatabaseNames(disk, links)) {
    auto away = search.from.find(name);
    for (const std::string& package : listed(name)) {
      if (away == search.from.end() || PlainName(package) == away->second.by) {
        owners.insert(package);
      }
    }
    if (auto into = search.to.find(name); into != search.to.end()) {
      for (const std::string& package : listed(into->second.from)) {
        if (PlainName(package) != into->second.by) owners.insert(package);
      }
    }
  }
  return owners;
}

// A path dpkg-query -S takes as it stands (no pattern characters).
bool Searchable(const std::string& path) {
  return !path.empty() && path[0] == '/' && path != "/." &&
         path.find_first_of("*?[\\\n") == std::string::npos && path.back() != ' ';
}

// The sample: from every package's list (in the order of their names), a
// file and a folder picked by its name (folders are what lists share most); every 50th path of the
// lists that lies below a top-level link to a folder; every path a diversion names.
std::vector<std::string> SampleNames(const std::map<std::string, std::string>& links,
                                     const std::vector<Diversion>& diversions) {
  std::vector<std::string> lists;
  for (const fs::directory_entry& entry : fs::directory_iterator(std::string(kDpkg) + "/info")) {
    if (entry.path().extension() == ".list") lists.push_back(entry.path().string());
  }
  std::sort(lists.begin(), lists.end());
  std::vector<std::string> sample;
  std::size_t below_links = 0;
  for (const std::string& list : lists) {
    std::vector<std::string> files, folders;
    for (const std::string& path : FileLines(list)) {
      if (!Searchable(path)) continue;
      std::error_code error;
      fs::file_status status = fs::symlink_status(DiskPath(path, links), error);
      (fs::is_directory(status) ? folders : files).push_back(path);
    }
    std::size_t pick = 0;
    for (char c : list) pick = pick * 31 + static_cast<unsigned char>(c);
    if (!files.empty()) sample.push_back(files[pick % files.size()]);
    if (!folders.empty()) sample.push_back(folders[pick % folders.size()]);
    files.insert(files.end(), folders.begin(), folders.end());
    for (const std::string& path : files) {
      bool linked = std::any_of(links.begin(), links.end(),
                                [&](const auto& link) { return IsBelow(path, link.first); });
      if (linked && below_links++ % 50 == 0) sample.push_back(path);
    }
  }
  for (const Diversion& diversion : diversions) {
    for (const std::string& path : {diversion.from, diversion.to}) {
      if (Searchable(path)) sample.push_back(path);
    }
  }
  std::sort(sample.begin(), sample.end());
  sample.erase(std::unique(sample.begin(), sample.end()), sample.end());
  return sample;
}

// The diversions `dpkg-divert --list` names.
std::vector<Diversion> ListedDiversions() {
  std::string out;
  RunTool({"dpkg-divert", "--list"}, out);
  std::vector<Diversion> diversions;
  for (const std::string& line : LinesOf(out)) {
    std::size_t of = line.find("diversion of "), to = line.find(" to ");
    if (of == std::string::npos || to == std::string::npos) continue;
    Diversion diversion;
    diversion.from = line.substr(of + 13, to - of - 13);
    std::size_t by = line.find(" by ", to + 4);
    diversion.to = line.substr(to + 4, by == std::string::npos ? std::string::npos : by - to - 4);
    if (by != std::string::npos) diversion.by = line.substr(by + 4);
    diversions.push_back(diversion);
  }
  return diversions;
}

// Every package's version and architecture, by the name dpkg-query gives.
std::map<std::string, std::pair<std::string, std::string>> Versions() {
  std::string out;
  RunTool({"dpkg-query", "-W", "-f=${binary:Package}\\t${Version}\\t${Architecture}\\n"}, out);
  std::map<std::string, std::pair<std::string, std::string>> versions;
  for (const std::string& line : LinesOf(out)) {
    std::size_t tab = line.find('\t'), second = line.rfind('\t');
    if (tab == std::string::npos || second == tab) continue;
    versions[line.substr(0, tab)] = {line.substr(tab + 1, second - tab - 1),
                                     line.substr(second + 1)};
  }
  return versions;
}

std::string Joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

TEST(MachinePackageDatabaseTest, OwnersAndVersionsAreDpkgQuerys) {
  NEED_TOOLS("dpkg-query", "dpkg-divert");
  PackageDatabase db;
  std::string why;
  ASSERT_TRUE(db.Load(RealHost(), "/", why)) << why;
  EXPECT_EQ(db.Skipped(), 0u) << why;

  std::map<std::string, std::string> links = TopLinks();
  std::vector<Diversion> diversions = ListedDiversions();
  std::vector<std::string> sample = SampleNames(links, diversions);
  std::set<std::string> asked;
  for (const std::string& name : sample) {
    for (const std::string& alias : DatabaseNames(DiskPath(name, links), links))
      asked.insert(alias);
  }
  for (const Diversion& diversion : diversions) asked.insert(diversion.from);
  std::vector<std::string> command = {"dpkg-query", "-S"};
  command.insert(command.end(), asked.begin(), asked.end());
  std::string out;
  int status = RunTool(command, out);
  ASSERT_TRUE(status == 0 || status == 1) << "dpkg-query -S: status " << status;
  Search search = SearchOutput(out);
  auto versions = Versions();
  ASSERT_FALSE(versions.empty());

  std::size_t linked = 0, diverted = 0, shared = 0;
  for (const std::string& name : sample) {
    std::string disk = DiskPath(name, links);
    std::set<std::string> expected = ExpectedOwners(disk, search, links), got;
    for (const PackageDatabase::Owner& owner : db.OwnersOf(disk)) {
      std::string package(owner.package);
      got.insert(package);
      auto version = versions.find(package);
      ASSERT_NE(version, versions.end()) << package << " of " << disk;
      EXPECT_EQ(owner.version, version->second.first) << package;
      EXPECT_EQ(owner.architecture, version->second.second) << package;
    }
    EXPECT_EQ(Joined(got), Joined(expected)) << disk << " (listed as " << name << ")";
    linked += disk != name ? 1 : 0;
    diverted += search.from.count(name) + search.to.count(name);
    shared += expected.size() > 1 ? 1 : 0;
  }
  // The sample holds what it is meant to.
  EXPECT_GE(sample.size(), 200u);
  EXPECT_TRUE(links.empty() || linked > 0);
  EXPECT_TRUE(diversions.empty() || diverted > 0);
  std::printf("%zu paths compared: %zu through top-level links, %zu diverted, %zu shared\n",
              sample.size(), linked, diverted, shared);
}

// ---- debsums over a copy of one package ----

// The stanza of `package` in the status file.
std::string StatusStanza(const std::string& package) {
  std::ifstream in(std::string(kDpkg) + "/status", std::ios::binary);
  std::string stanza, line;
  bool wanted = false;
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (wanted) return stanza + "\n";
      stanza.clear();
      continue;
    }
    if (line == "Package: " + package) wanted = true;
    stanza += line + "\n";
  }
  return wanted ? stanza + "\n" : "";
}

std::string Md5Hex(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Md5 md5;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    md5.Add(buffer, static_cast<std::size_t>(in.gcount()));
  }
  uint8_t digest[kMd5Size];
  if (!md5.Finish(digest)) return "";
  std::string hex;
  char two[3];
  for (uint8_t byte : digest) {
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

std::string Hex(const uint8_t (&md5)[kMd5Size]) {
  std::string hex;
  char two[3];
  for (uint8_t byte : md5) {
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

// base-files, which every Debian 12 system has (it is essential), copied
// into a root of its own with its status stanza and info files; one file
// and one configuration file changed.
class CopiedPackageTest : public ::testing::Test {
 protected:
  static constexpr const char* kPackage = "base-files";

  void Copy() {
    std::string info = std::string(kDpkg) + "/info/" + kPackage;
    for (const std::string& path : FileLines(info + ".list")) {
      fs::path from(path), to(root_.path() + path);
      std::error_code error;
      if (fs::is_symlink(from, error)) continue;
      if (fs::is_directory(from, error)) {
        fs::create_directories(to, error);
      } else if (fs::is_regular_file(from, error)) {
        fs::create_directories(to.parent_path(), error);
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
        ASSERT_FALSE(error) << path << ": " << error.message();
      }
    }
    root_.Write("var/lib/dpkg/status", StatusStanza(kPackage));
    fs::create_directories(root_ / "var/lib/dpkg/info");
    for (const char* ending : {".list", ".md5sums", ".conffiles"}) {
      std::error_code error;
      fs::copy_file(info + ending, root_ / ("var/lib/dpkg/info/" + std::string(kPackage) + ending),
                    error);
      ASSERT_FALSE(error) << ending << ": " << error.message();
    }
  }

  // The files OwnersOf's digests find changed: all, or all but the
  // configuration files.
  std::set<std::string> ChangedByDigest(bool conffiles) {
    PackageDatabase db;
    std::string why;
    EXPECT_TRUE(db.Load(RealHost(), root_.path(), why)) << why;
    EXPECT_EQ(db.Skipped(), 0u) << why;
    std::set<std::string> changed;
    for (const std::string& path :
         FileLines(root_ / ("var/lib/dpkg/info/" + std::string(kPackage) + ".list"))) {
      if (!fs::is_regular_file(fs::symlink_status(root_.path() + path))) continue;
      for (const PackageDatabase::Owner& owner : db.OwnersOf(path)) {
        if (owner.package != kPackage || !owner.has_md5 || (owner.conffile && !conffiles)) continue;
        if (Md5Hex(root_.path() + path) != Hex(owner.md5)) changed.insert(path);
      }
    }
    return changed;
  }

  // The files `debsums --root=ROOT --changed` (with `more`) names.
  std::set<std::string> ChangedByDebsums(const std::vector<std::string>& more) {
    std::vector<std::string> command = {"debsums", "--root=" + root_.path(), "--changed"};
    command.insert(command.end(), more.begin(), more.end());
    command.push_back(kPackage);
    std::string out;
    int status = RunTool(command, out);
    EXPECT_TRUE(status == 0 || status == 2) << "debsums: status " << status;
    std::set<std::string> changed;
    for (const std::string& line : LinesOf(out)) {
      EXPECT_TRUE(StartsWith(line, root_.path() + "/")) << line;
      changed.insert(line.substr(root_.path().size()));
    }
    return changed;
  }

  TempDir root_;
};

TEST_F(CopiedPackageTest, ChangedFilesAreThoseDebsumsFinds) {
  NEED_TOOLS("dpkg-query", "debsums");
  ASSERT_NO_FATAL_FAILURE(Copy());
  std::set<std::string> conffiles, plain;
  for (const std::string& path :
       FileLines(std::string(kDpkg) + "/info/" + std::string(kPackage) + ".conffiles")) {
    if (fs::is_regular_file(root_.path() + path)) conffiles.insert(path);
  }
  for (const std::string& line :
       FileLines(std::string(kDpkg) + "/info/" + std::string(kPackage) + ".md5sums")) {
    std::string path = "/" + line.substr(34);
    if (fs::is_regular_file(fs::symlink_status(root_.path() + path))) plain.insert(path);
  }
  ASSERT_FALSE(conffiles.empty());
  ASSERT_FALSE(plain.empty());
  // What this machine changed already stays changed in the copy; both
  // must see it the same.
  std::set<std::string> before = ChangedByDebsums({"--all"});
  EXPECT_EQ(Joined(ChangedByDigest(true)), Joined(before));

  std::string file = *plain.begin(), conffile = *conffiles.begin();
  {
    std::ofstream(root_.path() + file, std::ios::binary | std::ios::app) << "changed\n";
    std::ofstream(root_.path() + conffile, std::ios::binary | std::ios::app) << "changed\n";
  }
  std::set<std::string> files = ChangedByDebsums({}), all = ChangedByDebsums({"--all"});
  EXPECT_EQ(files.count(file), 1u) << file;
  EXPECT_EQ(files.count(conffile), 0u) << conffile;
  EXPECT_EQ(all.count(conffile), 1u) << conffile;
  EXPECT_EQ(Joined(ChangedByDigest(false)), Joined(files));
  EXPECT_EQ(Joined(ChangedByDigest(true)), Joined(all));
}

}  // namespace
