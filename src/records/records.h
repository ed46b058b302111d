// The records: every piece of data the audit gathers, one small record a
// directory, ending, product, found file, expected file or reference entry.
// Records know nothing of where they are kept (the store, store.h), nor of
// threads, the host or the outputs.
//
// Glossary (the name, its role, and the design's word where it had one):
//   Dir             a directory to survey; PathOf(dir) its path
//   Ext             a name ending to survey for, such as ".EXE"
//   Product         a product reference file
//   FoundFile       a file the survey found (the design's VorhDatei on the
//                   found-file list)
//   ExpectedFile    a file [OURFILES] expects (the design's VorhDatei on the
//                   expected-file list)
//   ReferenceEntry  an entry of a product reference file (the design's
//                   AktDatei); an entry of a path list also knows its
//                   file's path (ListedFile)
//   FileDetails     mode, owner, group and digest of a found file, kept
//                   apart by the store and made only when a snapshot or a
//                   list needs them
//   SpecialDetails  a found link's target or a device's numbers, kept apart
//                   again
//   ProvenanceDetails  a found file's version resource and packages, kept
//                   apart again
//   Settings        the server tag, the page length and the date format
//                   (settings.h)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basics/entry_type.h"
#include "basics/folder_place.h"
#include "basics/paths.h"

// One directory to scan: as written in [DIRECTORIES] (no parent, `name` the
// path as written, with a backslash at its end once its subtree is
// expanded), or found by subtree expansion (`parent` the directory it was
// listed in, `name` its own name, `id` the identity it was listed with).
// No record holds a path that grows with the depth.
struct Dir : FolderPlace {
  Dir* next = nullptr;
  // The directory lies in a subtree the configuration asks for (its line
  // ends in " /S", or subtree expansion found it): its folders are entries
  // of a full survey.
  bool subtree = false;
};

// The path of a directory as the survey reached it, built on demand: as
// written in [DIRECTORIES], or its parent's path, its name and a backslash.
inline std::string PathOf(const Dir& dir) { return PlacePath(dir); }

// One file-name ending to scan for, such as ".EXE" (the search pattern is
// "*" and the ending).
struct Ext {
  std::string ending;
  Ext* next = nullptr;
};

// One product reference file to read (".QLN" already appended).
struct Product {
  std::string name;
  uint32_t list = 0;  // its place among the configured lists (RecordStore::list_names)
  Product* next = nullptr;
};

// The bytes of a SHA-256 digest.
constexpr std::size_t kDigestLength = 32;

// What only a snapshot or a list with such fields needs of a found file:
// kept apart from the record (DetailsOf) and made for a file only then, so
// that a plain audit does not pay for it.
struct FileDetails {
  uint32_t mode = 0;  // permission and set-ID bits (07777)
  uint32_t owner = 0;
  uint32_t group = 0;
  bool has_mode = false;       // the host gave mode, owner and group
  bool has_digest = false;     // the whole file was read into `digest`
  bool digest_failed = false;  // a digest was wanted, and the file could not be read in full
  uint8_t digest[kDigestLength] = {};  // SHA-256 of the content
};

// What a found link or device holds beyond its details: its target, or its
// numbers. Kept apart again, and made only for the few entries that are
// links or devices.
struct SpecialDetails {
  std::string target;  // a link's, as the link holds it
  uint32_t major = 0;  // a device's
  uint32_t minor = 0;
};

// Where a found file comes from, as far as it is known: what the version
// resource of a Windows program or library says, and (with --packages) the
// packages that installed it with their versions and the MD5 digest the
// package shipped. Kept apart again, and made only for the files that have
// any of it.
struct ProvenanceDetails {
  bool has_resource_versions = false;  // the fixed part of a version resource
  uint16_t file_version[4] = {};
  uint16_t product_version[4] = {};
  bool has_product_name = false;
  std::string product_name;
  bool has_company = false;
  std::string company;
  // The packages that installed the file, apart by ',' (as dpkg-query names
  // them), and their versions in the same order; empty: none.
  std::string package;
  std::string package_version;
  // The digest a package shipped (not for a configuration file), and the
  // file's own, taken from the same read as everything else.
  bool has_shipped_md5 = false;
  uint8_t shipped_md5[16] = {};
  bool has_md5 = false;
  uint8_t md5[16] = {};
};

// A version of a version resource's fixed part as "a.b.c.d", in decimal.
inline std::string ResourceVersionText(const uint16_t (&v)[4]) {
  return std::to_string(v[0]) + '.' + std::to_string(v[1]) + '.' + std::to_string(v[2]) + '.' +
         std::to_string(v[3]);
}

