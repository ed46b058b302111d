// Subtree expansion: a directory entry of the configuration that asks for
// its whole subtree becomes one Dir record per directory below it.
#pragma once

#include "lists.h"

// Expands `dir` (already in the directory list) into its subtree: a trailing
// backslash is added to its path and one Dir per directory below it is
// appended behind it, in pre-order and in the order the host lists them.
// Each appended Dir keeps the identity its directory had when its parent
// was listed.
void AddSubDirs(Dir* dir);
