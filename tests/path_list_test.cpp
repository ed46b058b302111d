// Path lists: field text that round-trips every name, times of any year,
// entry lines, the reader's handling of malformed lines, and paths.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "basics/dates.h"
#include "basics/paths.h"
#include "basics/text.h"
#include "helpers.h"
#include "inputs/path_list_reader.h"
#include "inputs/text_lines.h"
#include "records/path_list_entry.h"
#include "text_files.h"

namespace {

// Checks the text form of path lists, from a single field up to a whole file. Escaped and
// Unescaped, IsoTime and ParseIsoTime, EntryLine and ParseEntryLine are run as pairs, so that what
// one writes the other must read back; fixed cases also spell out the text, because a round trip
// alone would pass if both sides shared a mistake. The PathListTest cases give whole lists to the
// reader, which appends entries to the fixture's store and messages to a string, and then walk the
// store in reading order.
class PathListTest : public StateTest {};

// Valid UTF-8 stays as it is. Blank, tab, line ends and backslash have short escapes; other
// controls and bytes that form no valid character become \x and two lower-case hex digits.
// Validity is strict, so surrogates, overlong forms, cut sequences and values past U+10FFFF are
// escaped byte by byte. A C1 control is valid UTF-8 and escaped all the same.
TEST(PathListEscapeTest, NamesAsWritten) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"TOOL.EXE", "TOOL.EXE"},
      {"a b", "a\\sb"},
      {"a\tb", "a\\tb"},
      {"a\nb\rc", "a\\nb\\rc"},
      {"back\\slash", "back\\\\slash"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"esc\x1b del\x7f", "esc\\x1b\\sdel\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82",
       "caf\xc3\xa9\\s\xe2\x82\xac\\s\xf0\x9f\x99\x82"},
      {"latin1 \xe9t\xe9", "latin1\\s\\xe9t\\xe9"},
      {"\xff\xfe", "\\xff\\xfe"},
      {"c1 \xc2\x85 next", "c1\\s\\xc2\\x85\\snext"},                         // NEL, a C1 control
      {"lone \xed\xa0\x80 surrogate", "lone\\s\\xed\\xa0\\x80\\ssurrogate"},  // WTF-8
      {"overlong \xc0\xaf", "overlong\\s\\xc0\\xaf"},
      {"cut \xe2\x82", "cut\\s\\xe2\\x82"},
      {"beyond \xf4\x90\x80\x80", "beyond\\s\\xf4\\x90\\x80\\x80"},
      {"a=b#c", "a=b#c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Escaped(c.bytes), c.text) << c.text;
    std::string back;
    ASSERT_TRUE(Unescaped(c.text, back)) << c.text;
    EXPECT_EQ(back, c.bytes) << c.text;
  }
}

TEST(PathListEscapeTest, EveryByteStringComesBack) {
  // The fixed seed gives the same 20000 strings on each run, so a failure can be repeated.
  std::mt19937 random(21);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(random() % 24, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 256);
    std::string text = Escaped(bytes), back;
    // Blanks part the fields of an entry line and line ends part the entries, so none may stand
    // bare in escaped text.
    ASSERT_EQ(text.find_first_of(" \t\r\n"), std::string::npos) << text;
    ASSERT_TRUE(Unescaped(text, back)) << text;
    ASSERT_EQ(back, bytes) << text;
  }
}

// Refused are an unknown escape, a backslash with nothing after it, \x without two hex digits, and
// a blank, tab or control byte that stands bare.
TEST(PathListEscapeTest, BadText) {
  for (const char* text : {"\\q", "a\\", "\\x4", "\\x4g", "a b", "a\tb", "a\x01"}) {
    std::string bytes;
    EXPECT_FALSE(Unescaped(text, bytes)) << text;
  }
}

