// Path patterns, as [EXCLUDE] and --exclude give them: matched against whole
// paths, bytes compared as paths are (no case folded). Within one folder
// name '*' stands for any run of bytes and '?' for any one; a folder name
// of "**" alone stands for any number of folder names, none included. '/'
// separates folder names ('\' too, where the host spells paths as Windows
// does). A pattern that begins with '/' (or, on Windows, with a drive or
// a UNC name) is absolute; any other is relative.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class PathPattern {
 public:
  // The pattern `text`; false with the reason in `why` when it is empty or
  // holds "***". `windows`: the host spells paths as Windows does.
  static bool Make(std::string_view text, bool windows, PathPattern& pattern, std::string& why);

  // True if the whole of `path` ('/' between its names, no '/' at its end)
  // matches.
  bool Matches(std::string_view path) const;
  bool absolute() const { return absolute_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;                   // as given
  std::vector<std::string> segments_;  // "**" for a run of folder names
  bool absolute_ = false;
};
