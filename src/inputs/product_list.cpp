// Product reference files: two heading lines, then one entry per line of the
// form NAME SIZE D,M,YY VERSION TAG.
#include "inputs/product_list.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "basics/scan.h"
#include "basics/text.h"
#include "inputs/path_list_reader.h"
#include "inputs/text_lines.h"
#include "records/path_list_entry.h"

namespace {

// Lines of this many characters or fewer (line end included) are no entries.
constexpr std::size_t kShortLine = 10;

// Copies `word` (already no longer than the field's width) into a field.
void SetField(char* field, const std::string& word) {
  std::memcpy(field, word.data(), word.size());
  field[word.size()] = '\0';
}

// A reference line holds two digits of year; those from 0 to 79 can only
// mean 2000-2079, since surveyed files are dated from 1980 on.
int16_t ReferenceYear(int64_t year) {
  return static_cast<int16_t>(year >= 0 && year <= 79 ? year + 100 : year);
}

// Scans one entry line into `entry` as sscanf does with
// "%12s %7ld %2d,%2d,%2d %4s %8s" and returns the number of fields filled:
// white space is skipped before every field, a width counts the field's own
// characters (a sign included), and a word longer than its width goes on as
// the next field.
int ScanEntry(std::string_view line, ReferenceEntry& entry) {
  FieldScanner in(line);
  std::string word;
  ScannedNumber n;
  if (!in.Word(word, 12)) return 0;
  entry.name = word;
  if (!in.Number(n, 7)) return 1;
  entry.size = SaturatedValue(n);
  if (!in.Number(n, 2)) return 2;
  entry.day = Low16(n);
  if (!in.Literal(',') || !in.Number(n, 2)) return 3;
  entry.month = Low16(n);
  if (!in.Literal(',') || !in.Number(n, 2)) return 4;
  entry.year = ReferenceYear(SaturatedValue(n));
  if (!in.Word(word, 4)) return 5;
  SetField(entry.version, word);
  if (!in.Word(word, 8)) return 6;
  SetField(entry.product, word);
  return 7;
}

// "?" stands for a missing version; versions are always 4 characters.
void PadListVersion(char version[5]) {
  if (std::strcmp(version, "?") == 0) version[0] = '\0';
  PadVersion(version);
}

void ReadEntry(std::string_view line, const std::string& path, RecordStore& store,
               std::string& said) {
  ReferenceEntry* entry = store.AppendReference();
  int filled = ScanEntry(line, *entry);
  if (filled < 6)
    said += "not ok: " + ShownName(entry->name) + " in file " + ShownName(path) + "\n";
  if (filled < 7) entry->product[0] = '\0';
  PadListVersion(entry->version);
}

}  // namespace

int PathListFileVersion(BinaryFile& file) {
  char start[64];
  std::size_t got = file.ReadAt(0, start, sizeof start);
  return PathListVersion(std::string_view(start, got));
}

bool IsPathListFile(BinaryFile& file) { return PathListFileVersion(file) != 0; }

// Two heading lines, then the entries; a path list is read as one.
// Why a list that begins like a path list is read as one of the design's
// format, or null: a byte-order mark before the marker, line ends of a CR
// alone, or a blank after the marker (an editor's doing, as a rule).
const char* AlmostAPathList(std::string_view start) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  for (std::string_view marker : {kPathListMarker, kPathListMarker3}) {
    if (start.substr(0, kBom.size()) == kBom &&
        start.substr(kBom.size(), marker.size()) == marker) {
      return "begins with a byte-order mark";
    }
    if (start.substr(0, marker.size()) != marker) continue;
    std::string_view rest = start.substr(marker.size());
    if (rest.size() >= 1 && rest[0] == '\r' && (rest.size() == 1 || rest[1] != '\n')) {
      return "ends its lines with a CR alone";
    }
    if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) {
      return "has a blank after its marker";
    }
  }
  return nullptr;
}

std::string ReadOpenProductFile(BinaryFile& file, const std::string& path, RecordStore& store,
                                std::string& said) {
  char start[64];
  std::string_view first(start, file.ReadAt(0, start, sizeof start));
  if (IsPathList(first)) return ReadPathList(file, path, store, said);
  if (const char* why = AlmostAPathList(first)) {
    said += ShownName(path) + " " + why + ": read as a list of the design's format\n";
  }
  TextLines lines(file);
  std::string line;
  for (int heading = 0; heading < 2; ++heading) lines.Next(line);
  while (lines.Next(line)) {
    if (line.size() > kShortLine) ReadEntry(line, path, store, said);
  }
  std::string why;
  lines.Failed(why);
  return why;
}

bool ReadProductFile(Host& host, const std::string& path, RecordStore& store, std::string& said,
                     std::string& read_error, OpenFailure* failure) {
  std::unique_ptr<BinaryFile> file = host.OpenBinary(path, failure);
  if (file == nullptr) return false;
  read_error = ReadOpenProductFile(*file, path, store, said);
  return true;
}