// Years 0000 to 9999 take four digits; other years take a sign and at least six, so the second
// before year 0 falls in -000001. Both ends of int64_t must pass too, which leaves no room for an
// overflow on the way.
TEST(PathListTimeTest, TimesOfAnyYear) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {315532799, "1979-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {4354819199, "2107-12-31T23:59:59Z"},
      {4354819200, "2108-01-01T00:00:00Z"},
      {-62167219200, "0000-01-01T00:00:00Z"},
      {-62167219201, "-000001-12-31T23:59:59Z"},
      {253402300800, "+010000-01-01T00:00:00Z"},
      {INT64_MAX, "+292277026596-12-04T15:30:07Z"},
      {INT64_MIN, "-292277022657-01-27T08:29:52Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsoTime(c.seconds), c.text) << c.seconds;
    int64_t back = 0;
    ASSERT_TRUE(ParseIsoTime(c.text, back)) << c.text;
    EXPECT_EQ(back, c.seconds) << c.text;
  }
}

// The shape must be exact and the date must exist: 1900 was no leap year, and neither hour 24 nor
// second 60 is taken. Five-digit years fail with a sign (too few digits) and without one (too
// many). The two twelve-digit years lie one second outside int64_t, and the longer one must be
// refused rather than wrap around.
TEST(PathListTimeTest, NoTimes) {
  for (const char* text :
       {"", "1970-01-01", "1970-01-01T00:00:00", "1970-01-01 00:00:00Z", "1970-02-30T00:00:00Z",
        "1900-02-29T00:00:00Z", "1970-13-01T00:00:00Z", "1970-01-01T24:00:00Z",
        "1970-01-01T00:60:00Z", "1970-01-01T00:00:60Z", "+10000-01-01T00:00:00Z",
        "19700-01-01T00:00:00Z", "+292277026596-12-04T15:30:08Z", "-292277022657-01-27T08:29:51Z",
        "+9999999999999-01-01T00:00:00Z", "1970-01-01T00:00:00Zx"}) {
    int64_t seconds = 0;
    EXPECT_FALSE(ParseIsoTime(text, seconds)) << text;
  }
}

TEST(PathListEntryTest, LinesComeBack) {
  PathListEntry entry;
  entry.line = "/srv/app";
  entry.below = "sub dir/tool\n.exe";
  entry.size = INT64_MAX;
  entry.mtime = -86400;
  entry.version = "1.2a";
  entry.product = "BASE";
  entry.has_digest = true;
  // Distinct bytes show up a swapped or dropped one: 00, 07, 0e and so on up to 31 * 7 = 217,
  // written d9.
  for (int k = 0; k < 32; ++k) entry.digest[k] = static_cast<uint8_t>(k * 7);
  entry.has_mode = true;
  entry.mode = 04755;
  entry.owner = 4294967295u;
  entry.group = 0;
  std::string line = EntryLine(entry);
  EXPECT_EQ(line,
            "dir=/srv/app file=sub\\sdir/tool\\n.exe size=9223372036854775807 "
            "mtime=1969-12-31T00:00:00Z version=1.2a product=BASE "
            "sha256=00070e151c232a31383f464d545b626970777e858c939aa1a8afb6bdc4cbd2d9 "
            "mode=4755 owner=4294967295 group=0\n");
  PathListEntry back;
  std::string why;
  // EntryLine ends its line with a newline, but ParseEntryLine takes the line without it, so the
  // last character is cut off.
  ASSERT_TRUE(ParseEntryLine(line.substr(0, line.size() - 1), back, why)) << why;
  EXPECT_EQ(EntryLine(back), line);
}

