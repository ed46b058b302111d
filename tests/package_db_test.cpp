// The package database over a scripted root: which states own files, the
// info files of multi-arch packages, digests and configuration files,
// diversions, merged-/usr links, and what a malformed database gives.
#include "inputs/package_db.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scripted_host.h"

namespace {

const char kRoot[] = "/r";
const char kDpkg[] = "/r/var/lib/dpkg";

std::string Hex(const uint8_t (&md5)[kMd5Size]) {
  std::string text;
  char two[3];
  for (uint8_t byte : md5) {
    std::snprintf(two, sizeof two, "%02x", byte);
    text += two;
  }
  return text;
}

// A stanza of the status file: the package, its state, more fields.
std::string Stanza(const std::string& package, const std::string& state,
                   const std::string& more = "") {
  return "Package: " + package + "\nStatus: install ok " + state +
         "\nPriority: optional\nVersion: 1.0-" + package + "\n" + more +
         "Description: the package " + package + "\n a longer description\n .\n more\n\n";
}

class PackageDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.real_host = false;
    host_.listings[kRoot] = {{"usr", EntryKind::kDirectory, 0, {}},
                             {"var", EntryKind::kDirectory, 0, {}}};
    host_.listings[std::string(kDpkg) + "/info"] = {};
  }

  void Status(const std::string& text) { host_.files[std::string(kDpkg) + "/status"] = text; }
  void Info(const std::string& name, const std::string& text) {
    host_.files[std::string(kDpkg) + "/info/" + name] = text;
    host_.listings[std::string(kDpkg) + "/info"].push_back({name, EntryKind::kFile, 0, {}});
  }
  // A top-level link of the root, and the folder it leads to.
  void Link(const std::string& name, const std::string& target, const std::string& folder) {
    host_.listings[kRoot].push_back({name, EntryKind::kLink, 0, {}});
    host_.links[std::string(kRoot) + "/" + name] = target;
    if (!folder.empty()) host_.listings[std::string(kRoot) + folder] = {};
  }

  void Load() { ASSERT_TRUE(db_.Load(host_, kRoot, why_)) << why_; }

  // The owners of `path`, as "package package".
  std::string Owners(const std::string& path) const {
    std::string names;
    for (const PackageDatabase::Owner& owner : db_.OwnersOf(path)) {
      if (!names.empty()) names += ' ';
      names.append(owner.package);
    }
    return names;
  }

  // The one owner of `path` (a failure when there is not exactly one).
  PackageDatabase::Owner OnlyOwner(const std::string& path) const {
    std::vector<PackageDatabase::Owner> owners = db_.OwnersOf(path);
    EXPECT_EQ(owners.size(), 1u) << path;
    return owners.empty() ? PackageDatabase::Owner() : owners.front();
  }

  ScriptedHost host_;
  PackageDatabase db_;
  std::string why_;
};

// Every state but not-installed owns the paths of its list, as
// dpkg-query -S takes them; a path several lists name is theirs in the
// order of the status file.
TEST_F(PackageDatabaseTest, EveryStateButNotInstalledOwnsItsFiles) {
  const struct {
    const char* state;
    bool owns;
  } cases[] = {
      {"installed", true},        {"config-files", true},    {"half-installed", true},
      {"unpacked", true},         {"half-configured", true}, {"triggers-awaited", true},
      {"triggers-pending", true}, {"not-installed", false},
  };
  std::string status, all;
  for (const auto& c : cases) {
    std::string package = std::string("p-") + c.state;
    status += Stanza(package, c.state);
    Info(package + ".list", "/.\n/usr\n/usr/share\n/usr/share/" + package + "\n");
    if (c.owns) all += (all.empty() ? "" : " ") + package;
  }
  Status(status);
  Load();
  EXPECT_EQ(why_, "");
  EXPECT_EQ(db_.Skipped(), 0u);
  for (const auto& c : cases) {
    std::string package = std::string("p-") + c.state;
    EXPECT_EQ(Owners("/usr/share/" + package), c.owns ? package : "") << c.state;
  }
  EXPECT_EQ(Owners("/usr/share"), all);
  EXPECT_EQ(Owners("/usr/share/"), all);
  EXPECT_EQ(Owners("/"), all);
  EXPECT_EQ(Owners("/usr/share/absent"), "");
  EXPECT_EQ(Owners("/usr/sha"), "");
  EXPECT_EQ(db_.PackageCount(), 7u);
}

