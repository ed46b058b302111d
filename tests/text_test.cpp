// Reading text: DOS text-mode lines.
#include "text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
