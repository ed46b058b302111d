// The package database of a Debian-family system, read as text from
// ROOT/var/lib/dpkg through the host (no program is run to read it): for a
// file, the packages that installed it, each package's version, the MD5
// digest the package shipped for the file and whether the package marks it
// as a configuration file. The pieces read:
//
//   status            a stanza a package: Package, Architecture, Multi-Arch,
//                     Version (Config-Version where it has none), Status
//                     ("want flag state") and Conffiles (" /path MD5 [flags]")
//   info/P.list       the paths package P installed, one a line; P is the
//                     name, or NAME:ARCH for a package of Multi-Arch "same"
//   info/P.md5sums    "MD5  path" lines, the path without its leading '/'
//   info/P.conffiles  P's configuration files, where there is such a file
//   diversions        three lines a diversion: the path diverted, the path
//                     it goes to, and the diverting package (":" for a
//                     diversion the administrator made)
//
// As dpkg-query -S takes it, a package owns the paths of its list in every
// state but "not-installed": "config-files" (its list holds the
// configuration files left behind), "half-installed", "unpacked",
// "half-configured", "triggers-awaited", "triggers-pending" and "installed".
// Instances of one name are taken as dpkg installs them: one, or several of
// Multi-Arch "same" and other architectures. A file's digest is its
// md5sums line's; a configuration file's, the Conffiles field's (md5sums
// leaves them out).
//
// Each file is read a line at a time in bounded memory. A malformed line
// (or stanza, diversion, or a missing list) is skipped and counted; the
// database holds what could be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basics/path_tree.h"
#include "host/digest.h"
#include "host/host.h"

class PackageDatabase {
 public:
  // A package that installed a file. The views stay valid as long as the
  // database, until its next Load.
  struct Owner {
    // The name as dpkg-query names it: NAME:ARCH for a package of
    // Multi-Arch "same" or of a foreign architecture, else NAME.
    std::string_view package;
    std::string_view architecture;  // "amd64", "all"; empty where not given
    std::string_view version;
    bool has_md5 = false;
    uint8_t md5[kMd5Size] = {};  // the digest the package shipped for the file
    bool conffile = false;
  };

  // Reads ROOT's database (`root` a folder, "/" for this system's own);
  // what an earlier Load read is forgotten. False with the reason in `why`
  // when it cannot be read at all (no ROOT/var/lib/dpkg/status). Otherwise
  // true, with `why` empty, or the first problem met when something was
  // skipped (Skipped() says how much).
  bool Load(Host& host, const std::string& root, std::string& why);

  // The packages that installed the file the disk holds at `path` (ROOT
  // taken off, absolute, '/' between its names, as a survey finds it), each
  // once: those listing the path itself first, in the order of the status
  // file, then those listing its other name; empty for a path no package
  // lists.
  // Paths are matched as the package manager names them: where a folder at
  // the top of ROOT is a link to another folder (bin -> usr/bin on a
  // merged-/usr system), a path below either is also looked up below the
  // other. A diverted file is its diversion's: the file at the path a
  // diversion goes to is that of the packages listing the diverted path
  // (but the diverting package), the file at the diverted path is the
  // diverting package's alone. Safe to call from several threads at once.
  std::vector<Owner> OwnersOf(std::string_view path) const;

  // The lines, stanzas, diversions and missing lists the last Load skipped.
  std::size_t Skipped() const { return skipped_; }
  // The packages that own files, and the paths their lists name (the
  // folders above them counted).
  std::size_t PackageCount() const { return packages_.size(); }
  std::size_t PathCount() const { return paths_.Count(); }
  // The bytes the database holds on the heap.
  std::size_t MemoryBytes() const;

 private:
  // The reading of a database into one (package_db.cpp).
  class Loader;

  struct Package {
    uint32_t text = 0;  // in text_: NAME, then ":ARCH" where there is one, then the version
    uint32_t name_length = 0;
    uint32_t arch_length = 0;  // without the ':'
    uint32_t version_length = 0;
    bool qualified = false;  // named NAME:ARCH
  };
  // A package's hold on a path: the package's number with the marks below,
  // and the digest it shipped for the path.
  static constexpr uint32_t kConffile = 1u << 30;
  static constexpr uint32_t kHasMd5 = 1u << 31;
  static constexpr uint32_t kPackageBits = kConffile - 1;
  struct Holding {
    uint32_t package_and_marks = 0;
    uint8_t md5[kMd5Size] = {};
  };
  struct Diversion {
    uint32_t from = PathTree::kNone;
    uint32_t to = PathTree::kNone;
    uint32_t package = 0;  // the diverting package's name in text_
    uint32_t package_length = 0;
    bool local = false;  // the administrator's: no package is exempt
  };
  // A folder at the top of ROOT that is a link to another folder, by the
  // nodes of the two paths (kNone where no list names one).
  struct Alias {
    std::string link;    // "/bin"
    std::string target;  // "/usr/bin"
    uint32_t link_node = PathTree::kNone;
    uint32_t target_node = PathTree::kNone;
  };

  std::string_view Text(uint32_t at, uint32_t length) const {
    return std::string_view(text_).substr(at, length);
  }
  void Collect(uint32_t node, std::vector<Owner>& owners) const;
  // Adds the owner `holding` names unless one of the first `others`
  // owners is its package.
  void Add(const Holding& holding, std::size_t others, std::vector<Owner>& owners) const;
  bool Exempt(const Diversion& diversion, uint32_t package) const;
  const Diversion* DiversionAt(const std::vector<std::pair<uint32_t, uint32_t>>& index,
                               uint32_t node) const;

  PathTree paths_;
  std::string text_;  // the packages' names and versions, the diverting packages' names
  std::vector<Package> packages_;
  std::vector<Holding> holdings_;        // node n's from first_holding_[n] to first_holding_[n + 1]
  std::vector<uint32_t> first_holding_;  // paths_.Count() + 1 of them
  std::vector<Diversion> diversions_;
  // (node, diversion) by node: the paths diverted, the paths they go to.
  std::vector<std::pair<uint32_t, uint32_t>> diverted_from_;
  std::vector<std::pair<uint32_t, uint32_t>> diverted_to_;
  std::vector<Alias> aliases_;
  std::size_t skipped_ = 0;
};
