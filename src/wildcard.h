// Wildcard names, as the directory searches match them.
#pragma once

#include <string_view>

// Matches a name against the last component of a search pattern: '*' any run
// of characters, '?' exactly one, anything else itself with ASCII case
// ignored. A pattern ending in ".*" also matches a name without '.'; one
// ending in '.' (but not ".*") matches the names without '.' that match the
// pattern without that dot.
bool MatchPattern(std::string_view pattern, std::string_view name);