TEST_F(PackageDatabaseTest, VersionsAndTheVersionOfALeftConfiguration) {
  Status("Package: kept\nStatus: deinstall ok config-files\nConfig-Version: 2.1\n\n" +
         Stanza("plain", "installed", "Config-Version: 0.9\n"));
  Info("kept.list", "/etc/kept.conf\n");
  Info("plain.list", "/usr/bin/plain\n");
  Load();
  EXPECT_EQ(OnlyOwner("/etc/kept.conf").version, "2.1");
  EXPECT_EQ(OnlyOwner("/usr/bin/plain").version, "1.0-plain");
}

// Packages of Multi-Arch "same" have NAME:ARCH info files and names; a
// package of a foreign architecture is named with it too (the native one
// is dpkg's); a database from before multi-arch names its lists NAME.
TEST_F(PackageDatabaseTest, MultiArchNamesAndLists) {
  Status(Stanza("dpkg", "installed", "Architecture: amd64\n") +
         Stanza("libc6", "installed", "Architecture: amd64\nMulti-Arch: same\n") +
         Stanza("libc6", "installed", "Architecture: i386\nMulti-Arch: same\n") +
         Stanza("tool", "installed", "Architecture: i386\nMulti-Arch: foreign\n") +
         Stanza("docs", "installed", "Architecture: all\n") +
         Stanza("old", "installed", "Architecture: amd64\nMulti-Arch: same\n") +
         Stanza("odd", "installed", "Architecture: amd64\n") +
         "Package: bare\nStatus: install ok unpacked\n");  // no architecture, no version
  Info("dpkg.list", "/usr/bin/dpkg\n");
  Info("libc6:amd64.list", "/usr/share/doc/libc6/copyright\n/usr/lib/x86_64-linux-gnu/libc.so.6\n");
  Info("libc6:i386.list", "/usr/share/doc/libc6/copyright\n/usr/lib/i386-linux-gnu/libc.so.6\n");
  Info("libc6:amd64.md5sums", "00112233445566778899aabbccddeeff  usr/share/doc/libc6/copyright\n");
  Info("libc6:i386.md5sums", "ffeeddccbbaa99887766554433221100  usr/share/doc/libc6/copyright\n");
  Info("tool.list", "/usr/bin/tool\n");
  Info("docs.list", "/usr/share/doc/docs\n");
  Info("old.list", "/usr/lib/old.so\n");        // no old:amd64.list
  Info("odd:amd64.list", "/usr/lib/odd.so\n");  // no odd.list
  Info("bare.list", "/usr/lib/odd.so\n");
  Load();
  EXPECT_EQ(db_.Skipped(), 0u) << why_;
  EXPECT_EQ(Owners("/usr/share/doc/libc6/copyright"), "libc6:amd64 libc6:i386");
  std::vector<PackageDatabase::Owner> both = db_.OwnersOf("/usr/share/doc/libc6/copyright");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].architecture, "amd64");
  EXPECT_EQ(Hex(both[0].md5), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(both[1].architecture, "i386");
  EXPECT_EQ(Hex(both[1].md5), "ffeeddccbbaa99887766554433221100");
  EXPECT_EQ(Owners("/usr/lib/i386-linux-gnu/libc.so.6"), "libc6:i386");
  EXPECT_EQ(Owners("/usr/bin/dpkg"), "dpkg");
  EXPECT_EQ(Owners("/usr/bin/tool"), "tool:i386");
  EXPECT_EQ(Owners("/usr/share/doc/docs"), "docs");
  EXPECT_EQ(Owners("/usr/lib/old.so"), "old:amd64");
  EXPECT_EQ(Owners("/usr/lib/odd.so"), "odd bare");
  EXPECT_EQ(db_.OwnersOf("/usr/lib/odd.so").back().version, "");
}

