// Reading text: DOS text-mode lines.
#include "basics/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basics/scan.h"
#include "inputs/text_lines.h"
#include "text_files.h"

namespace {

std::vector<std::string> Pieces(const std::string& bytes) {
  std::vector<std::string> pieces;
  MemoryFile file(bytes);
  TextLines lines(file);
  std::string piece;
  while (lines.Next(piece)) pieces.push_back(piece);
  return pieces;
}

TEST(TextLinesTest, DosTextMode) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Pieces("a\r\nb\n"), (V{"a\n", "b\n"}));
  EXPECT_EQ(Pieces("a\rb\r\r\n"), (V{"a\rb\r\n"}));
  EXPECT_EQ(Pieces("a\nb\x1a"
                   "c\n"),
            (V{"a\n", "b"}));
  EXPECT_EQ(Pieces("\x1a"), V{});
  EXPECT_EQ(Pieces("last"), V{"last"});
  EXPECT_EQ(Pieces(std::string("ab\0cd\nef\n", 9)), (V{"ab", "ef\n"}));
  // A NUL ends the text of its own piece only: the further pieces of a long
  // line are read as lines of their own.
  EXPECT_EQ(Pieces(std::string("ab\0", 3) + std::string(300, 'c') + "\r\nef\n"),
            (V{"ab", std::string(49, 'c') + "\n", "ef\n"}));
  EXPECT_EQ(Pieces(std::string("ab\0", 3) + std::string(300, 'c')),
            (V{"ab", std::string(49, 'c')}));
  EXPECT_EQ(Pieces(std::string(300, 'c') + std::string("\0d\n", 3)),
            (V{std::string(254, 'c'), std::string(46, 'c')}));
}

// The text is read in pieces of the buffer: a CR LF or a Ctrl-Z across the
// edge of a read is handled as anywhere else.
TEST(TextLinesTest, ReadsEdgesAlike) {
  for (std::size_t at : {65534u, 65535u, 65536u, 131071u}) {
    std::string text(at, 'a');
    for (std::size_t i = 100; i < at; i += 100) text[i] = '\n';
    std::string with_crlf = text + "\r\nz\x1a" + "never";
    std::vector<std::string> pieces = Pieces(with_crlf);
    ASSERT_GE(pieces.size(), 2u) << at;
    EXPECT_EQ(pieces.back(), "z") << at;
    EXPECT_EQ(pieces[pieces.size() - 2].back(), '\n') << at;
    EXPECT_EQ(Pieces(text + "\n"), Pieces(text + "\r\n")) << at;
  }
}

TEST(TextLinesTest, LongLinesComeInPiecesOf254) {
  std::string line(300, 'x');
  std::vector<std::string> pieces = Pieces(line + "\r\nnext\n");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], std::string(254, 'x'));
  EXPECT_EQ(pieces[1], std::string(46, 'x') + "\n");
  EXPECT_EQ(pieces[2], "next\n");
  // A line end that would be the 255th character comes as a piece of its own.
  pieces = Pieces(std::string(254, 'y') + "\n");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1], "\n");
}

// ---- Names as they are shown ----

// Control characters of 7-bit ASCII and the C1 controls of UTF-8 (C2 80 to
// C2 9F) show as one '?' each; a lone byte 0x80-0x9F and every other
// character stay as they are.
TEST(ShownNameTest, ControlsShowAsOneQuestionMarkEach) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"TOOL.EXE", "TOOL.EXE"},
      {"A\x1b[2J.EXE", "A?[2J.EXE"},
      {std::string("A\0B", 3), "A?B"},
      {"\t\n\r\x7f", "????"},
      {"A\xc2\x9b"
       "2J",
       "A?2J"},                               // U+009B, the C1 introducer of a sequence
      {"\xc2\x80\xc2\x9f", "??"},             // the first and the last C1 control
      {"\xc2\xa0\xc2\x7f", "\xc2\xa0\xc2?"},  // U+00A0 stays; C2 before DEL is a lone byte
      {"A\x9b"
       "B",
       "A\x9b"
       "B"},  // a lone byte, a letter in DOS code pages
      {"\x85\x9f\x80", "\x85\x9f\x80"},
      {"\xc3\x9b", "\xc3\x9b"},   // U+00DB, a letter
      {"\xe2\xc2\x9b", "\xe2?"},  // a cut sequence, then U+009B
      {"X\xc2", "X\xc2"},         // a lead byte at the end
      {"B\xc3\xbc"
       "cher.so",
       "B\xc3\xbc"
       "cher.so"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownName(std::string_view(c.name)), c.shown) << c.shown;
    std::string scratch = "earlier";
    EXPECT_EQ(std::string(ShownName(c.name, scratch)), c.shown) << c.shown;
    EXPECT_EQ(HasTerminalControl(c.name), c.name != c.shown) << c.shown;
  }
}

// A code point of valid UTF-8, WTF-8's encoded surrogates included, counts
// one character; every byte of anything else counts one.
TEST(CharacterCountTest, CodePointsAndLoneBytes) {
  const struct {
    std::string text;
    std::size_t count;
  } cases[] = {
      {"", 0},
      {"TOOL.EXE", 8},
      {"B\xc3\xbc"
       "cher.so",
       9},
      {"\xe2\x82\xac", 1},              // U+20AC
      {"\xf0\x9f\x98\x80", 1},          // U+1F600
      {"\xf4\x8f\xbf\xbf", 1},          // U+10FFFF, the last
      {"\xf4\x90\x80\x80", 4},          // beyond U+10FFFF
      {"\xed\xa0\x80", 1},              // a lone surrogate, WTF-8
      {"\xed\xa0\xbd\xed\xb8\x80", 2},  // two surrogates, each one
      {"\xc0\x80", 2},                  // overlong forms
      {"\xc1\xbf", 2},
      {"\xe0\x80\x80", 3},
      {"\xe0\xa0\x80", 1},  // the first three-byte code point
      {"\xf0\x80\x80\x80", 4},
      {"\xf0\x90\x80\x80", 1},  // the first four-byte code point
      {"\xf5\x80\x80\x80", 4},
      {"\xff\xfe", 2},
      {"\x80\xbf", 2},  // continuation bytes alone
      {"\xc3", 1},      // cut at the end
      {"\xe2\x82", 2},
      {"\xf0\x9f\x98", 3},
      {"\xe2\x82"
       "A",
       3},  // cut before an ASCII byte
      {"\xc2\x9b", 1},
      {"\x9b", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharacterCount(c.text), c.count) << testing::PrintToString(c.text);
  }
}

}  // namespace
