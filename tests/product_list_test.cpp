#include "inputs/product_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "helpers.h"
#include "text_files.h"

namespace {

const char kHeading[] = "Reference list\nname size date version tag\n";

class ReferenceTest : public StateTest {
 protected:
  std::vector<const ReferenceEntry*> Entries() {
    std::vector<const ReferenceEntry*> entries;
    for (const ReferenceEntry* a = store.references.first; a != nullptr; a = a->next) {
      entries.push_back(a);
    }
    return entries;
  }

  // Reads `text` as a product file named P.QLN; returns what its reader said.
  std::string Read(const std::string& text) {
    std::string said;
    ReadProductText(text, "P.QLN", store, said);
    return said;
  }
};

struct EntryCase {
  const char* line;
  const char* name;
  long size;
  int day, month, year;
  const char* version;
  const char* product;
  bool diagnostic;
};

TEST_F(ReferenceTest, EntryLines) {
  const EntryCase cases[] = {
      {"TOOL.EXE 840 5, 9,94 1.20 BASE\n", "TOOL.EXE", 840, 5, 9, 94, "1.20", "BASE", false},
      {"TOOL.EXE 840 5, 9,94 ? BASE\n", "TOOL.EXE", 840, 5, 9, 94, "    ", "BASE", false},
      {"TOOL.EXE 840 5, 9,94 1.2\n", "TOOL.EXE", 840, 5, 9, 94, "1.2 ", "", false},
      {"TOOL.EXE 840\n", "TOOL.EXE", 840, 0, 0, 0, "    ", "", true},
      {"             \n", "", 0, 0, 0, 0, "    ", "", true},
      // White space before every field (tabs too), a sign counts in the width.
      {"\tA.DLL\t +840\t05,\t09, 94\t1.0\tX\r\n", "A.DLL", 840, 5, 9, 94, "1.0 ", "X", false},
      // Widths: the rest of a long word is the next field.
      {"TOOL.EXE 840 5, 9,94 1.20beta BASE\n", "TOOL.EXE", 840, 5, 9, 94, "1.20", "beta", false},
      {"TOOL.EXE 840 5, 9,94 1.20 LONGPRODUCT\n", "TOOL.EXE", 840, 5, 9, 94, "1.20", "LONGPROD",
       false},
      {"VERYLONGNAME.EXE 840 5, 9,94 1.20 B\n", "VERYLONGNAME", 0, 0, 0, 0, "    ", "", true},
      {"TOOL.EXE 12345678 5, 9,94 1.20 B\n", "TOOL.EXE", 1234567, 8, 0, 0, "    ", "", true},
      {"TOOL.EXE 840 123, 9,94 1.20 B\n", "TOOL.EXE", 840, 12, 0, 0, "    ", "", true},
      // The commas must follow the digits directly.
      {"TOOL.EXE 840 5 , 9,94 1.20 B\n", "TOOL.EXE", 840, 5, 0, 0, "    ", "", true},
      {"TOOL.EXE 840 5, 9 ,94 1.20 B\n", "TOOL.EXE", 840, 5, 9, 0, "    ", "", true},
      {"TOOL.EXE 84O 5, 9,94 1.20 B\n", "TOOL.EXE", 84, 0, 0, 0, "    ", "", true},
      {"TOOL.EXE - 5, 9,94 1.20 B\n", "TOOL.EXE", 0, 0, 0, 0, "    ", "", true},
      // Years: 0-79 are 2000-2079, the others stay; two digits at most.
      {"TOOL.EXE 840 5, 9,05 1.20 B\n", "TOOL.EXE", 840, 5, 9, 105, "1.20", "B", false},
      {"TOOL.EXE 840 5, 9,00 1.20 B\n", "TOOL.EXE", 840, 5, 9, 100, "1.20", "B", false},
      {"TOOL.EXE 840 5, 9,79 1.20 B\n", "TOOL.EXE", 840, 5, 9, 179, "1.20", "B", false},
      {"TOOL.EXE 840 5, 9,80 1.20 B\n", "TOOL.EXE", 840, 5, 9, 80, "1.20", "B", false},
      {"TOOL.EXE 840 5, 9,99 1.20 B\n", "TOOL.EXE", 840, 5, 9, 99, "1.20", "B", false},
      {"TOOL.EXE 840 5, 9,-5 1.20 B\n", "TOOL.EXE", 840, 5, 9, -5, "1.20", "B", false},
      {"TOOL.EXE 840 5, 9,105 1.20 BASE\n", "TOOL.EXE", 840, 5, 9, 110, "5   ", "1.20", false},
      {"TOOL.EXE 840 5, 9,\n", "TOOL.EXE", 840, 5, 9, 0, "    ", "", true},
  };
  for (const EntryCase& c : cases) {
    Reset();
    std::string err = Read(std::string(kHeading) + c.line);
    std::vector<const ReferenceEntry*> entries = Entries();
    ASSERT_EQ(entries.size(), 1u) << c.line;
    const ReferenceEntry& a = *entries[0];
    EXPECT_EQ(a.name, c.name) << c.line;
    EXPECT_EQ(a.size, c.size) << c.line;
    EXPECT_EQ(a.day, c.day) << c.line;
    EXPECT_EQ(a.month, c.month) << c.line;
    EXPECT_EQ(a.year, c.year) << c.line;
    EXPECT_STREQ(a.version, c.version) << c.line;
    EXPECT_STREQ(a.product, c.product) << c.line;
    EXPECT_EQ(err, c.diagnostic ? "not ok: " + std::string(c.name) + " in file P.QLN\n" : "")
        << c.line;
  }
}

// The diagnostic shows the entry's name and the list's path as names are
// shown: controls of 7-bit ASCII and C1 controls of UTF-8 as '?'.
TEST_F(ReferenceTest, DiagnosticShowsNamesWithoutControls) {
  std::string said;
  ReadProductText(std::string(kHeading) + "T\x1b[2J.EXE 840\n" +
                      "U\xc2\x9b"
                      "2J\x9b 840\n",
                  "P\x1b\xc2\x85.QLN", store, said);
  EXPECT_EQ(said,
            "not ok: T?[2J.EXE in file P??.QLN\n"
            "not ok: U?2J\x9b in file P??.QLN\n");
  std::vector<const ReferenceEntry*> entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->name, "T\x1b[2J.EXE");  // kept as it stands
  EXPECT_EQ(entries[1]->name,
            "U\xc2\x9b"
            "2J\x9b");
}

