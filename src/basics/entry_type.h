// What an entry of a folder is in itself, its links not followed: the
// types a full survey records, and their names in lists and results.
#pragma once

#include <cstdint>
#include <string_view>

enum class EntryType : uint8_t {
  kFile,    // a regular file
  kFolder,  // a folder
  kLink,    // a symbolic link (on Windows, a reparse point), never followed
  kFifo,
  kSocket,
  kChar,   // a character device
  kBlock,  // a block device
};

// The name of a type as lists and results write it: "file", "folder",
// "link", "fifo", "socket", "char", "block".
std::string_view TypeName(EntryType type);

// The type named `name`; false for a name that is none.
bool TypeNamed(std::string_view name, EntryType& type);