TEST_F(PathListTest, MalformedLinesAreReportedAndLeftOut) {
  // Well-formed as it stands: the version may be empty, but its field must be there. Cases that
  // append to this line fail by the added text alone.
  const std::string good =
      "dir=srv file=A.EXE size=1 mtime=2024-01-02T03:04:05Z version= product=P";
  const struct {
    std::string line;
    const char* why;
  } cases[] = {
      {good + " sha256=00", "sha256 not 64 hex digits"},
      {good + " sha256=" + std::string(64, 'g'), "sha256 not 64 hex digits"},
      {"dir=srv file=A\\q size=1 mtime=2024-01-02T03:04:05Z version= product=P",
       "bad escape in 'file'"},
      {"dir=srv file=A size=9223372036854775808 mtime=2024-01-02T03:04:05Z version= product=P",
       "bad or too large size"},
      {"dir=srv file=A size=-1 mtime=2024-01-02T03:04:05Z version= product=P",
       "bad or too large size"},
      {good + " colour=red", "unknown field 'colour'"},
      {good + " size=2", "field 'size' twice"},
      {good + " mode=0755", "mode, owner and group go together"},
      {good + " mode=17777 owner=0 group=0", "bad mode"},
      {good + " owner=4294967296 mode=0 group=0", "bad owner"},
      {"dir=srv file=A size=1 version= product=P", "no 'mtime' field"},
      {"dir=srv file=A size=1 mtime=2024-01-02T03:04:05 version= product=P", "bad time"},
      {"dir=srv file=A/ size=1 mtime=2024-01-02T03:04:05Z version= product=P",
       "'file' must not begin or end with '/'"},
      {"dir=srv file=A size=1 mtime=2024-01-02T03:04:05Z version=1.234 product=P",
       "'version' too long"},
      {good + " garbage", "a field without '='"},
  };
  std::string text = std::string(kPathListMarker) + "\n# a comment\n\n" + good + "\n";
  std::string expected_err;
  int line = 4;
  for (const auto& c : cases) {
    text += c.line + "\n";
    expected_err += "LIST.QLN line " + std::to_string(++line) + ": " + c.why + "; entry left out\n";
  }
  // A good line after the malformed ones shows that reading goes on. Its CR must not end up in the
  // product, which is compared with "P" below.
  text += good + "\r\n";
  std::string said;
  ReadPathListText(text, "LIST.QLN", store, said);
  EXPECT_EQ(said, expected_err);
  int entries = 0;
  for (const ReferenceEntry* e = store.references.first; e != nullptr; e = e->next, ++entries) {
    ASSERT_NE(e->listed, nullptr);
    EXPECT_EQ(e->name, "A.EXE");
    EXPECT_EQ(e->listed->path, "srv/A.EXE");
    EXPECT_EQ(e->day, 2);
    EXPECT_EQ(e->month, 1);
    // The month counts from 1 and the year from 1900, so 2024 is 124.
    EXPECT_EQ(e->year, 124);
    // The empty version is held as four blanks, whereas the product is not padded.
    EXPECT_STREQ(e->version, "    ");
    EXPECT_STREQ(e->product, "P");
  }
  // These are the good lines first and last; the 15 malformed ones between them must leave
  // nothing.
  EXPECT_EQ(entries, 2);

  // The list's name is shown by the display rule: no escape reaches the
  // terminal.
  said.clear();
  ReadPathListText(text, "B\x1b[31mX.QLN", store, said);
  // With position 0, rfind finds the text only at the very start. ESC turns into '?', and the rest
  // of the sequence stays as plain text.
  EXPECT_EQ(said.rfind("B?[31mX.QLN line 5: sha256 not 64 hex digits; entry left out\n", 0), 0u)
      << said;
}

TEST_F(PathListTest, LinesOfAnyLengthInAnyPieces) {
  // With its digit each file name has 100001 bytes, so a line cannot be assumed to fit a small
  // buffer. The digit at the end shows up a line that was cut or joined wrongly.
  const std::string name(100000, 'n');
  std::string text = std::string(kPathListMarker) + "\r\n";
  for (int k = 0; k < 3; ++k) {
    text += "dir=/srv file=" + name + std::to_string(k) +
            " size=1 mtime=2024-01-02T03:04:05Z version=1.0 product=P\r\n";
  }
  MemoryFile file(text);
  std::string said;
  ReadPathList(file, "LONG.QLN", store, said);
  int k = 0;
  for (const ReferenceEntry* e = store.references.first; e != nullptr; e = e->next, ++k) {
    EXPECT_EQ(e->listed->path, "/srv/" + name + std::to_string(k));
  }
  // An empty store would pass the loop unchecked, so the count is needed too.
  EXPECT_EQ(k, 3);
}

