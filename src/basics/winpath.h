// Paths as a Windows host hands them to its calls.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// `path` in the form a Windows host gives its file calls: absolute, '\' and
// '/' both separators, "." and ".." resolved, with the prefix "\\?\" (for a
// share "\\?\UNC\server\share"), so that paths of any length, names with
// trailing dots or blanks and names such as CON.RPT reach the file system as
// they stand. A path that has the prefix already is left as it is.
// `current` is the current folder (absolute); `drive_current` gives the
// current folder of another drive, for a path such as "D:name".
std::u16string LongPath(std::u16string_view path, std::u16string_view current,
                        const std::function<std::u16string(char16_t drive)>& drive_current);