// A file the survey found; in a full survey, any entry it found (a folder,
// a link, ...: `type` says which; `size` and `version` only of files).
struct FoundFile {
  std::string name;                   // bare name, no directory, stored whole
  const Dir* dir = nullptr;           // the directory it was found in
  int64_t size = 0;                   // bytes
  int64_t mtime = 0;                  // last write, seconds since 1970-01-01 00:00:00 UTC
  uint16_t date = 0;                  // the local date of `mtime` as the host packs it (platform.h)
  char version[5] = {};               // exactly 4 characters, blank-padded; four blanks for none
  EntryType type = EntryType::kFile;  // what a full survey found; always a file otherwise
  FoundFile* next = nullptr;

  // The design's date fields, from the packed date.
  int16_t day() const { return static_cast<int16_t>(date & 0x1F); }
  int16_t month() const { return static_cast<int16_t>((date >> 5) & 0x0F); }
  int16_t year() const { return static_cast<int16_t>((date >> 9) + 80); }  // since 1900
};

// A file [OURFILES] expects: the same fields, but the version stands as
// written (not padded), so "1.2" never equals a found "1.2 ".
struct ExpectedFile {
  std::string name;
  int64_t size = 0;
  int16_t day = 0;
  int16_t month = 0;
  int16_t year = 0;      // as written: a three-digit year for 2000 on
  char version[5] = {};  // as written, up to 4 characters
  ExpectedFile* next = nullptr;
};

// What an entry of a path list holds beyond a design-format entry.
struct ListedFile {
  std::string line;   // the [DIRECTORIES] line its folder came from, normalised
  std::string below;  // the path below it: folders built by subtree expansion, then the name
  std::string path;   // the whole path, normalised: what found files are matched by
  int64_t mtime = 0;  // seconds since 1970-01-01 00:00:00 UTC
  bool has_digest = false;
  bool has_mode = false;
  uint8_t digest[32] = {};
  uint32_t mode = 0;  // permission and set-ID bits
  uint32_t owner = 0;
  uint32_t group = 0;
  EntryType type = EntryType::kFile;  // lists of version 3 hold entries of every type
  bool has_device = false;
  uint32_t major = 0;  // a device's numbers
  uint32_t minor = 0;
  std::string target;  // a link's target
  // What the list holds of a version resource and the packages, where it
  // holds any of it (null otherwise): as text, as the list writes it.
  struct Provenance {
    std::string file_version;  // "a.b.c.d"; empty: none
    std::string product_version;
    std::string product_name;
    std::string company;
    std::string package;
    std::string package_version;
  };
  std::unique_ptr<Provenance> provenance;
};

// One entry of a product reference file.
struct ReferenceEntry {
  std::string name;  // for an entry of a path list, the last part of its path
  int64_t size = 0;
  int16_t day = 0;
  int16_t month = 0;
  int16_t year = 0;
  char version[5] = {};  // always blank-padded to 4 characters
  char product[9] = {};  // product tag, may be empty
  // The [PRODUCTS] list it was read from (RecordStore::list_names): four
  // bytes that would otherwise be padding before `listed`.
  uint32_t list = 0;
  std::unique_ptr<ListedFile> listed;  // an entry of a path list: its path and further fields
  ReferenceEntry* next = nullptr;
};
// Where pointers take 8 bytes, the list index fills the padding after the
// product tag: an entry takes the room it took before it knew its list.
static_assert(sizeof(void*) != 8 || sizeof(ReferenceEntry) == sizeof(std::string) + 48,
              "a reference entry of 80 bytes");

// The whole path by which a found file is matched with path-list entries:
// its folder normalised and its name (the name alone without a folder).
inline std::string MatchPathOf(const FoundFile& f) {
  return f.dir != nullptr ? MatchPath(*f.dir, f.name) : f.name;
}

// The version text of a record: exactly 4 characters, blank-padded; four
// blanks stand for a missing version.
constexpr char kNoVersion[] = "    ";

// Pads a version of up to 4 characters with blanks to exactly 4.
inline void PadVersion(char version[5]) {
  std::size_t length = 0;
  while (length < 4 && version[length] != '\0') ++length;
  for (std::size_t i = length; i < 4; ++i) version[i] = ' ';
  version[4] = '\0';
}

// Asks for the record `r` ahead of its use: the records of a sorted list lie
// all over memory, and a walk that waits for each in turn waits for memory
// at every record. A walk by array asks this many records ahead.
constexpr std::size_t kRecordsAhead = 16;
template <typename Record>
void RecordAhead(const Record* r) {
#if defined(__GNUC__)
  __builtin_prefetch(r);
  __builtin_prefetch(reinterpret_cast<const char*>(r) + sizeof(Record) - 1);
#else
  (void)r;
#endif
}