// A list that looks like a path list an editor spoilt is read as the
// design's list, as it always was, and one line names it and what was seen.
TEST_F(ReferenceTest, AlmostAPathListIsReadAsTheDesignsAndSaidSo) {
  const std::string entry =
      "dir=/srv file=TOOL.EXE size=5 mtime=2020-01-01T00:00:00Z version= "
      "product=BASE\nTOOL.EXE 5 1, 1,20 1.00 BASE\n";
  struct Case {
    std::string start;
    const char* said;  // null: a path list, or the design's list said nothing of
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF# quillan reference list 2\n",
       "P??.QLN begins with a byte-order mark: read as a list of the design's format\n"},
      {"# quillan reference list 2\r",
       "P??.QLN ends its lines with a CR alone: read as a list of the design's format\n"},
      {"# quillan reference list 2 \n",
       "P??.QLN has a blank after its marker: read as a list of the design's format\n"},
      {"# quillan reference list 2\t\n",
       "P??.QLN has a blank after its marker: read as a list of the design's format\n"},
      {"# quillan reference list 2\r\n", nullptr},
      {"# quillan reference list\n", nullptr},
  };
  for (const Case& c : cases) {
    RecordStore fresh;
    std::string said;
    ReadProductText(c.start + entry, "P\x1b\x7f.QLN", fresh, said);
    if (c.said != nullptr) {
      EXPECT_EQ(said, c.said) << c.start;  // the name's controls shown as '?'
    } else {
      EXPECT_EQ(said.find("design's format"), std::string::npos) << c.start << said;
    }
  }
}

// The entry scan reads exactly what sscanf reads with the line format, on
// lines of random words, numbers, signs, commas and white space.
TEST_F(ReferenceTest, EntriesAreScannedAsSscanfScansThem) {
  std::mt19937 random(11);
  const char pieces[] = "0123456789+-,, \t\v\f?.ABCxyz";
  std::vector<std::string> lines;
  std::string file = "h1\nh2\n";
  for (int round = 0; round < 300000; ++round) {
    std::size_t length = 11 + random() % 50;
    std::string line;
    while (line.size() < length) {
      // Runs of one kind of character make numbers and words likelier.
      char c = pieces[random() % (sizeof pieces - 1)];
      line.append(1 + random() % 4, c);
    }
    lines.push_back(line);
    file += line + "\n";
  }
  std::string err = Read(file);
  std::string expected_err;
  const ReferenceEntry* a = store.references.first;
  for (const std::string& line : lines) {
    ASSERT_NE(a, nullptr) << line;
    char name[13] = "", version[5] = "", product[9] = "";
    long size = 0;
    int day = 0, month = 0, year = 0;
    int n = std::sscanf(line.c_str(), "%12s %7ld %2d,%2d,%2d %4s %8s", name, &size, &day, &month,
                        &year, version, product);
    if (n < 0) n = 0;
    std::string expected_version = n >= 6 ? version : "";
    if (expected_version == "?") expected_version.clear();
    expected_version.resize(4, ' ');
    int expected_year = n >= 5 ? (year >= 0 && year <= 79 ? year + 100 : year) : 0;
    ASSERT_EQ(a->name, n >= 1 ? name : "") << line;
    ASSERT_EQ(a->size, n >= 2 ? size : 0) << line;
    ASSERT_EQ(a->day, n >= 3 ? day : 0) << line;
    ASSERT_EQ(a->month, n >= 4 ? month : 0) << line;
    ASSERT_EQ(a->year, expected_year) << line;
    ASSERT_EQ(std::string(a->version), expected_version) << line;
    ASSERT_EQ(std::string(a->product), n >= 7 ? product : "") << line;
    if (n < 6) expected_err += std::string("not ok: ") + (n >= 1 ? name : "") + " in file P.QLN\n";
    a = a->next;
  }
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(err, expected_err);
}

