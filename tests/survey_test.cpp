#include <gtest/gtest.h>

#include "survey/entry.h"
#include "survey_probe.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basics/text.h"
#include "helpers.h"
#include "host/digest.h"
#include "inputs/text_lines.h"
#include "records/sorting.h"
#include "text_files.h"

namespace {

class SurveyTest : public StateTest {};

constexpr std::size_t kChunk = 32768;
// How far a full chunk without empty candidates moves on: its length less
// the margin of 69 bytes.
constexpr std::size_t kStep = kChunk - 69;
// The most the survey reads at once: the chunks are taken from such reads,
// and the first chunk that does not fit in the first read is chunk 8.
constexpr std::size_t kRead = 8 * kChunk;
constexpr std::size_t kSecondRead = 8 * kStep;

// `total` filler bytes (no 'V', no NUL) with each text placed at its offset.
std::string Placed(std::size_t total, const std::vector<std::pair<std::size_t, std::string>>& at) {
  std::string bytes(total, 'x');
  for (const auto& [offset, text] : at) bytes.replace(offset, text.size(), text);
  return bytes;
}

std::string Filler(std::size_t n) { return std::string(n, 'x'); }

// The SHA-256 of `bytes` in lowercase hex, taken in one piece.
std::string Sha256Of(std::string_view bytes) {
  Sha256 sha;
  sha.Add(bytes.data(), bytes.size());
  uint8_t digest[kDigestSize];
  if (!sha.Finish(digest)) return "no digest";
  std::string hex;
  for (uint8_t byte : digest) {
    hex += "0123456789abcdef"[byte >> 4];
    hex += "0123456789abcdef"[byte & 15];
  }
  return hex;
}

// A word "Version" followed by a NUL: a candidate that gives no value.
const std::string kEmptyWord("Version\0", 8);

struct VersionCase {
  const char* what;
  std::string bytes;
  const char* version;
  int64_t listed_size = -1;  // the size the directory listed, if not the real one
};

std::vector<VersionCase> VersionCases() {
  const std::string v15 = "Version 1.5 ";
  const std::size_t big = 3 * kChunk;
  const std::size_t huge = 3 * kRead;
  return {
      {"marker", "VeRsIoN=3.00", "3.00"},
      {"V and blank skipped", "VeRsIoN=V 2.1)", "2.1 "},
      {"NUL behind the value", std::string("VeRsIoN=1.2\0xyz", 15), "1.2 "},
      {"anchor is the digit before the point", "VERSION 10.25" + Filler(70), "0.25"},
      {"fourth a letter", "VeRsIoN=3.0a", "3.0a"},
      {"fourth a digit", "VeRsIoN=3.05", "3.05"},
      {"fourth a blank", "VeRsIoN=3.0 x", "3.0 "},
      {"fourth punctuation", "VeRsIoN=3.0-", "3.0 "},
      {"fourth a control character", "VeRsIoN=3.0\t", "3.0 "},
      {"fourth above 127", "VeRsIoN=3.0\x80", "3.0 "},
      {"empty file", "", "    "},
      {"no version", Filler(5000), "    "},
      {"phase 1 wins over an earlier word",
       Placed(40000, {{0, "Version 1.0 "}, {40000 - 20, "VeRsIoN=3.00"}}), "3.00"},
      {"marker ends the file", Filler(100) + "VeRsIoN=", "    "},
      {"marker ends the file, word earlier", "Version 2.0 " + Filler(100) + "VeRsIoN=", "2.0 "},
      {"marker value ends the file", Filler(100) + "VeRsIoN=1.2", "1.2 "},
      {"marker only in the first chunk", Placed(big, {{10, "VeRsIoN=3.00"}}), "3.00"},
      {"lower case word", "version 2.0" + Filler(100), "    "},
      {"every letter of the word counts", "Versiox 1.5" + Filler(70), "    "},
      {"word with a colon and a line end", "Version: 2.5\n" + Filler(100), "2.5 "},
      {"first marker is final, later one found by the word",
       std::string("VeRsIoN=\0", 9) + Filler(20) + "VeRsIoN=3.00" + Filler(80), "3.00"},
      {"first marker is final, later one too close to the end",
       std::string("VeRsIoN=\0", 9) + Filler(20) + "VeRsIoN=3.00" + Filler(20), "    "},
      // The bytes behind the V of the word: v15 has 11, the filler the rest.
      {"word with 69 bytes behind it", Filler(10) + v15 + Filler(58), "1.5 "},
      {"word with 68 bytes behind it", Filler(10) + v15 + Filler(57), "    "},
      {"after an empty word 69 are too few", kEmptyWord + Filler(10) + v15 + Filler(58), "    "},
      {"after an empty word 70 are enough", kEmptyWord + Filler(10) + v15 + Filler(59), "1.5 "},
      {"after two empty words 70 are too few",
       kEmptyWord + kEmptyWord + Filler(10) + v15 + Filler(59), "    "},
      {"after two empty words 71 are enough",
       kEmptyWord + kEmptyWord + Filler(10) + v15 + Filler(60), "1.5 "},
      // Chunk boundaries: no position but the margin at the very end of the
      // file is left unexamined.
      {"word at 32699 - 1", Placed(big, {{kStep - 1, v15}}), "1.5 "},
      {"word at 32699", Placed(big, {{kStep, v15}}), "1.5 "},
      {"word at 32699 + 1", Placed(big, {{kStep + 1, v15}}), "1.5 "},
      {"word at 2 x 32699 - 1", Placed(big, {{2 * kStep - 1, v15}}), "1.5 "},
      {"word at 2 x 32699", Placed(big, {{2 * kStep, v15}}), "1.5 "},
      {"word at 2 x 32699 + 1", Placed(big, {{2 * kStep + 1, v15}}), "1.5 "},
      {"empty word moves the next chunk's start back",
       Placed(big, {{0, kEmptyWord}, {kStep - 1, v15}}), "1.5 "},
      {"word with 69 bytes behind it at the end of a long file", Placed(big, {{big - 70, v15}}),
       "1.5 "},
      {"word with 68 bytes behind it at the end of a long file", Placed(big, {{big - 69, v15}}),
       "    "},
      // Chunks taken from the reads of a large file are the bytes a read of
      // each chunk alone would give.
      {"word across the end of the first read", Placed(huge, {{kRead - 6, v15}}), "1.5 "},
      {"word where the second read starts", Placed(huge, {{kSecondRead, v15}}), "1.5 "},
      {"word just before the second read starts", Placed(huge, {{kSecondRead - 1, v15}}), "1.5 "},
      {"word across the end of the second read", Placed(huge, {{kSecondRead + kRead - 6, v15}}),
       "1.5 "},
      {"word with 69 bytes behind it at the end of a huge file", Placed(huge, {{huge - 70, v15}}),
       "1.5 "},
      {"word with 68 bytes behind it at the end of a huge file", Placed(huge, {{huge - 69, v15}}),
       "    "},
      // The directory entry and the file disagree: only the bytes read from
      // the listed size on count.
      {"file shrank since it was listed", Filler(100) + "VeRsIoN=2.00" + Filler(100), "2.00",
       40000},
      {"file shrank, marker at its end", Filler(500) + "VeRsIoN=1.2", "1.2 ", 1000},
      {"file shrank, no version", Filler(5000), "    ", 100000},
      {"file grew since it was listed", Filler(200) + "VeRsIoN=2.00" + Filler(100), "    ", 100},
      // The end of the file, not of a read, ends the last chunk.
      {"file shrank beyond the first read, 69 bytes behind the word",
       Placed(300000, {{300000 - 70, v15}}), "1.5 ", 600000},
      {"file shrank beyond the first read, 68 bytes behind the word",
       Placed(300000, {{300000 - 69, v15}}), "    ", 600000},
      {"file grew beyond the first read, 69 bytes listed behind the word",
       Placed(600000, {{300000 - 70, v15}}), "1.5 ", 300000},
      {"file grew beyond the first read, 68 bytes listed behind the word",
       Placed(600000, {{300000 - 69, v15}}), "    ", 300000},
      // A read of the whole file for its digest: the marker's last 32768
      // bytes begin in the read before the last.
      {"marker where the last read of the whole file starts",
       Placed(2 * kRead + 100, {{2 * kRead - 4, "VeRsIoN=3.00"}}), "3.00"},
      {"marker in the read before the last",
       Placed(2 * kRead + 100, {{2 * kRead - 30000, "VeRsIoN=3.00"}}), "3.00"},
  };
}

// With the digest asked for, the version comes from the same one read of
// the whole file as the digest: the same version, and the digest of the
// bytes listed (none for a file that ends before its listed size).
TEST_F(SurveyTest, GetVersionCases) {
  TempDir dir;
  for (const VersionCase& c : VersionCases()) {
    dir.Write("F.BIN", c.bytes);
    int64_t size = c.listed_size >= 0 ? c.listed_size : static_cast<int64_t>(c.bytes.size());
    char version[5] = "????";
    ASSERT_TRUE(GetVersion(RealHost(), dir / "F.BIN", size, version)) << c.what;
    EXPECT_STREQ(version, c.version) << c.what;
    std::string digest;
    std::memset(version, '?', 4);
    ASSERT_TRUE(GetVersionAndDigest(RealHost(), dir / "F.BIN", size, version, digest)) << c.what;
    EXPECT_STREQ(version, c.version) << c.what << ", with a digest";
    bool whole = size <= static_cast<int64_t>(c.bytes.size());
    EXPECT_EQ(
        digest,
        whole ? Sha256Of(std::string_view(c.bytes).substr(0, static_cast<std::size_t>(size))) : "")
        << c.what;
  }
}

// Words and markers on every side of where the whole read's pieces meet
// and where the word search's chunks do: the version of the one read is
// the version of the search's own reads, and every byte is read once.
TEST_F(SurveyTest, OneReadForDigestAndVersionFindsTheSameVersion) {
  const std::string v15 = "Version 1.5 ";
  const std::string marker = "VeRsIoN=2.70 ";
  const std::size_t size = 4 * kRead + 1000;
  std::string bytes;
  ScriptedHost host;
  host.real_host = false;
  host.file_of = [&](const std::string&) -> std::unique_ptr<BinaryFile> {
    return std::make_unique<MemoryFile>(bytes);
  };
  std::vector<std::size_t> places;
  for (std::size_t k = 1; k <= 4; ++k) {
    for (std::size_t edge : {k * kRead, k * kStep, 8 * k * kStep}) {
      for (std::size_t d = 0; d < 160; d += 9) places.push_back(edge - 80 + d);
    }
  }
  for (std::size_t k = 0; k < 40; ++k) places.push_back(size - kChunk - 20 + k * 840);
  for (std::size_t place : places) {
    for (const std::string* text : {&v15, &marker}) {
      if (place + text->size() > size) continue;
      bytes = Placed(size, {{place, *text}, {place > 500 ? place - 500 : 0, kEmptyWord}});
      char searched[5], streamed[5];
      ASSERT_TRUE(GetVersion(host, "F.BIN", static_cast<int64_t>(size), searched));
      std::string digest;
      host.reads = 0;
      host.bytes_read = 0;
      ASSERT_TRUE(GetVersionAndDigest(host, "F.BIN", static_cast<int64_t>(size), streamed, digest));
      EXPECT_STREQ(streamed, searched) << *text << " at " << place;
      EXPECT_EQ(host.bytes_read, static_cast<int64_t>(size)) << place;
      EXPECT_EQ(host.reads, static_cast<long>((size + kRead - 1) / kRead)) << place;
    }
  }
  EXPECT_EQ(Sha256Of(bytes), [&] {
    char version[5];
    std::string digest;
    GetVersionAndDigest(host, "F.BIN", static_cast<int64_t>(size), version, digest);
    return digest;
  }());
}

// A file no larger than a chunk is read once for both searches; a larger
// one without a version has its last 32768 bytes read for the marker and
// then each byte about once, in reads of 128 KB and more.
TEST_F(SurveyTest, FilesAreReadOnceInLargePieces) {
  struct ReadCase {
    std::size_t size;
    long max_reads;
  };
  const ReadCase cases[] = {{0, 0}, {5000, 1}, {kChunk, 1}, {kChunk + 1, 2}, {1000000, 9}};
  TempDir dir;
  for (const ReadCase& c : cases) {
    dir.Write("F.BIN", Filler(c.size));
    ScriptedHost host;
    char version[5];
    ASSERT_TRUE(GetVersion(host, dir / "F.BIN", static_cast<int64_t>(c.size), version));
    EXPECT_STREQ(version, "    ");
    EXPECT_LE(host.reads, c.max_reads) << c.size << " bytes";
    int64_t size = static_cast<int64_t>(c.size);
    int64_t once = size > static_cast<int64_t>(kChunk) ? size + static_cast<int64_t>(kChunk) : size;
    EXPECT_GE(host.bytes_read, once) << c.size << " bytes";
    EXPECT_LE(host.bytes_read, once + size / 100) << c.size << " bytes";
  }
}

// The content buffer is shared by all files: a value cut off by the end of
// one file's data is not completed by what an earlier, longer file left in
// the buffer.
TEST_F(SurveyTest, ValueCutOffByTheEndOfTheData) {
  TempDir dir;
  dir.Write("A.EXE", Filler(21) + "7777777");
  dir.Write("B.EXE", Filler(11) + "VeRsIoN=1.");
  char version[5];
  ASSERT_TRUE(GetVersion(RealHost(), dir / "A.EXE", 28, version));
  ASSERT_TRUE(GetVersion(RealHost(), dir / "B.EXE", 21, version));
  EXPECT_STREQ(version, "    ");
}

// A large file held in memory whose bytes outside its data stretches are
// zero, as in a sparse file; it tells its holes when asked to.
class SparseFile : public MemoryFile {
 public:
  SparseFile(const std::string& bytes, const std::vector<Extent>& data, bool tell_holes)
      : MemoryFile(bytes), data_(data), tell_holes_(tell_holes) {}

