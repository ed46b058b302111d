// Host selection and the host-independent helpers.
#include "platform.h"

#include <cstring>

namespace {
Host* substitute = nullptr;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Wildcard match with one backtrack point: linear in practice, never
// exponential.
bool Glob(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool HasDot(std::string_view name) { return name.find('.') != std::string_view::npos; }
}  // namespace

Host& TheHost() { return substitute != nullptr ? *substitute : RealHost(); }

void SetHost(Host* host) { substitute = host; }

bool MatchPattern(std::string_view pattern, std::string_view name) {
  std::size_t size = pattern.size();
  if (size >= 2 && pattern.substr(size - 2) == ".*") {
    return Glob(pattern, name) || (!HasDot(name) && Glob(pattern.substr(0, size - 2), name));
  }
  if (size >= 1 && pattern[size - 1] == '.') {
    return !HasDot(name) && Glob(pattern.substr(0, size - 1), name);
  }
  return Glob(pattern, name);
}

uint16_t PackDate(int year, int month, int day) {
  if (year < 1980) return static_cast<uint16_t>((1 << 5) | 1);
  if (year > 2107) return static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

TextLines::TextLines(std::string_view bytes, std::size_t limit) : bytes_(bytes), limit_(limit) {
  std::size_t eof = bytes_.find('\x1a');
  if (eof != std::string_view::npos) bytes_ = bytes_.substr(0, eof);
}

bool TextLines::Next(std::string& piece) {
  piece.clear();
  if (pos_ >= bytes_.size()) return false;
  while (pos_ < bytes_.size() && piece.size() + 1 < limit_) {
    char c = bytes_[pos_++];
    if (c == '\r' && pos_ < bytes_.size() && bytes_[pos_] == '\n') continue;
    piece.push_back(c);
    if (c == '\n') break;
  }
  // A NUL byte ends the text of its line: the rest of the line up to its line
  // end is ignored, also where it lies beyond this piece.
  std::size_t nul = piece.find('\0');
  if (nul != std::string::npos) {
    if (piece.back() != '\n') SkipRestOfLine();
    piece.resize(nul);
  }
  return true;
}

void TextLines::SkipRestOfLine() {
  std::size_t end = bytes_.find('\n', pos_);
  pos_ = end == std::string_view::npos ? bytes_.size() : end + 1;
}
