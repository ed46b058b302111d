// Snapshots: the found files written as a reference list, and the round
// trip from a snapshot back to an audit that finds every such file ok.
#include "outputs/snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "helpers.h"
#include "judge/judge.h"
#include "parallel/workers.h"
#include "records/sorting.h"
#include "rows.h"

namespace {

// What WriteClassicListTo writes into the list and into the left-out stream.
struct Output {
  std::string list;
  std::string left_out;
  SnapshotCounts counts;
};

class SnapshotTest : public StateTest {
 protected:
  Output Snapshot(const std::string& tag) {
    Output output;
    output.left_out = Written([&](FILE* err) {
      output.list = Written([&](FILE* out) {
        output.counts = WriteClassicListTo(FoundAlone(store), settings, out, err, "BASE.QLN", tag,
                                           {23, 12, 2026});
      });
    });
    return output;
  }
};

TEST_F(SnapshotTest, EntriesAndFilesLeftOut) {
  Found(store, "TOOL.EXE", 840, 5, 9, 94, "1.20");
  Found(store, "NOVER.DLL", 0, 1, 1, 80, "    ");
  Found(store, "Z12345678.EXE", 1, 1, 1, 94, "1.00");
  Found(store, "AB CD.EXE", 1, 1, 1, 94, "1.00");
  Found(store, "A\tB.EXE", 1, 1, 1, 94, "1.00");
  Found(store, "E\x1b.EXE", 1, 1, 1, 94, "1.00");
  Found(store, "FULL.EXE", 9999999, 31, 12, 179, "2.1 ");
  Found(store, "BIG.EXE", 10000000, 1, 1, 94, "1.00");
  Found(store, "LATE.EXE", 1, 1, 1, 180, "1.00");
  Found(store, "NEW.EXE", 1, 20, 1, 105, "3.0a");
  Output w = Snapshot("BASE");
  EXPECT_EQ(w.list,
            "Reference list BASE taken 23.12.26 by Quillan 3.00\n"
            "name            size date     vers product\n"
            "TOOL.EXE         840  5, 9,94 1.20 BASE\n"
            "NOVER.DLL          0  1, 1,80 ?    BASE\n"
            "FULL.EXE     9999999 31,12,79 2.1  BASE\n"
            "NEW.EXE            1 20, 1, 5 3.0a BASE\n");
  EXPECT_EQ(w.left_out,
            "Left out of BASE.QLN: Z12345678.EXE (name longer than 12 characters)\n"
            "Left out of BASE.QLN: AB CD.EXE (name with a blank or control character)\n"
            "Left out of BASE.QLN: A?B.EXE (name with a blank or control character)\n"
            "Left out of BASE.QLN: E?.EXE (name with a blank or control character)\n"
            "Left out of BASE.QLN: BIG.EXE (size of 10000000 bytes or more)\n"
            "Left out of BASE.QLN: LATE.EXE (dated after 2079)\n");
  EXPECT_EQ(w.counts.entries, 4);
  EXPECT_EQ(w.counts.left_out, 6);
}

// A name is written into the list as it stands, laid out by bytes as the
// reader takes it; in the lines on standard error, the list's name and a file's are shown without
// controls.
TEST_F(SnapshotTest, ControlsAreShownOnlyInMessages) {
  Found(store,
        "C\xc2\x9b"
        "1.EXE",
        840, 5, 9, 94, "1.20");
  Found(store,
        "LONG\xc2\x9b\x1b"
        "NAME.EXE",
        840, 5, 9, 94, "1.20");
  Output w;
  w.left_out = Written([&](FILE* err) {
    w.list = Written([&](FILE* out) {
      WriteClassicListTo(FoundAlone(store), settings, out, err, "B\xc2\x9b.QLN", "B\xc2\x9b",
                         {23, 12, 2026});
    });
  });
  EXPECT_EQ(w.list,
            "Reference list B\xc2\x9b taken 23.12.26 by Quillan 3.00\n"
            "name            size date     vers product\n"
            "C\xc2\x9b"
            "1.EXE         840  5, 9,94 1.20 B\xc2\x9b\n");  // by bytes
  EXPECT_EQ(w.left_out, "Left out of B?.QLN: LONG??NAME.EXE (name longer than 12 characters)\n");
}

// A path list holds every file, sorted by path, with its [DIRECTORIES] line
// apart from the path below it.
TEST_F(SnapshotTest, APathListHoldsEveryFileSortedByPath) {
  Dir line, sub, other;
  line.name = "srv\\";
  sub.parent = &line;
  sub.name = "b sub";
  other.name = "/opt/tools";
  const struct {
    const Dir* dir;
    const char* name;
    int64_t size;
    int64_t mtime;
  } files[] = {
      {&sub, "A VERY LONG NAME.EXE", 10000000, 4354819200},
      {&line, "Z.EXE", 1, -1},
      {&other, "A.EXE", 2, 0},
      {&line, "A.EXE", 3, 315532800},
  };
  for (const auto& f : files) {
    FoundFile* found = Found(store, f.name, f.size, 1, 1, 80, "1.2 ");
    found->dir = f.dir;
    found->mtime = f.mtime;
  }
  FileDetails details;
  details.has_mode = true;
  details.mode = 04755;
  store.SetDetails(*store.found.last, details);
  SortFound(store, nullptr);
  Audit found = FoundAlone(store);
  SnapshotCounts counts;
  std::string list = Written([&](FILE* out) {
    counts = WritePathListTo(found, out, "BASE", {23, 12, 2026});
  });
  EXPECT_EQ(list,
            "# quillan reference list 2\n"
            "# product BASE taken 2026-12-23 by Quillan 3.00\n"
            "dir=/opt/tools file=A.EXE size=2 mtime=1970-01-01T00:00:00Z version=1.2 product=BASE\n"
            "dir=srv file=A.EXE size=3 mtime=1980-01-01T00:00:00Z version=1.2 product=BASE "
            "mode=4755 owner=0 group=0\n"
            "dir=srv file=Z.EXE size=1 mtime=1969-12-31T23:59:59Z version=1.2 product=BASE\n"
            "dir=srv file=b\\ssub/A\\sVERY\\sLONG\\sNAME.EXE size=10000000 "
            "mtime=2108-01-01T00:00:00Z version=1.2 product=BASE\n");
  EXPECT_EQ(counts.entries, 4);
  EXPECT_EQ(counts.left_out, 0);
}

// ---- The round trip, through the built program ----

// The names of the found files a report judges ok, and the number of those
// it does not. Entry lines start in column 1 (continuation lines with
// blanks); a name that is ok fits its 12 columns.
void Verdicts(const std::string& report, const std::string& tag, std::vector<std::string>& ok,
              std::size_t& not_ok) {
  std::size_t start = 0;
  for (std::size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = report.substr(start, end - start);
    if (line.ends_with('\r')) line.pop_back();  // the host's line end
    if (!line.empty() && line[0] == '\f') line.erase(0, 1);
    if (line.size() < 44 || line[0] == ' ' || line.rfind("ProgName", 0) == 0 ||
        line.rfind("----", 0) == 0 || line.find("   " + tag + "   ") != std::string::npos) {
      continue;
    }
    if (line.ends_with(" ok") || line.ends_with(" ok !! 2x !!")) {
      std::string name = line.substr(0, 12);
      ok.push_back(name.substr(0, name.find(' ')));
    } else {
      ++not_ok;
    }
  }
}

// The names of the entries of a reference list.
std::vector<std::string> EntryNames(const std::string& list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  int line = 0;
  for (std::size_t end; (end = list.find('\n', start)) != std::string::npos; start = end + 1) {
    if (++line > 2) names.push_back(list.substr(start, list.find(' ', start) - start));
  }
  return names;
}

// Takes a snapshot BASE in `dir` (whose QUILLAN.INI surveys the files), then
// audits with [PRODUCTS] BASE alone: every file that went into BASE.QLN is ok,
// and only the files left out are not (the design's format, --classic).
void ExpectRoundTrip(TempDir& dir, const std::string& survey, std::size_t left_out) {
  dir.Write("QUILLAN.INI", survey);
  RunResult snapshot = RunQuillanBinary(dir.path(), {"--snapshot", "BASE", "--classic"});
  ASSERT_EQ(snapshot.status, 0) << snapshot.err;
  std::vector<std::string> entries = EntryNames(ReadFileBytes(dir / "BASE.QLN"));
  ASSERT_FALSE(entries.empty());
  dir.Write("QUILLAN.INI", survey + "[PRODUCTS]\nBASE\n");
  RunResult audit = RunQuillanBinary(dir.path(), {"--strict", "AUDIT"});
  std::vector<std::string> ok;
  std::size_t not_ok = 0;
  Verdicts(ReadFileBytes(dir / "AUDIT.RPT"), "AUDIT", ok, not_ok);
  EXPECT_EQ(ok, entries);  // both in name order
  EXPECT_EQ(not_ok, left_out);
  EXPECT_EQ(audit.status, left_out == 0 ? 0 : 6);
}

// Paths are compared whole, bytes as unsigned values: "a-x/" comes before
// "a/" ('-' before '/'), whatever the order of the folders themselves. A
// list large enough to be sorted and written in parts on workers comes out
// the same as on one thread.
TEST_F(SnapshotTest, APathListIsSortedByWholePathsOnAnyNumberOfThreads) {
  Dir a, ax, top;
  a.name = "a";
  ax.name = "a-x";
  top.name = "";
  const int kFiles = 20000;  // more than one part of a sort
  for (int i = 0; i < kFiles; ++i) {
    const Dir* dirs[] = {&a, &ax, &top};
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.EXE", (i * 7919) % kFiles);
    FoundFile* found = Found(store, name, i, 1, 1, 80, "1.2 ");
    found->dir = dirs[i % 3];
  }
  Audit found = FoundAlone(store);
  auto list = [&](Workers* workers) {
    return Written([&](FILE* out) {
      WritePathListTo(found, out, "BASE", {23, 12, 2026}, workers);
    });
  };
  std::string alone = list(nullptr);
  Workers workers(4);
  std::string on_workers = list(&workers);
  EXPECT_EQ(on_workers, alone);
  std::vector<std::string> paths;
  for (std::size_t at = alone.find("\ndir="); at != std::string::npos;
       at = alone.find("\ndir=", at + 1)) {
    std::size_t dir = at + 5, file = alone.find(" file=", dir) + 6;
    std::string folder = alone.substr(dir, alone.find(' ', dir) - dir);
    paths.push_back((folder.empty() ? "" : folder + "/") +
                    alone.substr(file, alone.find(' ', file) - file));
  }
  ASSERT_EQ(paths.size(), static_cast<std::size_t>(kFiles));
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  EXPECT_EQ(paths.front().substr(0, 1), "F") << "the files of the folder without a name first";
  EXPECT_EQ(paths[kFiles / 3 + 1].substr(0, 4), "a-x/") << "before a/";
  EXPECT_EQ(paths.back().substr(0, 2), "a/");
}

TEST_F(SnapshotTest, RoundTripOnTheDemo) {
  TempDir dir;
  const std::string demo = std::string(QUILLAN_SOURCE_DIR) + "/examples/demo/server/";
  const struct {
    const char* path;
    int year, month, day;
  } files[] = {
      {"apps/EDIT.EXE", 1994, 9, 5},          {"apps/CALC.EXE", 1994, 9, 5},
      {"apps/office/WRITE.EXE", 1995, 3, 12}, {"apps/office/SHEET.DLL", 1996, 6, 1},
      {"apps/office/HELP.DLL", 2005, 1, 20},  {"tools/EDIT.EXE", 1993, 11, 30},
      {"tools/GAME.EXE", 1997, 8, 7},         {"tools/NOTES.TXT", 1997, 8, 7},
  };
  for (const auto& f : files) {
    dir.Write(std::string("server/") + f.path, ReadFileBytes(demo + f.path), f.year, f.month,
              f.day);
  }
  ExpectRoundTrip(dir, "[DIRECTORIES]\nserver/apps /S\nserver/tools\n[EXTENSIONS]\n.EXE\n.DLL\n",
                  0);
}

// A generated tree: names up to 16 characters (some with blanks), sizes up
// to 40 MB (sparse), dates from 1980 to 2107, with and without versions,
// and names found twice.
TEST_F(SnapshotTest, RoundTripOnAGeneratedTree) {
  TempDir dir;
  std::mt19937 random(7);
  std::size_t left_out = 0;
  const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  for (int i = 0; i < 400; ++i) {
    std::size_t length = 1 + random() % 12;
    std::string base;
    for (std::size_t k = 0; k < length; ++k) base += letters[random() % (sizeof letters - 1)];
    if (length >= 3 && random() % 10 == 0) base[length / 2] = ' ';
    std::string name = base + (random() % 2 ? ".EXE" : ".DLL");
    unsigned d = random() % 8;
    std::string folder = "srv/d" + std::to_string(d) + "/";
    if (FileExists(dir / (folder + name))) continue;
    int year = 1980 + static_cast<int>(random() % 128);
    int month = 1 + static_cast<int>(random() % 12);
    int day = 1 + static_cast<int>(random() % 28);
    std::string bytes = "MZ program ";
    if (random() % 4 != 0) {
      bytes += "VeRsIoN=" + std::to_string(random() % 10) + "." + std::to_string(random() % 100);
    }
    dir.Write(folder + name, bytes, year, month, day);
    int64_t size = static_cast<int64_t>(bytes.size());
    if (random() % 8 == 0) {
      size = static_cast<int64_t>(random() % 40000000);
      if (!ResizeFile(dir / (folder + name), size)) size = 0;
      // A sparse end holds no marker: the version moves to phase 2's word
      // search, which finds none here; both runs see the same.
      SetModificationTime(dir / (folder + name), year, month, day);
    }
    bool fits =
        name.size() <= 12 && name.find(' ') == std::string::npos && size < 10000000 && year <= 2079;
    if (!fits) left_out += d == 0 ? 2 : 1;
  }
  // The files of d0 are found twice, and go into the list twice.
  ExpectRoundTrip(dir, "[DIRECTORIES]\nsrv /S\nsrv/d0\n[EXTENSIONS]\n.EXE\n.DLL\n", left_out);
}

}  // namespace
