// Reparse points, as a Windows file system keeps them: what each is by its
// tag, and the target a link's reparse data holds. The data is read as
// bytes (little-endian, as the file system gives it), so the reading is the
// same on every host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "basics/entry_type.h"

// The tags this reading knows by their layout.
constexpr uint32_t kReparseTagMountPoint = 0xA0000003;  // a junction or a mounted volume
constexpr uint32_t kReparseTagSymlink = 0xA000000C;     // a symbolic link
constexpr uint32_t kReparseTagLxSymlink = 0xA000001D;   // a symbolic link made by WSL
// The tags of the entries that are no files, but no name surrogates either.
constexpr uint32_t kReparseTagAppExecLink = 0x8000001B;  // an app's execution alias
constexpr uint32_t kReparseTagAfUnix = 0x80000023;       // an AF_UNIX socket
constexpr uint32_t kReparseTagLxFifo = 0x80000024;       // a FIFO made by WSL
constexpr uint32_t kReparseTagLxChar = 0x80000025;       // devices made by WSL, their numbers kept
constexpr uint32_t kReparseTagLxBlock = 0x80000026;      // in extended attributes
// The bit of a tag whose point stands for another name.
constexpr uint32_t kReparseNameSurrogate = 0x20000000;

// What a reparse point of tag `tag` is in itself: a socket or a FIFO for the
// tags that say so; a file for the points through which a filter keeps a
// file's own data elsewhere (deduplicated, compressed, in the cloud: no
// name-surrogate bit), read as the file they are; else (points that stand
// for another name, such as symbolic links and junctions; devices, whose
// numbers are not read; an app's execution alias; a tag the host does not
// give, 0) a link, never followed. A folder's point that is no link is the
// host's to judge.
EntryType ReparseType(uint32_t tag);

// The target a list records for a link whose reparse point has the tag
// `tag` and the data `data`, as FSCTL_GET_REPARSE_POINT gives it (empty
// when it could not be read): for a symbolic link or a junction, its print
// name as the point holds it, or its substitute name where the print name
// is empty (UTF-16 made WTF-8); for a WSL link, its text. Otherwise (another
// tag, no data, or data that does not hold together: every length and
// offset is checked against the data's size) the tag as text,
// "reparse:0xA000000C", never empty. The data's own tag, where it holds
// one, comes before `tag`.
std::string ReparseTarget(uint32_t tag, std::string_view data);