// The marker must fill the first line from its first byte up to the line end or the end of the
// text; a digit after it or a blank before it makes the text no path list.
TEST(PathListFormatTest, TheMarkerAloneTellsTheFormat) {
  EXPECT_TRUE(IsPathList(std::string(kPathListMarker) + "\n"));
  EXPECT_TRUE(IsPathList(std::string(kPathListMarker) + "\r\n"));
  EXPECT_TRUE(IsPathList(kPathListMarker));
  EXPECT_FALSE(IsPathList(std::string(kPathListMarker) + "0\n"));
  EXPECT_FALSE(IsPathList("Reference list BASE taken 23.12.26 by Quillan 3.00\n"));
  EXPECT_FALSE(IsPathList(" # quillan reference list 2\n"));
}

// Runs of either separator become one '/' and a trailing one is dropped, yet "/" with "TOOL.EXE"
// gives "/TOOL.EXE". Without a third argument a backslash in the part below is a separator too.
TEST(PathListPathTest, OneNormalisation) {
  const struct {
    const char* line;
    const char* below;
    const char* path;
  } cases[] = {
      {"srv/app", "TOOL.EXE", "srv/app/TOOL.EXE"},
      {"srv\\app\\", "sub\\x/TOOL.EXE", "srv/app/sub/x/TOOL.EXE"},
      {"srv//app//", "sub/TOOL.EXE", "srv/app/sub/TOOL.EXE"},
      {"/", "TOOL.EXE", "/TOOL.EXE"},
      {"C:\\", "TOOL.EXE", "C:/TOOL.EXE"},
      {"\\\\server\\share", "A.EXE", "/server/share/A.EXE"},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchPath(c.line, c.below), c.path) << c.line;
}

TEST(PathListPathTest, AFoundFileKeepsItsLineApart) {
  Dir root;
  root.name = "srv\\app\\";  // "srv\app" as written; subtree expansion added the backslash
  Dir sub;
  sub.parent = &root;
  sub.name = "sub";
  Dir child;
  child.parent = &sub;
  child.name = "deeper";
  Dir plain;
  plain.name = "srv//tools/";
  for (const Dir* dir : {&root, &child, &plain}) {
    PathParts parts = PartsOf(*dir, "A B.EXE");
    // Splitting a path at its line and joining it again must give the path made straight from the
    // Dir, or a file found on disk would miss its own list entry.
    EXPECT_EQ(MatchPath(parts.line, parts.below), MatchPath(*dir, "A B.EXE")) << PathOf(*dir);
  }
  EXPECT_EQ(PartsOf(root, "A.EXE").line, "srv/app");
  EXPECT_EQ(PartsOf(root, "A.EXE").below, "A.EXE");
  // The folders between the line and the file go into below, outermost first.
  EXPECT_EQ(PartsOf(child, "A.EXE").below, "sub/deeper/A.EXE");
  EXPECT_EQ(PartsOf(plain, "A.EXE").line, "srv/tools");
  // A backslash of a POSIX name stays part of the name.
  EXPECT_EQ(MatchPath(plain, "a\\b"), "srv/tools/a\\b");
}

