// The reader of "QUILLAN.INI". The file is read in pieces of at most 254
// characters; a piece is a comment (';' in column 0), an empty line, a
// header (one of five, searched anywhere in the piece, the first of the five
// in their fixed order winning; then [EXCLUDE], which is not the design's)
// or an entry of the current section.
#include "inputs/config.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "basics/date_format.h"
#include "basics/scan.h"
#include "basics/text.h"
#include "inputs/text_lines.h"
#include "records/sorting.h"

namespace {

enum class Section {
  kNone,
  kDirectories,
  kOurFiles,
  kConfig,
  kExtensions,
  kProducts,
  kExclude,
};

constexpr std::size_t kLineLimit = 80;  // an entry line, line end included, must be shorter
constexpr std::size_t kNameLimit = 12;
constexpr std::size_t kVersionLimit = 4;

std::string_view WithoutLineFeed(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

// The start of every configuration diagnostic; a long line is shortened.
// The line is the user's own text, but a control character in it would
// reach the terminal all the same: it is shown as names are.
void Problem(std::string& said, std::string_view line) {
  std::string shown(WithoutLineFeed(line));
  if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
  said += "Problem with '";
  said += ShownName(shown);
  said += "': ";
}

bool StartsWithKey(std::string_view line, std::string_view key) {
  if (line.size() < key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (AsciiUpper(line[i]) != key[i]) return false;
  }
  return true;
}

// The section a header line selects, kNone for a line that holds no header.
// The order of the search decides, not the place in the line.
Section HeaderIn(std::string_view line) {
  static const struct {
    const char* text;
    Section section;
  } kHeaders[] = {{"[DIRECTORIES]", Section::kDirectories},
                  {"[OURFILES]", Section::kOurFiles},
                  {"[CONFIG]", Section::kConfig},
                  {"[EXTENSIONS]", Section::kExtensions},
                  {"[PRODUCTS]", Section::kProducts},
                  // Not the design's: tested after its five.
                  {"[EXCLUDE]", Section::kExclude}};
  for (const auto& header : kHeaders) {
    if (line.find(header.text) != std::string_view::npos) return header.section;
  }
  return Section::kNone;
}

// ---- [DIRECTORIES] ----

// The subtree switch: a '/' at the next-to-last place with a blank or a tab
// before it (a '/' elsewhere separates directories).
bool AsksForSubtree(std::string_view path) {
  std::size_t n = path.size();
  return n >= 3 && path[n - 2] == '/' && (path[n - 3] == ' ' || path[n - 3] == '\t');
}

// What the lines are read into: the store, the settings and the rest of
// what the configuration gives.
struct Reader {
  RecordStore& store;
  Settings& settings;
  ConfigReading& reading;
  Section section = Section::kNone;
};

void AddDirectory(Reader& in, std::string_view line) {
  std::string path(WithoutLineFeed(line));
  bool subtree = AsksForSubtree(path);
  if (subtree) {
    path.resize(path.size() - 2);
    while (!path.empty() && path.back() == ' ') path.pop_back();
    if (path.empty()) {
      Problem(in.reading.said, line);
      in.reading.said += "No directory before the switch\n";
      return;
    }
  }
  Dir* dir = in.store.AppendDir();
  dir->name = path;
  dir->subtree = subtree;
  if (subtree) in.reading.subtrees.push_back(dir);
}

// ---- [OURFILES] ----

// An expected-file entry as scanned, before it is checked and stored.
struct Entry {
  std::string name;
  int64_t size = 0;
  int16_t numbers[3] = {};  // the date numbers in the order written
  std::string version;
  int fields = 0;
};

// Scans as "%s %ld %d.%d.%d%s" does with the two '.' standing for the
// separators of DateFormat, counting the fields filled. A date number
// beyond the 16-bit range is held at its nearest limit, as the size is held
// at the limits of 64 bits, so that it matches no real date.
Entry ScanEntry(const DateFormat& format, std::string_view line) {
  Entry entry;
  FieldScanner in(line);
  ScannedNumber n;
  if (!in.Word(entry.name)) return entry;
  ++entry.fields;
  if (!in.Number(n)) return entry;
  entry.size = SaturatedValue(n);
  ++entry.fields;
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && !in.Literal(format.text[i == 1 ? 2 : 5])) return entry;
    if (!in.Number(n)) return entry;
    entry.numbers[i] = Saturated16(n);
    ++entry.fields;
  }
  if (in.Word(entry.version)) ++entry.fields;
  return entry;
}

void ReportMissingField(std::string& said, std::string_view line, int fields) {
  static const char* const kReasons[] = {"",
                                         "Size not found\n",
                                         "Day not found\n",
                                         "Month not found\n",
                                         "Year not found\n",
                                         "Version not found\n"};
  Problem(said, line);
  said += kReasons[fields];
}