// Digests from md5sums (md5sum's text and binary marks, either case);
// configuration files from the Conffiles field (with the digest dpkg keeps
// for them) and from the .conffiles file (after dpkg's flags); a path the
// list does not name gains nothing.
TEST_F(PackageDatabaseTest, DigestsAndConfigurationFiles) {
  Status(Stanza("cfg", "installed",
                "Conffiles:\n /etc/cfg.conf 0123456789abcdef0123456789abcdef\n"
                " /etc/new.conf newconffile\n"
                " /etc/with space.conf 11111111111111111111111111111111 remove-on-upgrade\n"
                " /etc/gone.conf 22222222222222222222222222222222 obsolete\n"));
  Info("cfg.list",
       "/etc\n/etc/cfg.conf\n/etc/new.conf\n/etc/with space.conf\n/etc/other.conf\n"
       "/usr/bin/cfg\n/usr/bin/star\n/usr/share/doc/cfg\n/usr/share/doc/cfg/README\n");
  Info("cfg.md5sums",
       "d41d8cd98f00b204e9800998ecf8427e  usr/bin/cfg\n"
       "0CC175B9C0F1B6A831C399E269772661 *usr/bin/star\n"
       "900150983cd24fb0d6963f7d28e17f72  etc/other.conf\n"
       "33333333333333333333333333333333  usr/share/unlisted\n");
  Info("cfg.conffiles", "/etc/cfg.conf\nremove-on-upgrade /etc/other.conf\n");
  Load();
  EXPECT_EQ(db_.Skipped(), 0u) << why_;
  const struct {
    const char* path;
    const char* md5;  // "" for none
    bool conffile;
  } cases[] = {
      {"/etc/cfg.conf", "0123456789abcdef0123456789abcdef", true},
      {"/etc/new.conf", "", true},
      {"/etc/with space.conf", "11111111111111111111111111111111", true},
      {"/etc/other.conf", "900150983cd24fb0d6963f7d28e17f72", true},
      {"/usr/bin/cfg", "d41d8cd98f00b204e9800998ecf8427e", false},
      {"/usr/bin/star", "0cc175b9c0f1b6a831c399e269772661", false},
      {"/usr/share/doc/cfg/README", "", false},
      {"/etc", "", false},
  };
  for (const auto& c : cases) {
    PackageDatabase::Owner owner = OnlyOwner(c.path);
    EXPECT_EQ(owner.package, "cfg") << c.path;
    EXPECT_EQ(owner.has_md5, *c.md5 != '\0') << c.path;
    if (owner.has_md5) {
      EXPECT_EQ(Hex(owner.md5), c.md5) << c.path;
    }
    EXPECT_EQ(owner.conffile, c.conffile) << c.path;
  }
  EXPECT_EQ(Owners("/etc/gone.conf"), "");
  EXPECT_EQ(Owners("/usr/share/unlisted"), "");
}