  Extent DataAt(int64_t offset, int64_t end) override {
    if (!tell_holes_) return {offset, end};
    for (const Extent& e : data_) {
      if (e.stop > offset && e.start < end) {
        return {std::max(e.start, offset), std::min(e.stop, end)};
      }
    }
    return {end, end};
  }

 private:
  const std::vector<BinaryFile::Extent>& data_;
  bool tell_holes_;
};

// Chunks wholly inside a hole are skipped, and the chunks read are exactly
// those a read of the whole file would search: the same result for words
// anywhere around the stretches of data, also at the very chunk edges.
TEST_F(SurveyTest, HolesAreSkippedWithTheSameResult) {
  const std::size_t kSize = 40 * kRead;  // about 10 MB
  const std::string v15 = "Version 1.5 ";
  std::vector<std::size_t> places = {kStep - 1,  5 * kStep - 1, 5 * kStep,    100 * kStep - 3,
                                     kSize - 70, kSize - 69,    7 * kRead + 1};
  for (std::size_t k = 200; k < 320; k += 7) places.push_back(k * kStep - 69 + k % 5);
  std::string bytes;
  std::vector<BinaryFile::Extent> data;
  bool tell_holes = true;
  ScriptedHost host;
  host.real_host = false;
  host.file_of = [&](const std::string&) -> std::unique_ptr<BinaryFile> {
    return std::make_unique<SparseFile>(bytes, data, tell_holes);
  };
  for (std::size_t place : places) {
    for (std::size_t around : {0u, 1u, 68u, 69u, 70u, 4000u, 40000u}) {
      bytes.assign(kSize, '\0');
      bytes.replace(place, v15.size(), v15);
      // A stretch of data around the word, and an empty word well before it
      // in a stretch of its own.
      int64_t start = static_cast<int64_t>(place > around ? place - around : 0);
      int64_t stop = std::min<int64_t>(static_cast<int64_t>(place + v15.size() + around),
                                       static_cast<int64_t>(kSize));
      data = {{0, 100}, {start, stop}};
      bytes.replace(10, kEmptyWord.size(), kEmptyWord);
      char told[5], read[5];
      tell_holes = true;
      host.bytes_read = 0;
      ASSERT_TRUE(GetVersion(host, "F.BIN", static_cast<int64_t>(kSize), told));
      int64_t read_with_holes = host.bytes_read;
      tell_holes = false;
      ASSERT_TRUE(GetVersion(host, "F.BIN", static_cast<int64_t>(kSize), read));
      EXPECT_STREQ(told, read) << "word at " << place << ", data " << around << " around it";
      EXPECT_LT(read_with_holes, static_cast<int64_t>(kSize / 4)) << place;
      // The one read for a digest reads only the data stretches, and finds
      // the same version and the digest of every byte.
      char streamed[5];
      std::string digest;
      tell_holes = true;
      host.bytes_read = 0;
      ASSERT_TRUE(
          GetVersionAndDigest(host, "F.BIN", static_cast<int64_t>(kSize), streamed, digest));
      EXPECT_STREQ(streamed, read) << "word at " << place << ", data " << around << ", digest";
      EXPECT_EQ(host.bytes_read, start > 100 ? 100 + (stop - start) : stop) << place;
      EXPECT_EQ(digest, Sha256Of(bytes)) << place;
    }
  }
  // No data at all past the marker search: nothing more is read.
  bytes.assign(kSize, '\0');
  data = {};
  tell_holes = true;
  host.bytes_read = 0;
  char version[5];
  ASSERT_TRUE(GetVersion(host, "F.BIN", static_cast<int64_t>(kSize), version));
  EXPECT_STREQ(version, "    ");
  EXPECT_EQ(host.bytes_read, static_cast<int64_t>(kChunk));
}

TEST_F(SurveyTest, GetVersionIsFalseForWhatCannotBeOpened) {
  TempDir dir;
  dir.MkDir("SUB.EXE");
  char version[5];
  EXPECT_FALSE(GetVersion(RealHost(), dir / "MISSING.EXE", 0, version));
  EXPECT_FALSE(GetVersion(RealHost(), dir / "SUB.EXE", 0, version));
}

TEST_F(SurveyTest, FileBeyondFourGiBWithMarkerInItsLastBytes) {
  TempDir dir;
  const int64_t size = (int64_t{1} << 32) + 12345;
  const std::string tail = "VeRsIoN=4.56 end";
  std::string path = dir / "BIG.EXE";
  dir.Write("BIG.EXE", "");
  bool made =
      ResizeFile(path, size) && WriteAt(path, size - static_cast<int64_t>(tail.size()), tail);
  if (!made) GTEST_SKIP() << "no sparse file of this size here";

  char version[5];
  ASSERT_TRUE(GetVersion(RealHost(), path, size, version));
  EXPECT_STREQ(version, "4.56");
  ScanDir(run, dir.path(), ".EXE");
  ASSERT_NE(store.found.first, nullptr);
  EXPECT_EQ(store.found.first->size, size);
  EXPECT_STREQ(store.found.first->version, "4.56");
}

std::vector<std::string> FoundNames(const RecordStore& store) {
  std::vector<std::string> names;
  for (const FoundFile* f = store.found.first; f != nullptr; f = f->next) names.push_back(f->name);
  std::sort(names.begin(), names.end());
  return names;
}

std::string NumberedName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%02d.EXE", i);
  return name;
}