void AddOurFile(Reader& in, std::string_view line) {
  const DateFormat& format = in.settings.date_format;
  std::string& said = in.reading.said;
  Entry entry = ScanEntry(format, line);
  if (entry.name.size() > kNameLimit) {
    Problem(said, line);
    said += "Name longer than 12 characters\n";
    return;
  }
  if (entry.version.size() > kVersionLimit) {
    Problem(said, line);
    said += "Version longer than 4 characters\n";
    return;
  }
  ExpectedFile* our = in.store.AppendExpected();
  our->name = entry.name;
  our->size = entry.size;
  AssignDate(format, entry.numbers[0], entry.numbers[1], entry.numbers[2], our->day, our->month,
             our->year);
  std::memcpy(our->version, entry.version.data(), entry.version.size());
  if (entry.fields < 6) ReportMissingField(said, line, entry.fields);
}

// ---- [CONFIG] ----

void SetPageLength(Settings& settings, std::string_view value) {
  FieldScanner in(value);
  ScannedNumber n;
  if (!in.Number(n)) return;
  int length = Low16(n) - 2;
  settings.page_length = static_cast<int16_t>(length < 5 ? kDefaultPageLength : length);
}

void ApplySetting(Reader& in, std::string_view line) {
  if (StartsWithKey(line, "DATEFORMAT=")) {
    if (!InstallDateFormat(in.settings.date_format, line.substr(11))) {
      Problem(in.reading.said, line);
      in.reading.said += "Date format needs 8 characters\n";
    }
  } else if (StartsWithKey(line, "PAGELENGTH=")) {
    SetPageLength(in.settings, line.substr(11));
  }
}

// ---- [EXTENSIONS] and [PRODUCTS] ----

void AddEnding(Reader& in, std::string_view line) {
  in.store.AppendExt()->ending = WithoutLineFeed(line);
}

void AddProduct(Reader& in, std::string_view line) {
  in.store.AppendProduct(WithoutLineFeed(line));
}

// ---- [EXCLUDE] ----

void AddExclusion(Reader& in, std::string_view line) {
  std::string_view text = WithoutLineFeed(line);
  PathPattern pattern;
  std::string why;
  if (!PathPattern::Make(text, in.reading.windows_paths, pattern, why)) {
    Problem(in.reading.said, line);
    in.reading.said += why + "\n";
    return;
  }
  in.settings.exclusions.Add(std::move(pattern));
}

// ---- Lines ----

void HandleEntry(Reader& in, std::string_view line) {
  switch (in.section) {
    case Section::kDirectories:
      AddDirectory(in, line);
      break;
    case Section::kOurFiles:
      AddOurFile(in, line);
      break;
    case Section::kConfig:
      ApplySetting(in, line);
      break;
    case Section::kExtensions:
      AddEnding(in, line);
      break;
    case Section::kProducts:
      AddProduct(in, line);
      break;
    case Section::kExclude:
      AddExclusion(in, line);
      break;
    case Section::kNone:
      break;  // before the first header
  }
}

// One piece of at most 254 characters.
void HandleLine(Reader& in, std::string_view line) {
  if (!line.empty() && line[0] == ';') return;
  if (line.size() < 2) return;
  if (Section header = HeaderIn(line); header != Section::kNone) {
    in.section = header;
    return;
  }
  if (in.section == Section::kNone) return;
  if (line.size() >= kLineLimit) {
    Problem(in.reading.said, line);
    in.reading.said += "Line longer than 79 characters\n";
    return;
  }
  HandleEntry(in, line);
}

}  // namespace

// The whole configuration, piece by piece; the expected files are then
// sorted by name (a list written by hand, sorted on this thread).
void ReadConfigurationFrom(BinaryFile& file, RecordStore& store, Settings& settings,
                           ConfigReading& reading) {
  TextLines lines(file);
  std::string line;
  Reader in{store, settings, reading};
  while (lines.Next(line)) HandleLine(in, line);
  lines.Failed(reading.read_error);
  SortExpected(store, nullptr);
}

bool ReadConfiguration(Host& host, RecordStore& store, Settings& settings, ConfigReading& reading,
                       OpenFailure* failure) {
  std::unique_ptr<BinaryFile> file = host.OpenBinary("QUILLAN.INI", failure);
  if (file == nullptr) return false;
  reading.windows_paths = host.FileNameRules().windows_paths;
  ReadConfigurationFrom(*file, store, settings, reading);
  return true;
}

const char* WhyNoProductLine(std::string_view name) {
  static_assert(kLineLimit == 80, "the message says the limit");
  if (name.size() + 1 >= kLineLimit) {
    return "must not be longer than 78 characters (a [PRODUCTS] line holds no more)\n";
  }
  if (!name.empty() && name[0] == ';') {
    return "must not start with ';' (a [PRODUCTS] line would be a comment)\n";
  }
  if (HeaderIn(name) != Section::kNone) {
    return "must not hold a section header such as [CONFIG] (a [PRODUCTS] line would be one)\n";
  }
  return nullptr;
}