// A diverted file at the path it goes to is the file of the packages that
// list the diverted path (but the diverting one); at the diverted path,
// the diverting package's alone, and nobody's under a local diversion.
TEST_F(PackageDatabaseTest, DiversionsGiveFilesToTheirPlaces) {
  Status(Stanza("dash", "installed") + Stanza("bash", "installed") +
         Stanza("openssl", "installed") + Stanza("wrapper", "installed"));
  Info("dash.list", "/bin/sh\n/usr/share/man/man1/sh.1.gz\n");
  Info("bash.list", "/bin/sh\n/usr/share/man/man1/sh.1.gz\n/usr/bin/tool\n");
  Info("bash.md5sums", "44444444444444444444444444444444  usr/share/man/man1/sh.1.gz\n");
  Info("openssl.list", "/usr/lib/ssl/openssl.cnf\n");
  Info("wrapper.list", "/usr/bin/tool.real\n");
  host_.files[std::string(kDpkg) + "/diversions"] =
      "/bin/sh\n/bin/sh.distrib\ndash\n"
      "/usr/share/man/man1/sh.1.gz\n/usr/share/man/man1/sh.distrib.1.gz\ndash\n"
      "/usr/lib/ssl/openssl.cnf\n/usr/lib/ssl/openssl.cnf.distrib\n:\n"
      "/usr/bin/tool\n/usr/bin/tool.real\nwrapper\n";
  Load();
  EXPECT_EQ(db_.Skipped(), 0u) << why_;
  const struct {
    const char* path;
    const char* owners;
  } cases[] = {
      {"/bin/sh", "dash"},
      {"/bin/sh.distrib", "bash"},
      {"/usr/share/man/man1/sh.1.gz", "dash"},
      {"/usr/share/man/man1/sh.distrib.1.gz", "bash"},
      {"/usr/lib/ssl/openssl.cnf", ""},
      {"/usr/lib/ssl/openssl.cnf.distrib", "openssl"},
      // The diverting package's own file at the path it diverts to: both.
      {"/usr/bin/tool", ""},
      {"/usr/bin/tool.real", "wrapper bash"},
  };
  for (const auto& c : cases) EXPECT_EQ(Owners(c.path), c.owners) << c.path;
  EXPECT_EQ(Hex(OnlyOwner("/usr/share/man/man1/sh.distrib.1.gz").md5),
            "44444444444444444444444444444444");
}

