// Digests: SHA-256 and MD5 from the host's library, and the survey's reading
// of files in full only where a digest is asked for.
#include "host/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "basics/text.h"
#include "basics/wildcard.h"
#include "context.h"
#include "helpers.h"
#include "inputs/text_lines.h"
#include "survey/entry.h"
#include "survey_probe.h"
#include "text_files.h"

namespace {

std::string Hex(const uint8_t* digest, std::size_t size = kDigestSize) {
  std::string text;
  char two[3];
  for (std::size_t k = 0; k < size; ++k) {
    std::snprintf(two, sizeof two, "%02x", digest[k]);
    text += two;
  }
  return text;
}

// Feeds the bytes in runs of `piece`, which must be above zero or the loop would not advance.
// Empty input adds nothing and still finishes into a digest.
std::string DigestOf(const std::string& bytes, std::size_t piece) {
  Sha256 sha;
  EXPECT_TRUE(sha.Ready());
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    sha.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  uint8_t digest[kDigestSize];
  EXPECT_TRUE(sha.Finish(digest));
  return Hex(digest);
}

TEST(DigestTest, KnownDigestsInAnyPieces) {
  EXPECT_EQ(DigestOf("", 1), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(DigestOf("abc", 1), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string million(1000000, 'a');
  // SHA-256 works on blocks of 64 bytes. 65536 is a multiple of that and 999 is not, so its pieces
  // straddle blocks: 1001 full pieces, then a last one of a single byte.
  for (std::size_t piece : {1000000u, 65536u, 999u}) {
    EXPECT_EQ(DigestOf(million, piece),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  }
}

std::string Md5Of(const std::string& bytes, std::size_t piece) {
  Md5 md5;
  EXPECT_TRUE(md5.Ready());
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    md5.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  uint8_t digest[kMd5Size];
  EXPECT_TRUE(md5.Finish(digest));
  EXPECT_FALSE(md5.Finish(digest));  // a computation gives its digest once
  return Hex(digest, kMd5Size);
}

// The test suite of RFC 1321, a piece at a time and whole; then a million
// bytes in pieces that cross the algorithm's 64-byte blocks.
TEST(DigestTest, Md5KnownDigestsInAnyPieces) {
  struct Case {
    const char* text;
    const char* md5;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Md5Of(c.text, 1), c.md5) << c.text;
    EXPECT_EQ(Md5Of(c.text, 1000), c.md5) << c.text;
  }
  std::string million(1000000, 'a');
  for (std::size_t piece : {1000000u, 65536u, 999u}) {
    EXPECT_EQ(Md5Of(million, piece), "7707d6ae4e027c70eea2a935c2296f21");
  }
}

// A file that says it is longer than it is: its reads end early.
class ShortFile : public MemoryFile {
 public:
  explicit ShortFile(std::string_view bytes) : MemoryFile(bytes) {}
  FileInfo Info() override {
    FileInfo info = MemoryFile::Info();
    // Three bytes exist but 13 are reported, so a reader that goes by the size meets the end 10
    // bytes early.
    info.size += 10;
    return info;
  }
};

class DigestSurveyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.real_host = false;
    for (const char* name : {"A.EXE", "B.EXE", "SHORT.EXE"}) {
      ScriptedEntry entry;
      entry.name = name;
      host_.listings["srv\\"].push_back(entry);
    }
    host_.files["srv\\A.EXE"] = big_;
    host_.files["srv\\B.EXE"] = big_;
    host_.file_of = [this](const std::string& path) -> std::unique_ptr<BinaryFile> {
      if (path == "srv\\SHORT.EXE") return std::make_unique<ShortFile>(short_);
      return nullptr;
    };
    dir_.name = "srv";
  }

  // Surveys srv for .EXE, gathering `details`, in a new run; what went to
  // standard error.
  std::string Survey(const SurveyDetails& details = {}) {
    run_ = std::make_unique<Context>(host_);
    testing::internal::CaptureStderr();
    result_ = ScanDir(*run_, "srv", ".EXE", {}, details);
    std::string err = testing::internal::GetCapturedStderr();
    if (!err.empty() && err.back() == '.') err.pop_back();  // the pair's dot
    return err;
  }

  const FoundFile* Named(const std::string& name) {
    for (const FoundFile* f = run_->store.found.first; f != nullptr; f = f->next) {
      if (f->name == name) return f;
    }
    return nullptr;
  }

  std::optional<FileDetails> DetailsOf(const FoundFile* f) { return run_->store.DetailsOf(*f); }

  ScriptedHost host_;
  std::unique_ptr<Context> run_;
  SurveyResult result_;  // of the last survey
  Dir dir_;
  // A megabyte with its marker at the end: the version search reads only
  // its last 32 KB.
  std::string big_ = std::string(1 << 20, 'x') + "VeRsIoN=1.2" + std::string(20, '\0');
  std::string short_ = "abc";
};

TEST_F(DigestSurveyTest, OnlyTheFilesAskedForAreReadInFull) {
  Survey();
  const int64_t without = host_.bytes_read;
  EXPECT_LT(without, 200000);
  EXPECT_FALSE(DetailsOf(Named("A.EXE")).has_value());
  host_.bytes_read = 0;

  std::unordered_set<std::string> paths = {"srv/A.EXE"};
  SurveyDetails details;
  details.digest_paths = &paths;
  Survey(details);
  // A.EXE is read once in full, for its version and its digest alike: the
  // last 32 KB read without a digest are not read again.
  EXPECT_EQ(host_.bytes_read, without - 32768 + static_cast<int64_t>(big_.size()));
  const std::optional<FileDetails> a = DetailsOf(Named("A.EXE"));
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(a->has_digest);
  EXPECT_EQ(Hex(a->digest), DigestOf(big_, big_.size()));
  EXPECT_FALSE(DetailsOf(Named("B.EXE")).has_value());
}

// The survey's figures: the bytes the reads of the files brought, for their
// versions and their digests, and the bytes that went into the digests, a
// file's that was read short too.
TEST_F(DigestSurveyTest, CountsTheBytesReadAndDigested) {
  for (bool digests : {false, true}) {
    SCOPED_TRACE(digests ? "with digests" : "without");
    host_.bytes_read = 0;
    SurveyDetails details;
    details.all_digests = digests;
    Survey(details);
    EXPECT_EQ(result_.bytes_read, host_.bytes_read);
    EXPECT_EQ(result_.bytes_digested,
              digests ? static_cast<int64_t>(2 * big_.size() + short_.size()) : 0);
  }
  EXPECT_GT(result_.bytes_read, static_cast<int64_t>(2 * big_.size()));
}

TEST_F(DigestSurveyTest, AFileNotReadInFullHasNoDigestAndTheRunGoesOn) {
  SurveyDetails details;
  details.details = true;
  details.all_digests = true;
  EXPECT_EQ(Survey(details), "Could not read srv/SHORT.EXE in full: no digest\n");
  const std::optional<FileDetails> s = DetailsOf(Named("SHORT.EXE"));
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->has_digest);
  EXPECT_TRUE(s->digest_failed);
  ASSERT_TRUE(DetailsOf(Named("B.EXE")).has_value());
  EXPECT_TRUE(DetailsOf(Named("B.EXE"))->has_digest);
}

}  // namespace
