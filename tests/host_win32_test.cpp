// The Windows host, through the host interface and through the survey and
// the expansion that use it: hidden and system attributes, files others
// hold open, links and junctions, entries described as they are and a full
// survey of them, paths past 260 characters, device names, names outside
// ASCII, local dates, files whose data is elsewhere, kept access times, and
// the report's replacement.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basics/dates.h"
#include "basics/utf16.h"
#include "helpers.h"
#include "host/atomic_file.h"
#include "host/host.h"
#include "inputs/expansion.h"
#include "survey/entry.h"
#include "survey/survey.h"
#include "survey_probe.h"

namespace {

// The form of `path` that takes any length and any name.
std::wstring Long(const std::string& path) {
  std::wstring full = std::filesystem::absolute(HostPath(path)).make_preferred().wstring();
  return L"\\\\?\\" + full;
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool SetAttribute(const std::string& path, DWORD attribute) {
  DWORD now = GetFileAttributesW(Long(path).c_str());
  return now != INVALID_FILE_ATTRIBUTES &&
         SetFileAttributesW(Long(path).c_str(), now | attribute) &&
         (GetFileAttributesW(Long(path).c_str()) & attribute) != 0;
}

// Writes a file by its long form, where the library's paths do not reach.
bool WriteLong(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

std::vector<std::string> FoundNames(const RecordStore& store) {
  std::vector<std::string> names;
  for (const FoundFile* f = store.found.first; f != nullptr; f = f->next) names.push_back(f->name);
  std::sort(names.begin(), names.end());
  return names;
}

const FoundFile* FoundNamed(const RecordStore& store, const std::string& name) {
  for (const FoundFile* f = store.found.first; f != nullptr; f = f->next) {
    if (f->name == name) return f;
  }
  return nullptr;
}

std::vector<std::string> DirPaths(const RecordStore& store) {
  std::vector<std::string> paths;
  for (Dir* d = store.dirs.first; d != nullptr; d = d->next) paths.push_back(PathOf(*d));
  return paths;
}

// Every entry of a folder's listing with its kind and attributes.
std::map<std::string, FolderEntry> Listing(const std::string& path) {
  std::map<std::string, FolderEntry> entries;
  std::unique_ptr<Folder> folder = OpenFolderAt(RealHost(), path);
  if (folder == nullptr) return entries;
  for (std::size_t i = 0; i < folder->Count(); ++i) {
    FolderEntry entry = folder->Entry(i);
    entries[std::string(entry.name)] = entry;
    entries[std::string(entry.name)].name = {};
  }
  return entries;
}

class Win32HostTest : public StateTest {};

// A file search gives hidden and system files; the expansion leaves out
// folders that are hidden or system.
TEST_F(Win32HostTest, HiddenAndSystemFilesAreSurveyedTheirFoldersNotExpanded) {
  TempDir dir;
  dir.Write("R/A.EXE", "a");
  dir.Write("R/H.EXE", "VeRsIoN=1.50");
  dir.Write("R/S.EXE", "s");
  dir.Write("R/SUB/B.EXE", "b");
  dir.Write("R/HID/C.EXE", "c");
  dir.Write("R/SYS/D.EXE", "d");
  if (!SetAttribute(dir / "R/H.EXE", FILE_ATTRIBUTE_HIDDEN) ||
      !SetAttribute(dir / "R/S.EXE", FILE_ATTRIBUTE_SYSTEM) ||
      !SetAttribute(dir / "R/HID", FILE_ATTRIBUTE_HIDDEN) ||
      !SetAttribute(dir / "R/SYS", FILE_ATTRIBUTE_SYSTEM)) {
    GTEST_SKIP() << "this file system keeps no hidden or system attributes";
  }
  std::map<std::string, FolderEntry> listing = Listing(dir / "R");
  EXPECT_EQ(listing["A.EXE"].attrib, 0u);
  EXPECT_EQ(listing["H.EXE"].attrib, kAttrHidden);
  EXPECT_EQ(listing["S.EXE"].attrib, kAttrSystem);
  EXPECT_EQ(listing["HID"].kind, EntryKind::kDirectory);
  EXPECT_EQ(listing["HID"].attrib, kAttrHidden);

  ScanDir(run, dir / "R", ".EXE");
  EXPECT_EQ(FoundNames(store), (std::vector<std::string>{"A.EXE", "H.EXE", "S.EXE"}));
  EXPECT_STREQ(FoundNamed(store, "H.EXE")->version, "1.50");

  Reset();
  store.AppendDir()->name = dir / "R";
  AddSubDirs(run, store.dirs.first);
  EXPECT_EQ(DirPaths(store), (std::vector<std::string>{dir / "R\\", dir / "R\\SUB\\"}));
}

// Opened sharing read, write and delete: a file another program writes is
// read; one it holds exclusively cannot be opened and is left out.
TEST_F(Win32HostTest, FilesOthersHoldOpen) {
  TempDir dir;
  dir.Write("WRITTEN.EXE", "VeRsIoN=2.10");
  dir.Write("LOCKED.EXE", "VeRsIoN=9.99");
  dir.Write("FREE.EXE", "VeRsIoN=1.00");
  HANDLE written = CreateFileW(Long(dir / "WRITTEN.EXE").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE locked = CreateFileW(Long(dir / "LOCKED.EXE").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(written, INVALID_HANDLE_VALUE);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  ScanDir(run, dir.path(), ".EXE");
  CloseHandle(written);
  CloseHandle(locked);
  EXPECT_EQ(FoundNames(store), (std::vector<std::string>{"FREE.EXE", "WRITTEN.EXE"}));
  EXPECT_STREQ(FoundNamed(store, "WRITTEN.EXE")->version, "2.10");
}

// A folder holding a directory link, a link to a file, and a real folder:
// on Windows 10 in developer mode made here; under Wine (which makes no
// links) the build's fixture, whose links Wine shows as reparse points.
std::string LinkedTree(TempDir& dir) {
  dir.Write("tree/real/E.EXE", "VeRsIoN=3.30");
  if (MakeLink("real", dir / "tree/dirlink") && MakeLink("real/E.EXE", dir / "tree/F.EXE")) {
    return dir / "tree";
  }
#ifdef QUILLAN_LINK_FIXTURE
  if (FileExists(QUILLAN_LINK_FIXTURE "/tree/real/E.EXE")) return QUILLAN_LINK_FIXTURE "/tree";
#endif
  return "";
}

// A junction or directory link is never expanded, whatever it leads to; a
// link to a file is followed by a file search.
TEST_F(Win32HostTest, LinksInASubtree) {
  TempDir dir;
  std::string tree = LinkedTree(dir);
  if (tree.empty()) GTEST_SKIP() << "no links can be made here";
  std::map<std::string, FolderEntry> listing = Listing(tree);
  EXPECT_EQ(listing["dirlink"].kind, EntryKind::kLink);
  EXPECT_EQ(listing["real"].kind, EntryKind::kDirectory);

  store.AppendDir()->name = tree;
  AddSubDirs(run, store.dirs.first);
  EXPECT_EQ(DirPaths(store), (std::vector<std::string>{tree + "\\", tree + "\\real\\"}));

  ScanDir(run, tree, ".EXE");
  EXPECT_EQ(FoundNames(store), std::vector<std::string>{"F.EXE"});
  if (store.found.first != nullptr) {
    EXPECT_STREQ(store.found.first->version, "3.30");
  }
}

// The index of the entry `name` in `folder`, or its count when there is none.
std::size_t IndexOf(Folder& folder, const std::string& name) {
  std::size_t i = 0;
  while (i < folder.Count() && folder.Entry(i).name != name) ++i;
  return i;
}

// Folders and files are described from their listing, the folder itself
// from its own handle as it was opened; a file is opened as itself, a
// folder never.
TEST_F(Win32HostTest, DescribeFoldersAndFiles) {
  TempDir dir;
  dir.Write("R/A.EXE", "VeRsIoN=1.25");
  dir.MkDir("R/SUB");
  SetModificationTime(dir / "R/A.EXE", 2001, 2, 3, 4, 5, 6);
  SetModificationTime(dir / "R/SUB", 2002, 3, 4);
  SetModificationTime(dir / "R", 2003, 4, 5);
  std::unique_ptr<Folder> folder = OpenFolderAt(RealHost(), dir / "R");
  ASSERT_NE(folder, nullptr);
  dir.Write("R/LATER.EXE", "x");  // the folder's own time changes, not as it was opened
  const std::size_t file = IndexOf(*folder, "A.EXE"), sub = IndexOf(*folder, "SUB");
  ASSERT_LT(file, folder->Count());
  ASSERT_LT(sub, folder->Count());

  EntryState state;
  ASSERT_TRUE(folder->Describe(sub, state));
  EXPECT_EQ(state.type, EntryType::kFolder);
  EXPECT_EQ(state.mtime, 1015243200);  // 2002-03-04T12:00:00Z
  EXPECT_EQ(state.date, PackDate(2002, 3, 4));
  EXPECT_EQ(state.size, 0);
  EXPECT_FALSE(state.has_mode);
  ASSERT_TRUE(folder->Describe(file, state));
  EXPECT_EQ(state.type, EntryType::kFile);
  EXPECT_EQ(state.size, 12);
  EXPECT_EQ(state.mtime, 981173106);  // 2001-02-03T04:05:06Z
  EXPECT_EQ(state.date, PackDate(2001, 2, 3));
  EXPECT_TRUE(state.target.empty());
  ASSERT_TRUE(folder->DescribeSelf(state));
  EXPECT_EQ(state.type, EntryType::kFolder);
  EXPECT_EQ(state.mtime, 1049544000);  // 2003-04-05T12:00:00Z

  std::unique_ptr<BinaryFile> opened = folder->OpenItself(file);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->Info().size, 12);
  EXPECT_EQ(opened->Info().mtime, 981173106);
  EXPECT_EQ(folder->OpenItself(sub), nullptr);
}

// A reparse point is a link with the target it holds, and is never opened
// as itself. Under Wine (the build's fixture) a link to a folder is a
// reparse point that gives neither tag nor data, so its target is the tag
// 0 as text, and a link to a file is the file it leads to.
TEST_F(Win32HostTest, DescribeLinks) {
  TempDir dir;
  std::string tree = LinkedTree(dir);
  if (tree.empty()) GTEST_SKIP() << "no links can be made here";
  const bool made = tree == dir / "tree";  // real links, made by this test
  std::unique_ptr<Folder> folder = OpenFolderAt(RealHost(), tree);
  ASSERT_NE(folder, nullptr);
  const std::size_t dirlink = IndexOf(*folder, "dirlink"), file = IndexOf(*folder, "F.EXE");
  ASSERT_LT(dirlink, folder->Count());
  ASSERT_LT(file, folder->Count());

  EntryState state;
  ASSERT_TRUE(folder->Describe(dirlink, state));
  EXPECT_EQ(state.type, EntryType::kLink);
  EXPECT_EQ(state.target, made ? "real" : "reparse:0x00000000");
  EXPECT_EQ(folder->OpenItself(dirlink), nullptr);
  ASSERT_TRUE(folder->Describe(file, state));
  if (made) {
    EXPECT_EQ(state.type, EntryType::kLink);
    EXPECT_EQ(state.target, "real\\E.EXE");
    EXPECT_EQ(folder->OpenItself(file), nullptr);
  } else {
    EXPECT_EQ(state.type, EntryType::kFile);
  }
}

// The line of `list` that holds `part`, or "" when none does; its CR left
// off, and one blank put at its end, so that every field ends in one.
std::string ListLine(const std::string& list, const std::string& part) {
  for (std::string line : Lines(list)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line += ' ';
    if (line.find(part) != std::string::npos) return line;
  }
  return "";
}

// A full snapshot by the built program records folders, and links with
// their targets; an audit against it says that a retargeted link differs
// in its target, and nothing else. Real links are retargeted; the Wine
// fixture's are not read by their targets (see DescribeLinks), so there
// the list's target is changed instead.
TEST_F(Win32HostTest, FullSnapshotOfFoldersAndLinks) {
  TempDir dir;
  std::string tree = LinkedTree(dir);
  if (tree.empty()) GTEST_SKIP() << "no links can be made here";
  const bool made = tree == dir / "tree";
  if (made) dir.MkDir("tree/other");
  const std::string ini = "[DIRECTORIES]\n" + tree + " /S\n[EXTENSIONS]\n.*\n";
  dir.Write("QUILLAN.INI", ini);
  RunResult snapshot = RunQuillanBinary(dir.path(), {"--snapshot", "BASE"});
  ASSERT_EQ(snapshot.status, 0) << snapshot.out << snapshot.err;
  std::string list = ReadFileBytes(dir / "BASE.QLN");
  EXPECT_EQ(list.rfind(WithHostLineEnds("# quillan reference list 3\n"), 0), 0u);
  const std::string target = made ? "real" : "reparse:0x00000000";
  EXPECT_NE(ListLine(list, " file=. type=folder "), "") << list;
  EXPECT_NE(ListLine(list, " file=real type=folder "), "") << list;
  EXPECT_NE(ListLine(list, " file=real/E.EXE size=12 "), "") << list;
  std::string link = ListLine(list, " file=dirlink ");
  EXPECT_NE(link.find(" type=link "), std::string::npos) << link;
  EXPECT_NE(link.find(" target=" + target + " "), std::string::npos) << link;
  EXPECT_EQ(ListLine(list, "file=real/E.EXE type="), "") << list;

  if (made) {
    ASSERT_TRUE(RemoveDirectoryW(Long(dir / "tree/dirlink").c_str()));
    ASSERT_TRUE(MakeLink("other", dir / "tree/dirlink"));
  } else {
    std::size_t at = list.find(" target=" + target);
    ASSERT_NE(at, std::string::npos);
    list.replace(at, target.size() + 8, " target=elsewhere");
    dir.Write("BASE.QLN", list);
  }
  dir.Write("QUILLAN.INI", ini + "[PRODUCTS]\nBASE\n");
  RunResult audit = RunQuillanBinary(dir.path(), {"--json", "results.jsonl", "AUDIT"});
  ASSERT_EQ(audit.status, 0) << audit.out << audit.err;
  std::vector<std::string> deviations;
  for (const std::string& line : Lines(ReadFileBytes(dir / "results.jsonl"))) {
    if (line.find("\"verdict\":") == std::string::npos) continue;
    if (line.find("\"verdict\":\"ok\"") == std::string::npos) deviations.push_back(line);
  }
  ASSERT_EQ(deviations.size(), 1u) << ReadFileBytes(dir / "results.jsonl");
  EXPECT_NE(deviations[0].find("dirlink\""), std::string::npos) << deviations[0];
  EXPECT_NE(deviations[0].find("\"verdict\":\"deviates\""), std::string::npos) << deviations[0];
  EXPECT_NE(deviations[0].find("\"differs\":[\"target\"]"), std::string::npos) << deviations[0];
}

// Removes a tree by its long form, bottom up.
void RemoveLong(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveLong(path + L"\\" + name);
      } else {
        DeleteFileW((path + L"\\" + name).c_str());
      }
    } while (FindNextFileW(search, &data));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

// Folders and files past 260 characters, and files named like devices, are
// surveyed and expanded like any other.
TEST_F(Win32HostTest, LongPathsAndNamesOfDevices) {
  TempDir dir;
  std::string deep = dir.path();
  std::vector<std::string> levels;
  while (deep.size() < 400) {
    deep += "/" + std::string(40, 'x');
    ASSERT_TRUE(CreateDirectoryW(Long(deep).c_str(), nullptr)) << deep.size();
    levels.push_back(deep);
  }
  ASSERT_TRUE(WriteLong(deep + "/LONG.EXE", "VeRsIoN=7.77"));
  ASSERT_TRUE(WriteLong(dir / "CON.EXE", "VeRsIoN=1.11"));
  ASSERT_TRUE(WriteLong(dir / "aux.exe", "VeRsIoN=1.22"));

  ScanDir(run, deep, ".EXE");
  ASSERT_EQ(FoundNames(store), std::vector<std::string>{"LONG.EXE"});
  EXPECT_STREQ(store.found.first->version, "7.77");

  Reset();
  ScanDir(run, dir.path(), ".EXE");
  EXPECT_EQ(FoundNames(store), (std::vector<std::string>{"CON.EXE", "aux.exe"}));
  if (const FoundFile* con = FoundNamed(store, "CON.EXE")) {
    EXPECT_STREQ(con->version, "1.11");
  }
  if (const FoundFile* aux = FoundNamed(store, "aux.exe")) {
    EXPECT_STREQ(aux->version, "1.22");
  }

  store.AppendDir()->name = dir.path();
  AddSubDirs(run, store.dirs.first);
  std::vector<std::string> paths = DirPaths(store);
  ASSERT_EQ(paths.size(), levels.size() + 1);
  std::string below = deep.substr(dir.path().size());
  std::replace(below.begin(), below.end(), '/', '\\');
  EXPECT_EQ(paths.back(), dir.path() + below + "\\");
  RemoveLong(Long(levels.front()));
  DeleteFileW(Long(dir / "CON.EXE").c_str());
  DeleteFileW(Long(dir / "aux.exe").c_str());
}

// A folder whose path is longer than the host's calls can take (40,000
// characters here, 250-character names below a real folder) cannot be
// reached at all: the survey names it and counts it, and surveys the rest.
TEST_F(Win32HostTest, PathBeyondTheHostsLimitIsNamed) {
  TempDir dir;
  dir.Write("R/NEAR.EXE", "VeRsIoN=1.00");
  std::vector<FolderPlace> chain(160);  // the folders above the far one, never surveyed
  chain[0] = {nullptr, dir / "R\\", {}};
  for (std::size_t k = 1; k < chain.size(); ++k)
    chain[k] = {&chain[k - 1], std::string(249, 'n'), {}};
  store.AppendDir()->name = dir / "R";
  Dir* distant = store.AppendDir();
  distant->parent = &chain.back();
  distant->name = std::string(249, 'f');
  std::string distant_path = PathOf(*distant);
  ASSERT_GE(distant_path.size(), 40000u);

  OpenFailure failure = OpenFailure::kNone;
  EXPECT_EQ(RealHost().OpenFolder(*distant, nullptr, &failure), nullptr);
  EXPECT_EQ(failure, OpenFailure::kPathTooLong);
  EXPECT_EQ(RealHost().OpenFolder(chain[100], nullptr, &failure), nullptr);  // long, but within
  EXPECT_EQ(failure, OpenFailure::kNotThere);

  store.AppendExt()->ending = ".EXE";
  testing::internal::CaptureStderr();
  SurveyResult result =
      SurveyAll(run.host, run.listings, run.workers.get(), store, run.console, SurveyPlan{});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, ".\nCould not survey " + distant_path + ": path too long\n.");
  EXPECT_EQ(result.unreached, 1);
  EXPECT_EQ(FoundNames(store), std::vector<std::string>{"NEAR.EXE"});
}

// Names outside ASCII are UTF-8 inside and found again when opened; a name
// with an unpaired surrogate (which Windows allows) is carried as WTF-8.
TEST_F(Win32HostTest, NamesOutsideAscii) {
  TempDir dir;
  dir.Write(
      "B\xc3\xbc"
      "cher.EXE",
      "VeRsIoN=4.44");
  std::string lone;
  if (!UnderWine()) {  // Wine keeps names as UTF-8, with no room for a lone half
    lone = Wtf8FromUtf16(u"A\xD800.EXE");
    ASSERT_TRUE(WriteLong(dir / lone, "VeRsIoN=5.55"));
  }
  ScanDir(run, dir.path(), ".EXE");
  const FoundFile* umlaut = FoundNamed(store,
                                       "B\xc3\xbc"
                                       "cher.EXE");
  ASSERT_NE(umlaut, nullptr);
  EXPECT_STREQ(umlaut->version, "4.44");
  if (!lone.empty()) {
    const FoundFile* half = FoundNamed(store, lone);
    ASSERT_NE(half, nullptr);
    EXPECT_STREQ(half->version, "5.55");
  }
}

// A file's date is its local date under the rules in force at that date,
// not under today's offset. The run's zone comes from TZ (the test's
// environment: UTC, and separate runs under zones far from it).
TEST_F(Win32HostTest, DatesAreLocalUnderTheRulesOfTheirDay) {
  struct Case {
    const char* zone;
    int year, month, day, hour, minute;  // UTC
    int local_day, local_month;
  };
  const Case cases[] = {
      {"UTC", 2024, 7, 15, 23, 30, 15, 7},
      {"UTC", 2024, 1, 15, 23, 30, 15, 1},
      {"Europe/Berlin", 2024, 7, 15, 22, 30, 16, 7},  // summer: UTC+2
      {"Europe/Berlin", 2024, 1, 15, 22, 30, 15, 1},  // winter: UTC+1
      {"Europe/Berlin", 2024, 1, 15, 23, 30, 16, 1},
      {"Pacific/Auckland", 2024, 1, 15, 10, 30, 15, 1},  // southern summer: UTC+13
      {"Pacific/Auckland", 2024, 1, 15, 11, 30, 16, 1},
      {"Pacific/Auckland", 2024, 7, 15, 11, 30, 15, 7},  // winter: UTC+12
      {"Pacific/Auckland", 2024, 7, 15, 12, 30, 16, 7},
  };
  const char* zone = std::getenv("TZ");
  TempDir dir;
  int made = 0;
  for (const Case& c : cases) {
    if (zone == nullptr || std::string(zone) != c.zone) continue;
    std::string name = "F" + std::to_string(made++) + ".EXE";
    dir.Write(name, "x");
    SetModificationTime(dir / name, c.year, c.month, c.day, c.hour, c.minute);
    Reset();
    ScanDir(run, dir.path(), name);
    ASSERT_NE(store.found.first, nullptr);
    EXPECT_EQ(store.found.first->day(), c.local_day) << c.zone << " " << c.month << "/" << c.hour;
    EXPECT_EQ(store.found.first->month(), c.local_month) << c.zone;
    EXPECT_EQ(store.found.first->year(), 124) << c.zone;
  }
  if (made == 0) GTEST_SKIP() << "no cases for the zone " << (zone ? zone : "of this host");
}

// A file whose data lies elsewhere (offline, in the cloud) is recorded from
// its listing and never read: an audit recalls nothing.
TEST_F(Win32HostTest, FilesWhoseDataIsElsewhereAreNotRead) {
  TempDir dir;
  dir.Write("CLOUD.EXE", "VeRsIoN=6.66");
  if (!SetAttribute(dir / "CLOUD.EXE", FILE_ATTRIBUTE_OFFLINE)) {
    GTEST_SKIP() << "this file system keeps no offline attribute";
  }
  ScanDir(run, dir.path(), ".EXE");
  ASSERT_NE(store.found.first, nullptr);
  EXPECT_EQ(store.found.first->size, 12);
  EXPECT_STREQ(store.found.first->version, "    ");
}

FILETIME AccessTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  GetFileAttributesExW(Long(path).c_str(), GetFileExInfoStandard, &data);
  return data.ftLastAccessTime;
}

// Reading a file for its version leaves its access time as it was (the
// open handle is told not to update it, which Wine does not honour).
TEST_F(Win32HostTest, AccessTimesAreKept) {
  if (UnderWine()) GTEST_SKIP() << "Wine updates access times whatever a handle asks";
  TempDir dir;
  dir.Write("OLD.EXE", std::string(100000, 'x') + "VeRsIoN=8.88");
  HANDLE file = CreateFileW(Long(dir / "OLD.EXE").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SYSTEMTIME then = {2001, 1, 1, 1, 12, 0, 0, 0};
  FILETIME old;
  SystemTimeToFileTime(&then, &old);
  SetFileTime(file, nullptr, &old, nullptr);
  CloseHandle(file);
  ScanDir(run, dir.path(), ".EXE");
  ASSERT_NE(store.found.first, nullptr);
  EXPECT_STREQ(store.found.first->version, "8.88");
  FILETIME after = AccessTime(dir / "OLD.EXE");
  EXPECT_EQ(CompareFileTime(&after, &old), 0);
}

// Writes `text` as the report `name` in the current folder.
bool Report(const std::string& name, const std::string& text) {
  AtomicFile report(RealHost(), name);
  if (!report.Created()) return false;
  std::fputs(text.c_str(), report.Stream());
  return report.Commit();
}

// The report has CR LF line ends; a report that is replaced keeps its
// attributes; one that may not be replaced (read-only) stays as it was,
// and no temporary file is left either way.
TEST_F(Win32HostTest, ReportReplacement) {
  TempDir dir;
  CurrentDir here(dir.path());
  ASSERT_TRUE(Report("NEW.RPT", "one\ntwo\n\f"));
  EXPECT_EQ(ReadFileBytes(dir / "NEW.RPT"), "one\r\ntwo\r\n\f");

  dir.Write("HIDDEN.RPT", "earlier\r\n");
  ASSERT_TRUE(SetAttribute(dir / "HIDDEN.RPT", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(Report("HIDDEN.RPT", "later\n"));
  EXPECT_EQ(ReadFileBytes(dir / "HIDDEN.RPT"), "later\r\n");
  EXPECT_NE(GetFileAttributesW(Long(dir / "HIDDEN.RPT").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);

  dir.Write("KEPT.RPT", "earlier\r\n");
  ASSERT_TRUE(SetAttribute(dir / "KEPT.RPT", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(Report("KEPT.RPT", "later\n"));
  EXPECT_EQ(ReadFileBytes(dir / "KEPT.RPT"), "earlier\r\n");
  SetFileAttributesW(Long(dir / "KEPT.RPT").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ListFolder(dir.path()),
            (std::vector<std::string>{"HIDDEN.RPT", "KEPT.RPT", "NEW.RPT"}));
}

}  // namespace