// On a merged-/usr system the lists name /bin/ls for the disk's
// /usr/bin/ls: a top-level link to a folder makes a path below either name
// the other's too. A link to a file, to a folder that is not there, or one
// that leads to itself, does not.
TEST_F(PackageDatabaseTest, MergedUsrLinksNameTheSameFiles) {
  Link("bin", "usr/bin", "/usr/bin");
  Link("lib", "/usr/./lib/", "/usr/lib");
  Link("sbin", "usr/sbin", "");  // dangling
  Link("vmlinuz", "boot/vmlinuz-6.1", "");
  Link("loop", "../loop/x", "");
  host_.listings["/r/loop/x"] = {};
  Status(Stanza("coreutils", "installed") + Stanza("newer", "installed") +
         Stanza("libc6", "installed") + Stanza("both", "installed") + Stanza("dash", "installed") +
         Stanza("bash", "installed") + Stanza("kernel", "installed") + Stanza("util", "installed"));
  Info("coreutils.list", "/bin\n/bin/ls\n");
  Info("newer.list", "/usr/bin/new\n");
  Info("libc6.list", "/lib/x86_64-linux-gnu/libc.so.6\n");
  Info("both.list", "/lib/x86_64-linux-gnu/libc.so.6\n/usr/lib/x86_64-linux-gnu/libc.so.6\n");
  Info("dash.list", "/bin/sh\n");
  Info("bash.list", "/bin/sh\n/usr/bin\n");
  Info("kernel.list", "/boot/vmlinuz-6.1\n/loop/x/file\n");
  Info("util.list", "/sbin/tool\n");
  host_.files[std::string(kDpkg) + "/diversions"] = "/bin/sh\n/bin/sh.distrib\ndash\n";
  Load();
  EXPECT_EQ(db_.Skipped(), 0u) << why_;
  const struct {
    const char* path;
    const char* owners;
  } cases[] = {
      {"/usr/bin/ls", "coreutils"},
      {"/bin/ls", "coreutils"},
      {"/usr/bin/new", "newer"},
      {"/bin/new", "newer"},
      {"/usr/bin", "bash coreutils"},
      {"/usr/lib/x86_64-linux-gnu/libc.so.6", "both libc6"},
      {"/lib/x86_64-linux-gnu/libc.so.6", "libc6 both"},
      {"/usr/bin/sh", "dash"},
      {"/usr/bin/sh.distrib", "bash"},
      {"/usr/sbin/tool", ""},
      {"/sbin/tool", "util"},
      {"/vmlinuz", ""},
      {"/boot/vmlinuz-6.1", "kernel"},
      {"/loop/x/file", "kernel"},
      {"/usr/binary", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Owners(c.path), c.owners) << c.path;
}

// A malformed line is skipped and counted, the first problem named; what
// is sound around it is read.
TEST_F(PackageDatabaseTest, MalformedLinesAreSkippedAndCounted) {
  Status(" a continuation first\n" + Stanza("good", "installed") +
         "not a field\n"
         "Package: nostatus\n\n"
         "Package: badstatus\nStatus: install ok\n\n"
         "Package: unknown\nStatus: install ok dreaming\n\n"
         "Package: ../escape\nStatus: install ok installed\n\n"
         "Status: install ok installed\nVersion: 1\n\n" +
         Stanza("good", "installed") + Stanza("good", "installed", "Architecture: i386\n") +
         Stanza("good", "installed", "Architecture: i386\nMulti-Arch: same\n") +
         Stanza("nolist", "installed") + Stanza("conf", "installed", "Conffiles:\n nopath\n"));
  Info("good.list",
       "/usr/bin/good\nrelative/path\n\n/" + std::string(70000, 'x') + "\n/usr/bin/after\n");
  Info("good.md5sums",
       "d41d8cd98f00b204e9800998ecf8427e  usr/bin/good\n"
       "d41d8cd98f00b204e9800998ecf8427  usr/bin/after\n"
       "d41d8cd98f00b204e9800998ecf8427e\n"
       "d41d8cd98f00b204e9800998ecf8427g  usr/bin/after\n");
  Info("conf.list", "/etc/conf\n");
  Info("escape.list", "/etc/escaped\n");
  host_.files[std::string(kDpkg) + "/diversions"] =
      "/usr/bin/good\nrelative\ngood\n"
      "/usr/bin/after\n/usr/bin/after.real\ngood\n"
      "/usr/bin/after\n/usr/bin/other\ngood\n"
      "/cut\n";
  ASSERT_TRUE(db_.Load(host_, kRoot, why_));
  EXPECT_EQ(why_, "/r/var/lib/dpkg/status line 1: a continuation line without a field");
  // status: 10 (the continuation, the line, the 5 stanzas, the three
  // other instances of "good"), the missing list, Conffiles; good.list 3,
  // good.md5sums 3; diversions 3.
  EXPECT_EQ(db_.Skipped(), 21u);
  EXPECT_EQ(db_.PackageCount(), 3u);  // good, nolist, conf
  PackageDatabase::Owner good = OnlyOwner("/usr/bin/good");
  EXPECT_EQ(good.package, "good");
  EXPECT_TRUE(good.has_md5);
  EXPECT_FALSE(OnlyOwner("/usr/bin/after").has_md5);
  EXPECT_EQ(Owners("/usr/bin/after.real"), "");  // good diverts its own file: it stays
  EXPECT_EQ(Owners("/etc/conf"), "conf");
  EXPECT_EQ(Owners("/etc/escaped"), "");
}

TEST_F(PackageDatabaseTest, TheFirstProblemOfEachKind) {
  const struct {
    const char* file;  // below the database's folder
    const char* text;  // null: the file is not there
    const char* why;
  } cases[] = {
      {"info/p.list", "/ok\nrel\n", "/r/var/lib/dpkg/info/p.list line 2: not an absolute path"},
      {"info/p.md5sums", "x  ok\n",
       "/r/var/lib/dpkg/info/p.md5sums line 1: not an MD5 digest and a path"},
      {"info/p.conffiles", "remove-on-upgrade\n",
       "/r/var/lib/dpkg/info/p.conffiles line 1: not a path"},
      {"diversions", "/a\n/b\n", "/r/var/lib/dpkg/diversions line 2: a diversion cut short"},
      {"diversions", "/a\n/b\nq\n/b\n/c\nq\n",
       "/r/var/lib/dpkg/diversions line 4: a second diversion of the same path"},
      {"info/p.list", nullptr, "/r/var/lib/dpkg/info/p.list: missing"},
  };
  for (const auto& c : cases) {
    ScriptedHost host;
    host.real_host = false;
    host.files[std::string(kDpkg) + "/status"] = Stanza("p", "installed");
    host.files[std::string(kDpkg) + "/info/p.list"] = "/ok\n";
    if (c.text != nullptr) {
      host.files[std::string(kDpkg) + "/" + c.file] = c.text;
    } else {
      host.files.erase(std::string(kDpkg) + "/" + c.file);
    }
    PackageDatabase db;
    std::string why;
    ASSERT_TRUE(db.Load(host, kRoot, why)) << c.file;
    EXPECT_EQ(why, c.why) << c.file;
    EXPECT_EQ(db.Skipped(), 1u) << c.file;
  }
}

// Lines that end where a piece of 64 KiB the files are read in ends, lines
// that cross from one piece to the next, and a last line without its line
// end.
TEST_F(PackageDatabaseTest, LongListsAcrossPieces) {
  std::string list;
  std::vector<std::string> paths;
  for (int i = 0; i < 1024; ++i) {  // 64 bytes a line
    std::string number = std::to_string(i);
    paths.push_back("/usr/share/q/" + std::string(50 - number.size(), 'q') + number);
    list += paths.back() + "\n";
  }
  EXPECT_EQ(list.size(), 65536u);
  for (int i = 0; list.size() < 300000; ++i) {
    paths.push_back("/usr/share/p/" + std::string(static_cast<std::size_t>(i % 97), 'n') +
                    std::to_string(i));
    list += paths.back() + "\n";
  }
  list += "/usr/share/p/last";
  paths.push_back("/usr/share/p/last");
  Status(Stanza("p", "installed"));
  Info("p.list", list);
  Load();
  EXPECT_EQ(db_.Skipped(), 0u) << why_;
  for (const std::string& path : paths) ASSERT_EQ(Owners(path), "p") << path;
  EXPECT_EQ(db_.PathCount(), paths.size() + 5);  // "/", /usr, /usr/share, its p and q
}

TEST_F(PackageDatabaseTest, ADatabaseThatIsNotThere) {
  std::string why;
  EXPECT_FALSE(db_.Load(host_, kRoot, why));
  EXPECT_EQ(why, "no package database: cannot open /r/var/lib/dpkg/status");
  EXPECT_TRUE(db_.OwnersOf("/").empty());
  EXPECT_TRUE(PackageDatabase().OwnersOf("/usr/bin/ls").empty());

  Status("");
  Load();
  EXPECT_EQ(db_.PackageCount(), 0u);
  EXPECT_EQ(why_, "");
}

// Another Load forgets the first database; the info folder unlisted, each
// package's files are looked for by name; "/" as the root is the system's.
TEST_F(PackageDatabaseTest, LoadingAgain) {
  Status(Stanza("first", "installed"));
  Info("first.list", "/usr/bin/first\n");
  Load();
  EXPECT_EQ(Owners("/usr/bin/first"), "first");

  host_.listings.erase(std::string(kDpkg) + "/info");
  Status(Stanza("second", "installed", "Architecture: amd64\nMulti-Arch: same\n"));
  host_.files[std::string(kDpkg) + "/info/second:amd64.list"] = "/usr/bin/second\n";
  Load();
  EXPECT_EQ(Owners("/usr/bin/first"), "");
  EXPECT_EQ(Owners("/usr/bin/second"), "second:amd64");

  ScriptedHost host;
  host.real_host = false;
  host.files["/var/lib/dpkg/status"] = Stanza("third", "installed");
  host.files["/var/lib/dpkg/info/third.list"] = "/usr/bin/third\n";
  ASSERT_TRUE(db_.Load(host, "/", why_));
  EXPECT_EQ(Owners("/usr/bin/third"), "third");
}

}  // namespace