TEST_F(ReferenceTest, LinesOfTenCharactersOrFewerAreNoEntries) {
  struct {
    const char* line;
    bool entry;
  } cases[] = {
      {"A.EXE 840\n", false},  // 9 characters and the line end
      {"A.EXE 8400\n", true},  // 10 and the line end
      {"A.EXE 8400", false},   // a last line without a line end
      {"A.EXE 84000", true},    {"\n", false},
      {"A.EXE 8400\r\n", true},  // the CR before the LF is dropped, 11 remain
  };
  for (const auto& c : cases) {
    Reset();
    Read(std::string(kHeading) + c.line);
    EXPECT_EQ(store.references.first != nullptr, c.entry) << c.line;
  }
}

TEST_F(ReferenceTest, TheTwoHeadingLinesAreSkippedWhateverTheyHold) {
  std::string err = Read("TOOL.EXE 840 5, 9,94 1.20 BASE\nTOOL.EXE 840 5, 9,94 1.20 BASE\n");
  EXPECT_EQ(store.references.first, nullptr);
  EXPECT_EQ(err, "");
  Read("");
  EXPECT_EQ(store.references.first, nullptr);
}

TEST_F(ReferenceTest, AnOverlongFirstHeadingUsesUpBothSkippedReads) {
  std::string text = std::string(300, 'x') + "\nSECOND.HDG 1 1,1,94 1.00 H\n";
  std::string err = Read(text);
  std::vector<const ReferenceEntry*> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->name, "SECOND.HDG");
  EXPECT_EQ(err, "");
}

TEST_F(ReferenceTest, OverlongEntryLineIsReadInPieces) {
  // 254 characters make one piece; the rest is judged as a line of its own.
  std::string first = "A.EXE 1 1,1,94 1.00 T" + std::string(233, ' ');
  ASSERT_EQ(first.size(), 254u);
  Read(std::string(kHeading) + first + "B.EXE 2 2,2,94 2.00 U\n");
  std::vector<const ReferenceEntry*> entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->name, "A.EXE");
  EXPECT_EQ(entries[1]->name, "B.EXE");
  EXPECT_STREQ(entries[1]->product, "U");
}

TEST_F(ReferenceTest, FilesFeedOneListInCallOrderWithDuplicatesKept) {
  Read(std::string(kHeading) + "B.EXE 1 1,1,94 1.00 ONE\nA.EXE 1 1,1,94 1.00 ONE\n");
  Read(std::string(kHeading) + "B.EXE 1 1,1,94 1.00 TWO\n");
  std::vector<std::string> got;
  for (const ReferenceEntry* a : Entries()) got.push_back(a->name + "/" + a->product);
  EXPECT_EQ(got, (std::vector<std::string>{"B.EXE/ONE", "A.EXE/ONE", "B.EXE/TWO"}));
  EXPECT_EQ(store.references.last, Entries().back());
}

TEST_F(ReferenceTest, ReadProductFileOpensThroughTheHost) {
  TempDir dir;
  dir.Write("BASE.QLN", std::string(kHeading) + "TOOL.EXE 840 5, 9,94 1.20 BASE\n");
  CurrentDir here(dir.path());
  std::string said, error;
  EXPECT_FALSE(ReadProductFile(RealHost(), "MISSING.QLN", store, said, error));
  EXPECT_EQ(store.references.first, nullptr);
  EXPECT_TRUE(ReadProductFile(RealHost(), "BASE.QLN", store, said, error));
  EXPECT_EQ(error, "");
  ASSERT_NE(store.references.first, nullptr);
  EXPECT_EQ(store.references.first->name, "TOOL.EXE");
}

}  // namespace
