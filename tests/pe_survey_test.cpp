// Version resources through the whole run: a tree of the built PE images
// (tests/pe_images) surveyed in full records each image's versions and
// strings in the snapshot; an image whose versions were changed in place
// (same size, same time) deviates in those fields alone, in the change
// list, the JSON results and --show.
#include <gtest/gtest.h>

#include <string>

#include "helpers.h"
#include "pe_images.h"

namespace {

// The fixed part of a version resource: its signature, then the structure's
// version, then FileVersion and ProductVersion (high and low words each).
constexpr char kFixedSignature[] = "\xBD\x04\xEF\xFE";

// Sets the low 32 bits of the image's FileVersion (word 0) or ProductVersion
// (word 1) to `value`.
void SetVersionLow(std::string& image, int word, uint32_t value) {
  std::size_t at = image.find(std::string(kFixedSignature, 4));
  ASSERT_NE(at, std::string::npos);
  at += 8 + 8 * word + 4;
  for (int k = 0; k < 4; ++k) image.at(at + k) = static_cast<char>((value >> (8 * k)) & 0xFF);
}

// The entry line of `file` in a path list, or "".
std::string LineOf(const std::string& list, const std::string& file) {
  for (const std::string& line : Lines(list)) {
    if (line.find(" file=" + file + " ") != std::string::npos) return line;
  }
  return "";
}

class PeSurveyTest : public PeImagesTest {
 protected:
  void Copy(const std::string& name, const std::string& to) {
    std::string bytes = ReadFileBytes(Image(name));
    ASSERT_FALSE(bytes.empty()) << name;
    dir_.Write(to, bytes, 2026, 3, 1);
  }

  TempDir dir_;
};

TEST_F(PeSurveyTest, SnapshotRecordsAndAuditJudgesTheVersions) {
  ASSERT_NO_FATAL_FAILURE(Copy("program64.exe", "srv/bin/program64.exe"));
  ASSERT_NO_FATAL_FAILURE(Copy("library32.dll", "srv/lib/library32.dll"));
  ASSERT_NO_FATAL_FAILURE(Copy("no_fixed64.dll", "srv/lib/no_fixed64.dll"));
  ASSERT_NO_FATAL_FAILURE(Copy("plain64.exe", "srv/bin/plain64.exe"));
  const std::string survey = "[DIRECTORIES]\nsrv /S\n[EXTENSIONS]\n.*\n";
  dir_.Write("QUILLAN.INI", survey);
  CurrentDir here(dir_.path());
  ASSERT_EQ(RunQuillanHere({"-q", "--snapshot", "BASE"}).status, 0);
  const std::string list = ReadFileBytes(dir_ / "BASE.QLN");

  // Each image's versions and strings, as the reader gives them; text
  // fields escaped as every other.
  const std::string program = LineOf(list, "bin/program64.exe");
  EXPECT_NE(program.find(" file_version=1.2.3.4 product_version=5.6.7.8 product_name=Pr\xc3\xbc"
                         "fprogramm\\s\xf0\x9f\x98\x80 company=M\xc3\xbcller\\s&\\sS\xc3\xb6hne"),
            std::string::npos)
      << program;
  const std::string library = LineOf(list, "lib/library32.dll");
  EXPECT_NE(library.find(" file_version=10.0.19041.65535 product_version=10.0.0.1 "),
            std::string::npos)
      << library;
  const std::string neutral = LineOf(list, "lib/no_fixed64.dll");
  EXPECT_EQ(neutral.find(" file_version="), std::string::npos) << neutral;
  EXPECT_NE(neutral.find(" product_name=Neutral\\sProduct company=Neutral\\sCompany"),
            std::string::npos)
      << neutral;
  const std::string plain = LineOf(list, "bin/plain64.exe");
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(plain.find("_version="), std::string::npos) << plain;

  // Right after the snapshot, nothing deviates.
  dir_.Write("QUILLAN.INI", survey + "[PRODUCTS]\nBASE\n");
  RunResult same = RunQuillanHere({"-q", "--strict", "SRV"});
  EXPECT_EQ(same.status, 0) << same.out;

  // New versions in place: same size and time.
  std::string bytes = ReadFileBytes(dir_ / "srv/bin/program64.exe");
  SetVersionLow(bytes, 0, 9);  // 1.2.0.9
  dir_.Write("srv/bin/program64.exe", bytes, 2026, 3, 1);
  bytes = ReadFileBytes(dir_ / "srv/lib/library32.dll");
  SetVersionLow(bytes, 1, 2);  // 10.0.0.2
  dir_.Write("srv/lib/library32.dll", bytes, 2026, 3, 1);
  RunResult changed = RunQuillanHere({"-q", "--strict", "--json", "r.json", "SRV"});
  EXPECT_EQ(changed.status, 6) << changed.err;
  EXPECT_EQ(changed.out,
            "deviates srv/bin/program64.exe file_version 1.2.3.4 -> 1.2.0.9\n"
            "deviates srv/lib/library32.dll product_version 10.0.0.1 -> 10.0.0.2\n");
  const std::string json = ReadFileBytes(dir_ / "r.json");
  EXPECT_NE(json.find("\"differs\":[\"file_version\"],\"changes\":[{\"field\":\"file_version\","
                      "\"expected\":\"1.2.3.4\",\"found\":\"1.2.0.9\"}]"),
            std::string::npos)
      << json;
  RunResult shown = RunQuillanHere({"-q", "--show", "SRV", "srv/bin/program64.exe"});
  EXPECT_NE(shown.out.find(", file version 1.2.0.9, product version 5.6.7.8, product name Pr"),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("verdict     deviates: file_version 1.2.3.4 -> 1.2.0.9"),
            std::string::npos)
      << shown.out;
}

}  // namespace