// Folders found below a line keep every byte of their names: a POSIX
// folder "a\b" is not the folder "b" in "a", in the paths a list writes and
// in those it matches, from version 3 on; a list of version 2 is read as it
// always was.
TEST(PathListPathTest, ABackslashInAFolderNameIsNoSeparator) {
  // Two chains that would spell alike if a backslash in a folder name were a separator: one folder
  // a\b, and b inside a.
  Dir root;
  root.name = "srv\\";
  Dir backslash;
  backslash.parent = &root;
  backslash.name = "a\\b";
  Dir a;
  a.parent = &root;
  a.name = "a";
  Dir b;
  b.parent = &a;
  b.name = "b";
  EXPECT_EQ(MatchPath(backslash, "F.EXE"), "srv/a\\b/F.EXE");
  EXPECT_EQ(MatchPath(b, "F.EXE"), "srv/a/b/F.EXE");
  EXPECT_EQ(PartsOf(backslash, "F.EXE").below, "a\\b/F.EXE");
  EXPECT_EQ(PartsOf(b, "F.EXE").below, "a/b/F.EXE");
  // The same text under both rules; only kBoth splits a\b into two folders.
  EXPECT_EQ(MatchPath("srv", "a\\b/F.EXE", ListSeparators::kSlashOnly), "srv/a\\b/F.EXE");
  EXPECT_EQ(MatchPath("srv", "a\\b/F.EXE", ListSeparators::kBoth), "srv/a/b/F.EXE");
  // The line's own text keeps the design's separators.
  EXPECT_EQ(MatchPath("srv\\app//", "x", ListSeparators::kSlashOnly), "srv/app/x");
  // A line's folder itself.
  EXPECT_EQ(MatchPath(root, kFolderItself), "srv");
  EXPECT_EQ(MatchPath("srv\\", ".", ListSeparators::kSlashOnly), "srv");
}

// The result 0 stands for no known version. The number must end the line, so 30 is not taken for
// 3.
TEST(PathListFormatTest, TheMarkerTellsTheVersion) {
  EXPECT_EQ(PathListVersion("# quillan reference list 2\n"), 2);
  EXPECT_EQ(PathListVersion("# quillan reference list 3\r\n"), 3);
  EXPECT_EQ(PathListVersion("# quillan reference list 3"), 3);
  EXPECT_EQ(PathListVersion("# quillan reference list 4\n"), 0);
  EXPECT_EQ(PathListVersion("# quillan reference list 30\n"), 0);
}

