// The package database's readers on the pieces of one input, apart by
// lines of "%%": the status file, the list of packages a and b:amd64, their
// md5sums, the diversions, a's conffiles. The root's bin and lib are links
// to usr/bin and usr/lib. Whatever the pieces hold, the load succeeds, a
// problem is named exactly when something was skipped, no answer names a
// package twice, and a path below a link has the owners of its other name.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/package_db.h"
#include "scripted_host.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const char kDpkg[] = "/r/var/lib/dpkg";

std::vector<std::string> Pieces(std::string_view input) {
  std::vector<std::string> pieces;
  for (;;) {
    std::size_t end = input.find("\n%%\n");
    if (end == std::string_view::npos) break;
    pieces.emplace_back(input.substr(0, end + 1));
    input.remove_prefix(end + 4);
  }
  pieces.emplace_back(input);
  return pieces;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

ScriptedHost& RootHost() {
  static ScriptedHost host;
  static bool ready = [] {
    host.real_host = false;
    host.listings["/r"] = {{"bin", EntryKind::kLink, 0, {}},
                           {"lib", EntryKind::kLink, 0, {}},
                           {"usr", EntryKind::kDirectory, 0, {}}};
    host.links["/r/bin"] = "usr/bin";
    host.links["/r/lib"] = "usr/lib";
    host.listings["/r/usr/bin"] = {};
    host.listings["/r/usr/lib"] = {};
    return true;
  }();
  (void)ready;
  host.ForgetCalls();
  return host;
}

void Serve(ScriptedHost& host, const std::vector<std::string>& pieces, std::size_t piece,
           const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::string path = std::string(kDpkg) + "/" + name;
    if (piece < pieces.size()) {
      host.files[path] = pieces[piece];
    } else {
      host.files.erase(path);
    }
  }
}

std::set<std::string> Owners(const PackageDatabase& db, std::string_view path) {
  std::set<std::string> names;
  for (const PackageDatabase::Owner& owner : db.OwnersOf(path)) {
    Check(!owner.package.empty());
    Check(names.insert(std::string(owner.package)).second);
  }
  return names;
}

// The path's other name through the root's links, or "".
std::string OtherName(const std::string& path) {
  for (const char* folder : {"bin", "lib"}) {
    std::string link = std::string("/") + folder, target = "/usr" + link;
    if (path.compare(0, target.size() + 1, target + "/") == 0) {
      return link + path.substr(target.size());
    }
    if (path.compare(0, link.size() + 1, link + "/") == 0) return target + path.substr(link.size());
  }
  return "";
}

void CheckPath(const PackageDatabase& db, const std::string& path) {
  std::set<std::string> owners = Owners(db, path);
  std::string other = OtherName(path);
  if (!other.empty()) Check(Owners(db, other) == owners);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces =
      Pieces(std::string_view(reinterpret_cast<const char*>(data), size));
  ScriptedHost& host = RootHost();
  Serve(host, pieces, 0, {"status"});
  Serve(host, pieces, 1, {"info/a.list", "info/b:amd64.list"});
  Serve(host, pieces, 2, {"info/a.md5sums", "info/b:amd64.md5sums"});
  Serve(host, pieces, 3, {"diversions"});
  Serve(host, pieces, 4, {"info/a.conffiles"});

  PackageDatabase db;
  std::string why;
  Check(db.Load(host, "/r", why));
  Check(why.empty() == (db.Skipped() == 0));
  Check(db.PathCount() >= 1);
  for (std::size_t piece : {1, 3}) {
    if (piece >= pieces.size()) continue;
    for (const std::string& line : LinesOf(pieces[piece])) CheckPath(db, line);
  }
  if (pieces.size() > 2) {
    for (const std::string& line : LinesOf(pieces[2])) {
      if (line.size() > 34) CheckPath(db, "/" + line.substr(34));
    }
  }
  CheckPath(db, "/");
  return 0;
}