// A dot after every 16th entry of find next, and one at the end of the
// directory/ending pair.
TEST_F(SurveyTest, DotAfterEvery16thEntryOfFindNext) {
  const std::pair<int, const char*> cases[] = {
      {0, "."}, {1, "."}, {16, "."}, {17, ".."}, {32, ".."}, {33, "..."},
  };
  for (const auto& [files, dots] : cases) {
    Reset();
    TempDir dir;
    for (int i = 0; i < files; ++i) dir.Write(NumberedName(i), "VeRsIoN=1.00");
    dir.Write("OTHER.TXT", "not listed");
    testing::internal::CaptureStderr();
    ScanDir(run, dir.path(), ".EXE");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), dots) << files << " files";
    EXPECT_EQ(FoundNames(store).size(), static_cast<std::size_t>(files));
  }
}

TEST_F(SurveyTest, RecordsNameSizeDateAndVersion) {
  TempDir dir;
  dir.Write("TOOL.EXE", "xxVeRsIoN=1.20xx", 1994, 9, 5);
  dir.Write("NEW.EXE", "nothing", 2003, 12, 31);
  ScanDir(run, dir.path(), ".EXE");
  SortFound(store, nullptr);
  ASSERT_EQ(FoundNames(store), (std::vector<std::string>{"NEW.EXE", "TOOL.EXE"}));
  const FoundFile& fresh = *store.found.first;
  EXPECT_EQ(fresh.size, 7);
  EXPECT_EQ(fresh.day(), 31);
  EXPECT_EQ(fresh.month(), 12);
  EXPECT_EQ(fresh.year(), 103);
  EXPECT_STREQ(fresh.version, "    ");
  const FoundFile& tool = *store.found.first->next;
  EXPECT_EQ(tool.size, 16);
  EXPECT_EQ(tool.day(), 5);
  EXPECT_EQ(tool.month(), 9);
  EXPECT_EQ(tool.year(), 94);
  EXPECT_STREQ(tool.version, "1.20");
}