// Entries of every type come back from their lines; a line of version 3
// holds what its type has and nothing else.
TEST(PathListEntryTest, EveryTypeOfVersion3) {
  const std::string start = "dir=/srv file=x mtime=2024-01-02T03:04:05Z product=P ";
  const struct {
    std::string line;
    const char* why;  // null: the line is well-formed and comes back as it is
  } cases[] = {
      {"dir=/srv file=. type=folder mtime=2024-01-02T03:04:05Z product=P mode=0755 owner=0 "
       "group=0",
       nullptr},
      {"dir=/srv file=a\\\\b/l type=link mtime=2024-01-02T03:04:05Z product=P "
       "target=../x\\sy mode=0777 owner=0 group=0",
       nullptr},
      {"dir=/srv file=f type=fifo mtime=2024-01-02T03:04:05Z product=P", nullptr},
      {"dir=/srv file=s type=socket mtime=2024-01-02T03:04:05Z product=P", nullptr},
      {"dir=/srv file=c type=char mtime=2024-01-02T03:04:05Z product=P device=1,3", nullptr},
      {"dir=/srv file=b type=block mtime=2024-01-02T03:04:05Z product=P device=4294967295,0",
       nullptr},
      {"dir=/srv file=F size=1 mtime=2024-01-02T03:04:05Z version=1.0 product=P", nullptr},
      {start + "type=file size=1 version=", nullptr},  // a file may name its type
      {start + "type=pipe", "bad type"},
      {start + "type=folder size=0", "'size' only for files"},
      {start + "type=folder version=", "'version' only for files"},
      {start + "type=link", "no 'target' field"},
      {start + "type=folder target=y", "'target' only for links"},
      {start + "type=char", "no 'device' field"},
      {start + "type=char device=1", "bad device"},
      {start + "type=char device=1,4294967296", "bad device"},
      {start + "type=fifo device=1,2", "'device' only for devices"},
      {start + "type=link target=", "empty 'target'"},
      {"dir=/srv file=x type=folder product=P", "no 'mtime' field"},
      {start + "size=1", "no 'version' field"},
      {"dir=/srv file=x/ type=folder mtime=2024-01-02T03:04:05Z product=P",
       "'file' must not begin or end with '/'"},
  };
  for (const auto& c : cases) {
    PathListEntry entry;
    std::string why;
    bool read = ParseEntryLine(c.line, entry, why, 3);
    if (c.why == nullptr) {
      ASSERT_TRUE(read) << c.line << ": " << why;
      std::string back = EntryLine(entry, 3);
      // The line with type=file has its size after mtime and product, while EntryLine writes size
      // before both, so it cannot come back byte for byte.
      if (c.line.find("type=file") == std::string::npos) {
        EXPECT_EQ(back, c.line + "\n");
      }
      PathListEntry again;
      ASSERT_TRUE(ParseEntryLine(back.substr(0, back.size() - 1), again, why, 3)) << why;
      EXPECT_EQ(EntryLine(again, 3), back);
    } else {
      EXPECT_FALSE(read) << c.line;
      EXPECT_EQ(why, c.why) << c.line;
    }
  }
  // Version 2 knows none of the new fields, and a backslash ends no name.
  PathListEntry entry;
  std::string why;
  EXPECT_FALSE(ParseEntryLine(start + "type=folder", entry, why, 2));
  EXPECT_EQ(why, "unknown field 'type'");
  EXPECT_TRUE(
      ParseEntryLine("dir=s file=a\\\\ size=1 mtime=2024-01-02T03:04:05Z version= "
                     "product=P",
                     entry, why, 3))
      << why;
  EXPECT_EQ(entry.below, "a\\");
  EXPECT_FALSE(
      ParseEntryLine("dir=s file=a\\\\ size=1 mtime=2024-01-02T03:04:05Z version= "
                     "product=P",
                     entry, why, 2));
}

// The reader takes the version from the marker: the same line is read by
// the rules of its list.
TEST_F(PathListTest, TheMarkerSaysHowTheLinesAreRead) {
  const std::string line =
      "dir=srv file=a\\\\b/F size=1 mtime=2024-01-02T03:04:05Z version= product=P\n";
  std::string said;
  ReadPathListText(std::string(kPathListMarker3) + "\n" + line +
                       "dir=srv file=l type=link mtime=2024-01-02T03:04:05Z product=P target=F\n",
                   "NEW.QLN", store, said);
  ReadPathListText(std::string(kPathListMarker) + "\n" + line +
                       "dir=srv file=l type=link mtime=2024-01-02T03:04:05Z product=P target=F\n",
                   "OLD.QLN", store, said);
  // The messages of both reads gather in said, so this also shows that NEW.QLN gave none.
  EXPECT_EQ(said, "OLD.QLN line 3: unknown field 'type'; entry left out\n");
  std::vector<std::string> paths;
  std::vector<EntryType> types;
  for (const ReferenceEntry* e = store.references.first; e != nullptr; e = e->next) {
    paths.push_back(e->listed->path);
    types.push_back(e->listed->type);
  }
  // Entries stand in the order read: two from the list of version 3, then the one from version 2,
  // whose link line was left out.
  EXPECT_EQ(paths, (std::vector<std::string>{"srv/a\\b/F", "srv/l", "srv/a/b/F"}));
  EXPECT_EQ(types, (std::vector<EntryType>{EntryType::kFile, EntryType::kLink, EntryType::kFile}));
  EXPECT_EQ(store.references.first->next->listed->target, "F");
}

}  // namespace
