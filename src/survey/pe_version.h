// The version resource of a Windows program file (a PE image: .exe, .dll,
// .sys and the like), read the same way on every host: the fixed part's file
// and product versions, and the product and company names.
//
// A file is a PE image when it starts with the MZ header, the offset at 0x3C
// (e_lfanew) points inside the file at "PE\0\0", and the optional header
// after the COFF file header is one of PE32 (0x10b) or PE32+ (0x20b). Only
// the headers, the section table and the section that holds the resource
// directory are read, at most 1 MiB of the file in all, in small reads at the
// offsets the headers give. The resource tree is walked three levels down:
// the type RT_VERSION (16), then the name 1 if there is one (else the first
// name), then the first language; the data that entry names is the
// VS_VERSIONINFO block. Every offset and size is checked against the file's
// size and the section's bounds, every count against the section before it
// is looped over.
//
// A damaged image gives what could be read soundly:
// - Nothing can be trusted on the way to the VS_VERSIONINFO block (a header,
//   the section table, a directory or the data entry out of bounds, a count
//   too large, an entry of the wrong kind, the read budget spent, a short
//   read): kNoVersion. So too when the block found is not one (its key is
//   not "VS_VERSION_INFO", or its length is shorter than its header or runs
//   past the resource data).
// - Inside a sound VS_VERSIONINFO block (kVersion), each part is taken on its
//   own: the fixed part when its length is that of VS_FIXEDFILEINFO, it lies
//   inside the block and its signature is right; a child block that is
//   shorter than its header, has no room for its key's NUL or runs past its
//   parent ends the walk of its parent's children, the children before it
//   still count. A string's value ends at its first NUL, at its stated
//   length or at its block's end, whichever comes first. Both strings come
//   from one StringTable.
// The 16-bit layout of the resource (keys in 8-bit characters) is not read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

// What a version resource says, as far as it could be read.
struct PeVersion {
  // The fixed part (VS_FIXEDFILEINFO): the versions as four 16-bit numbers,
  // most significant first (the high and low half of dwFileVersionMS, then
  // of dwFileVersionLS).
  bool has_fixed = false;
  uint16_t file_version[4] = {};
  uint16_t product_version[4] = {};
  // The strings ProductName and CompanyName in WTF-8 (UTF-8, an unpaired
  // surrogate as its own three bytes), from the StringTable of the first
  // language \VarFileInfo\Translation names (its key "%04x%04x" of the
  // language and code page, compared without regard to case), else from the
  // first StringTable.
  bool has_product_name = false;
  std::string product_name;
  bool has_company = false;
  std::string company;
};

enum class PeRead {
  kNotPe,      // not a PE image
  kNoVersion,  // an image without a version resource that could be read
  kVersion,    // `version` holds what the resource says
};

// True if the first bytes of a file (at least 64 of them) may begin a PE
// image: the MZ header. A file for which this is false needs no further
// read; ReadPeVersion() answers kNotPe for it.
bool LooksLikePe(std::string_view first_bytes);

// Reads the version resource of `file`, whose size is `size` (a file that
// gives fewer bytes than that is damaged where it ends). `version` is
// cleared first; it holds the resource's parts only with kVersion.
PeRead ReadPeVersion(BinaryFile& file, int64_t size, PeVersion& version);

// A version of the fixed part as "a.b.c.d", in decimal.
std::string VersionText(const uint16_t (&v)[4]);
