// The host-independent parts of the test fixtures.
#include "helpers.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

// Moves raw bytes between test files and strings, and splits, counts or captures text for
// comparison. Functions that take a path convert it with HostPath first. A file that can't be
// opened reads as an empty string, just like an empty file.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(HostPath(path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool ResizeFile(const std::string& path, int64_t size) {
  std::error_code error;
  std::filesystem::resize_file(HostPath(path), static_cast<std::uintmax_t>(size), error);
  return !error;
}

bool WriteAt(const std::string& path, int64_t offset, const std::string& bytes) {
  // Opening for both in and out keeps the existing bytes and doesn't create a missing file.
  std::fstream file(HostPath(path), std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

bool RemoveFile(const std::string& path) {
  std::error_code error;
  // False also when there was nothing to remove.
  return std::filesystem::remove(HostPath(path), error);
}

std::string WithHostLineEnds(const std::string& text) {
#ifdef _WIN32
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
#else
  return text;
#endif
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // Keeps an unended last line: "a\n\nb" gives "a", "", "b", while "a\n" gives just "a".
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Stepping by one counts overlapping matches: "aa" occurs twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::string Written(const std::function<void(FILE*)>& write) {
  FILE* file = ScratchStream();
  if (file == nullptr) return "(no scratch file)";
  write(file);
  std::fflush(file);
  // Reading must restart at the beginning, since writing left the position at the end.
  std::rewind(file);
  std::string bytes;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    bytes.append(buffer, got);
  }
  std::fclose(file);
  return bytes;
}
