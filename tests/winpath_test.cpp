// Paths as a Windows host hands them to its calls.
#include "basics/winpath.h"

#include <gtest/gtest.h>

#include <string>

#include "basics/utf16.h"

namespace {

struct PathCase {
  const char* path;
  // Completes a path that lacks a drive or a root; "\\top" takes only the drive or the share from
  // it.
  const char* current;
  const char* expected;
};

TEST(WinPathTest, LongForms) {
  const PathCase cases[] = {
      {"C:\\apps\\TOOL.EXE", "D:\\work", "\\\\?\\C:\\apps\\TOOL.EXE"},
      {"C:/apps/tools/", "D:\\work", "\\\\?\\C:\\apps\\tools"},
      {"apps\\x", "C:\\work", "\\\\?\\C:\\work\\apps\\x"},
      {"apps/./x/../y", "C:\\work", "\\\\?\\C:\\work\\apps\\y"},
      {"..\\..\\..\\up", "C:\\work\\a", "\\\\?\\C:\\up"},
      {"\\root\\x", "C:\\work\\a", "\\\\?\\C:\\root\\x"},
      {"C:rel", "C:\\work", "\\\\?\\C:\\work\\rel"},
      {"D:rel", "C:\\work", "\\\\?\\D:\\elsewhere\\rel"},
      {"\\\\server\\share\\dir\\F.EXE", "C:\\work", "\\\\?\\UNC\\server\\share\\dir\\F.EXE"},
      {"//server/share/dir/", "C:\\work", "\\\\?\\UNC\\server\\share\\dir"},
      {"\\\\server\\share", "C:\\work", "\\\\?\\UNC\\server\\share\\"},
      {"x", "\\\\server\\share\\dir", "\\\\?\\UNC\\server\\share\\dir\\x"},
      {"\\top", "\\\\server\\share\\dir", "\\\\?\\UNC\\server\\share\\top"},
      // Names Windows would change or take for devices stay as they are.
      {"CON.RPT", "C:\\work", "\\\\?\\C:\\work\\CON.RPT"},
      {"dots...\\blank ", "C:\\work", "\\\\?\\C:\\work\\dots...\\blank "},
      {"\\\\?\\C:\\as\\is\\..", "C:\\work", "\\\\?\\C:\\as\\is\\.."},
      {"C:\\", "D:\\", "\\\\?\\C:\\"},
      {"", "C:\\work", "\\\\?\\C:\\work"},
  };
  // Answers with the current directory of another drive. "D:rel" with the current directory on C:
  // becomes "D:\\elsewhere\\rel", while "C:rel" must use the current directory itself, or
  // "elsewhere" would show in the result.
  auto drive = [](char16_t letter) { return std::u16string(1, letter) + u":\\elsewhere"; };
  for (const PathCase& c : cases) {
    EXPECT_EQ(Wtf8FromUtf16(LongPath(Utf16FromWtf8(c.path), Utf16FromWtf8(c.current), drive)),
              c.expected)
        << c.path << " in " << c.current;
  }
}

TEST(WinPathTest, PathsBeyond260Characters) {
  std::string path = "C:";
  // Ten parts of 8 characters and thirty of 9 after "C:" make 352, and the prefix brings the
  // result to 356.
  for (int i = 0; i < 40; ++i) path += "\\folder" + std::to_string(i);
  std::u16string long_path =
      LongPath(Utf16FromWtf8(path), u"C:\\", [](char16_t) { return std::u16string(u"X:\\"); });
  EXPECT_GT(long_path.size(), 260u);
  EXPECT_EQ(Wtf8FromUtf16(long_path), "\\\\?\\" + path);
}

}  // namespace