TEST_F(SurveyTest, HiddenFileSurveyedSubdirectoryAndFifoNot) {
  TempDir dir;
  dir.Write("A.EXE", "a");
  dir.Write(".HIDDEN.EXE", "VeRsIoN=2.00");
  ASSERT_TRUE(MakeHidden(dir / ".HIDDEN.EXE"));
  dir.MkDir("SUB.EXE");
  ASSERT_TRUE(MakeFifo(dir / "PIPE.EXE") || !kPosixHost);
#ifndef _WIN32
  alarm(60);  // a FIFO opened for reading would block here
#endif
  ScanDir(run, dir.path(), ".EXE");
#ifndef _WIN32
  alarm(0);
#endif
  EXPECT_EQ(FoundNames(store), (std::vector<std::string>{".HIDDEN.EXE", "A.EXE"}));
}

TEST_F(SurveyTest, SameDirectoryTwiceRecordsEveryFileTwice) {
  TempDir dir;
  dir.Write("A.EXE", "a");
  dir.Write("B.EXE", "b");
  ScanDir(run, dir.path(), ".EXE");
  ScanDir(run, dir.path() + "\\", ".exe");
  EXPECT_EQ(FoundNames(store), (std::vector<std::string>{"A.EXE", "A.EXE", "B.EXE", "B.EXE"}));
}

TEST_F(SurveyTest, MissingDirectoryGivesNothing) {
  TempDir dir;
  testing::internal::CaptureStderr();
  ScanDir(run, dir / "MISSING", ".EXE");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ".");  // the pair's own dot
  EXPECT_EQ(store.found.first, nullptr);
}

TEST_F(SurveyTest, FolderAndPathsGetOneBackslash) {
  TempDir dir;
  dir.Write("A.EXE", "a");
  ScriptedHost host;
  Context scripted(host);
  ScanDir(scripted, dir.path(), ".EXE");
  ScanDir(scripted, dir.path() + "\\", ".EXE");
  std::string expected_folder = dir.path() + "\\";
  std::string expected_path = dir.path() + "\\A.EXE";
  EXPECT_EQ(host.folders, (std::vector<std::string>{expected_folder, expected_folder}));
  EXPECT_EQ(host.opened, (std::vector<std::string>{expected_path, expected_path}));
}

TEST_F(SurveyTest, FileGoneBeforeReadingIsLeftOutButCounted) {
  TempDir dir;
  for (int i = 0; i < 17; ++i) dir.Write(NumberedName(i), "x");
  dir.Write("KEPT.DLL", "x");
  ScriptedHost host;
  host.before_open = [](const std::string& path) {
    if (path.find(".EXE") != std::string::npos) {
      std::string host_path = path;
      std::replace(host_path.begin(), host_path.end(), '\\', '/');
      RemoveFile(host_path);
    }
  };
  Context scripted(host);
  testing::internal::CaptureStderr();
  ScanDir(scripted, dir.path(), ".EXE");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "..");  // the 17th entry's, the pair's
  EXPECT_EQ(scripted.store.found.first, nullptr);
  ScanDir(scripted, dir.path(), ".DLL");
  EXPECT_EQ(FoundNames(scripted.store), (std::vector<std::string>{"KEPT.DLL"}));
}

}  // namespace
