// Path lists: paths, field text, times and entry lines of the second
// reference-list format, and its reader. The lines are plain: ended by a LF
// (a CR before it dropped), of any length; nothing else in the text has a
// meaning of its own.
#include "records/path_list.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "basics/date.h"
#include "basics/text.h"

// Reads and writes the lines of a path list and builds the paths by which its entries are matched
// with found files. Loaded text goes through a ListReader, which cuts it into lines and passes
// those that are not the first, empty or begun by '#' to ParseEntryLine. A line that parses
// becomes a reference entry through AppendEntry; one that fails is reported and left out. Escaped
// and Unescaped, and FormatIsoTime and ParseIsoTime, are pairs that must stay inverse, or written
// lists no longer read back. The MatchPath overloads must likewise agree on one spelling, since
// PathsWithDigests collects paths as plain strings.
const char kPathListMarker[] = "# quillan reference list 2";

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// ReadField holds the unescaped text to these widths, and AppendEntry relies on that when it
// copies by the text's own length.
constexpr std::size_t kVersionWidth = 4;
constexpr std::size_t kProductWidth = 8;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Only one CR goes, and it goes before the line is tested for being empty, so a lone CR LF counts
// as an empty line.
std::string_view WithoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The argument is unsigned so that the shift gives an index from 0 to 15: 0xC2 becomes "c2".
void PutHexDigits(std::string& out, unsigned char c) {
  const char digits[] = "0123456789abcdef";
  out += digits[c >> 4];
  out += digits[c & 15];
}

void PutHex(std::string& out, unsigned char c) {
  out += "\\x";
  PutHexDigits(out, c);
}

// Both cases of the letters are read, though PutHexDigits writes small ones; -1 marks a character
// that is no hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- The calendar (proleptic Gregorian, days since 1970-01-01) ----

int DaysInMonth(int64_t year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Only remainders of 0 are tested, so the rule works for negative years too: 2000 and -4 are
  // leap years, 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // `month` must be 1 to 12 here; ParseIsoTime tests that before it calls.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Exactly `count` decimal digits at `at`, moved past.
bool Digits(std::string_view text, std::size_t& at, std::size_t count, int64_t& value) {
  value = 0;
  for (std::size_t k = 0; k < count; ++k, ++at) {
    if (at >= text.size() || !IsAsciiDigit(text[at])) return false;
    // There is no overflow test: ParseIsoTime asks for at most 12 digits, which an int64_t holds.
    value = value * 10 + (text[at] - '0');
  }
  return true;
}

bool Literal(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// ---- Numbers ----

// Decimal digits only, at most `limit`.
bool ParseUnsigned(std::string_view text, uint64_t limit, uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (!IsAsciiDigit(c)) return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before the multiplication, so that `value` can't wrap. With limit 4294967295 and
    // value 429496729, a digit 5 passes (4294967290 / 10 is 429496729), while a digit 6 fails
    // (4294967289 / 10 is 429496728).
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

bool ParseOctalMode(std::string_view text, uint32_t& mode) {
  // Leading zeros are allowed up to six digits, which also keeps the sum far below the range of
  // uint32_t.
  if (text.empty() || text.size() > 6) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return false;
    value = value * 8 + static_cast<uint32_t>(c - '0');
  }
  // Only the twelve low bits may be set: "0644" gives 420, while "100644" gives 33188 and is
  // refused.
  if (value > 07777) return false;
  mode = value;
  return true;
}

bool ParseDigest(std::string_view text, uint8_t digest[32]) {
  if (text.size() != 64) return false;
  for (std::size_t k = 0; k < 32; ++k) {
    // Two characters make one byte, the high half first: "c2" gives 12 * 16 + 2 = 194. On a bad
    // digit the bytes before it have already been stored.
    int high = HexValue(text[2 * k]), low = HexValue(text[2 * k + 1]);
    if (high < 0 || low < 0) return false;
    digest[k] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

// ---- The fields of an entry line ----

enum Field { kDir, kFile, kSize, kMtime, kVersion, kProduct, kSha256, kMode, kOwner, kGroup };
// In the order of Field: FieldNamed returns an index into this table as the field's number, and
// ReadField takes the name for its messages from it.
constexpr const char* kFieldNames[] = {"dir",     "file",   "size", "mtime", "version",
                                       "product", "sha256", "mode", "owner", "group"};
constexpr int kFields = 10;

int FieldNamed(std::string_view key) {
  for (int k = 0; k < kFields; ++k) {
    if (key == kFieldNames[k]) return k;
  }
  return -1;
}

// Reads the value of field `field` into `entry`; false with `why` set.
bool ReadField(int field, std::string_view value, PathListEntry& entry, std::string& why) {
  const std::string name = kFieldNames[field];
  uint64_t number = 0;
  switch (field) {
    case kDir:
    case kFile: {
      std::string& text = field == kDir ? entry.line : entry.below;
      // The comma operator sets `why` first and then makes the result false; the other refusals
      // below work the same way.
      if (!Unescaped(value, text)) return why = "bad escape in '" + name + "'", false;
      if (text.empty()) return why = "empty '" + name + "'", false;
      // This comes after the test for empty text, because front() and back() need at least one
      // character. AppendEntry takes the name from behind the last '/', so a trailing one would
      // leave it empty.
      if (field == kFile && (IsSeparator(text.back()) || IsSeparator(text.front()))) {
        return why = "'file' must not begin or end with '/'", false;
      }
      return true;
    }
    case kSize:
      // The limit is that of int64_t, so the cast below can't turn a size negative.
      if (!ParseUnsigned(value, INT64_MAX, number)) return why = "bad or too large size", false;
      entry.size = static_cast<int64_t>(number);
      return true;
    case kMtime:
      if (!ParseIsoTime(value, entry.mtime)) return why = "bad time", false;
      return true;
    case kVersion:
    case kProduct: {
      std::string& text = field == kVersion ? entry.version : entry.product;
      if (!Unescaped(value, text)) return why = "bad escape in '" + name + "'", false;
      std::size_t width = field == kVersion ? kVersionWidth : kProductWidth;
      // Counts bytes after unescaping, so "\s" takes one place of the width, not two.
      if (text.size() > width) return why = "'" + name + "' too long", false;
      // A NUL can get here through the escape "\x00", which Unescaped accepts.
      if (text.find('\0') != std::string::npos) return why = "NUL in '" + name + "'", false;
      return true;
    }
    case kSha256:
      if (!ParseDigest(value, entry.digest)) return why = "sha256 not 64 hex digits", false;
      entry.has_digest = true;
      return true;
    case kMode:
      if (!ParseOctalMode(value, entry.mode)) return why = "bad mode", false;
      return true;
    default:  // kOwner, kGroup
      if (!ParseUnsigned(value, UINT32_MAX, number)) return why = "bad " + name, false;
      (field == kOwner ? entry.owner : entry.group) = static_cast<uint32_t>(number);
      return true;
  }
}

// The reference entry of a well-formed line.
void AppendEntry(const PathListEntry& e) {
  // The fields of the line are spread over two objects: name, size, date, version and product go
  // into the reference entry itself, and what only a path list holds goes into its ListedFile.
  ReferenceEntry* entry = AppendReference();
  std::size_t slash = e.below.rfind('/');
  // The name is the part behind the last '/': "sys/a.dll" gives "a.dll". A `below` without folders
  // is the name as it stands.
  entry->name = slash == std::string::npos ? e.below : e.below.substr(slash + 1);
  entry->size = e.size;
  int64_t year = 0;
  int month = 0, day = 0;
  UtcDate(e.mtime, year, month, day);
  // The entry counts its years from 1900, as 16 bits. Years after 34667 or before -30868 don't fit
  // and are held at the nearest end of the range; the exact time stays in listed->mtime.
  year -= 1900;
  entry->day = static_cast<int16_t>(day);
  entry->month = static_cast<int16_t>(month);
  entry->year = static_cast<int16_t>(year < INT16_MIN   ? INT16_MIN
                                     : year > INT16_MAX ? INT16_MAX
                                                        : year);
  // Fills the field with blanks first, so that a shorter version is padded: "1.2" is stored as
  // "1.2" and one blank.
  std::memset(entry->version, ' ', kVersionWidth);
  std::memcpy(entry->version, e.version.data(), e.version.size());
  std::memcpy(entry->product, e.product.data(), e.product.size());
  auto listed = std::make_unique<ListedFile>();
  listed->line = NormalisedFolder(e.line);
  listed->below = e.below;
  // Built from the raw parts by the function that splits `below` itself, so the folder part is
  // normalised while the name keeps its bytes.
  listed->path = MatchPath(e.line, e.below);
  listed->mtime = e.mtime;
  listed->has_digest = e.has_digest;
  std::memcpy(listed->digest, e.digest, sizeof e.digest);
  listed->has_mode = e.has_mode;
  listed->mode = e.mode;
  listed->owner = e.owner;
  listed->group = e.group;
  entry->listed = std::move(listed);
}

// Reads the lines of one path list, however they come in pieces.
class ListReader {
 public:
  explicit ListReader(const std::string& file_name) : file_name_(file_name) {}

  // A line that lies whole within one piece is read in place without a copy. One cut by the end of
  // a piece is gathered in pending_: the pieces "ab" and "c\nd" give the line "abc" and leave "d"
  // waiting.
  void Add(std::string_view piece) {
    std::size_t start = 0;
    for (std::size_t end; (end = piece.find('\n', start)) != std::string_view::npos;
         start = end + 1) {
      if (pending_.empty()) {
        Line(piece.substr(start, end - start));
      } else {
        pending_.append(piece.substr(start, end - start));
        Line(pending_);
        pending_.clear();
      }
    }
    // Must copy, because ReadPathList overwrites its buffer with the next piece. A CR at the very
    // end waits here too and is dropped once its LF has come.
    pending_.append(piece.substr(start));
  }

  void End() {
    // The last line may lack its LF. Without this call after the last Add that entry would be
    // lost.
    if (!pending_.empty()) Line(pending_);
    pending_.clear();
  }

 private:
  void Line(std::string_view line) {
    line = WithoutCr(line);
    if (++number_ == 1 || line.empty() || line[0] == '#') return;
    PathListEntry entry;
    std::string why;
    if (!ParseEntryLine(line, entry, why)) {
      SayAboutList(file_name_ + " line " + std::to_string(number_) + ": " + ShownName(why) +
                   "; entry left out\n");
      return;
    }
    AppendEntry(entry);
  }

  // A reference, so the caller's string must outlive the reader.
  const std::string& file_name_;
  std::string pending_;
  long number_ = 0;
};

}  // namespace

bool IsPathList(std::string_view text) {
  std::size_t length = std::strlen(kPathListMarker);
  if (text.substr(0, length) != kPathListMarker) return false;
  std::string_view rest = text.substr(length);
  // The marker has to fill its line: with another digit behind it, as in "list 20", the text is
  // not taken for this format.
  return rest.empty() || rest[0] == '\n' || rest.substr(0, 2) == "\r\n";
}

// ---- Paths ----

std::string NormalisedFolder(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (IsSeparator(c)) {
      // A separator is written only when none was written just before, so "C:\a//b\" becomes
      // "C:/a/b/" here and loses its last '/' below.
      if (out.empty() || out.back() != '/') out += '/';
    } else {
      out += c;
    }
  }
  // The length test keeps a path of separators alone as "/" instead of emptying it.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // An empty folder adds no separator, which would turn a bare name into a path from the root; "/"
  // already ends with one.
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

PathParts PartsOf(const Dir& dir, std::string_view name) {
  const std::string path = PathOf(dir);
  // The [DIRECTORIES] line is the directory at the top of the chain.
  const FolderPlace* top = &dir;
  while (top->parent != nullptr) top = top->parent;
  // The path is split by the length of the top directory's name, not by searching for it, and
  // never beyond the path's own end.
  std::size_t written = top->name.size() < path.size() ? top->name.size() : path.size();
  PathParts parts;
  parts.line = NormalisedFolder(std::string_view(path).substr(0, written));
  std::string rest = NormalisedFolder(std::string_view(path).substr(written));
  // The cut can fall just before a separator. With the top "C:\a" and the path "C:\a\b", the rest
  // is "/b" and has to become "b", since `below` is relative to the line.
  if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  parts.below = JoinPath(rest, name);
  return parts;
}

std::string MatchPath(const Dir& dir, std::string_view name) {
  return JoinPath(NormalisedFolder(PathOf(dir)), name);
}

std::string MatchPath(const FoundFile& file) {
  if (file.dir == nullptr) return file.name;
  return MatchPath(*file.dir, file.name);
}

std::string MatchPath(std::string_view line, std::string_view below) {
  std::size_t slash = below.rfind('/');
  // Without a folder in `below` only `line` is normalised.
  if (slash == std::string_view::npos) return JoinPath(NormalisedFolder(line), below);
  std::string folder(line);
  // A doubled separator does no harm, as it is collapsed below: the line "C:\Win\" and the part
  // "sys/a.dll" give "C:\Win\/sys", then "C:/Win/sys", then "C:/Win/sys/a.dll".
  folder += '/';
  folder += below.substr(0, slash);
  return JoinPath(NormalisedFolder(folder), below.substr(slash + 1));
}

// ---- Field text ----

std::string Escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendEscaped(out, bytes);
  return out;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      switch (c) {
        case '\\':
          out += "\\\\";
          break;
        case ' ':
          // A raw blank would end the field in ParseEntryLine, so it must never reach a line.
          out += "\\s";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          if (IsControlByte(c)) {
            PutHex(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    std::size_t length = Utf8SequenceLength(bytes.substr(i));
    // U+0080 to U+009F are well-formed UTF-8, written 0xC2 and a byte below 0xA0, but are control
    // characters and so are escaped. Length 2 is tested first, so the second byte exists when it
    // is read.
    bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0;
    if (length == 0 || c1) {
      // Escapes one byte and goes on with the next, so that a broken sequence costs only the bytes
      // that don't fit and valid text behind it stays readable.
      PutHex(out, c);
      ++i;
      continue;
    }
    out.append(bytes.substr(i, length));
    i += length;
  }
}

bool Unescaped(std::string_view text, std::string& bytes) {
  // The output is emptied first and filled as the text is read, so after a failure it holds the
  // part before the error.
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || IsControlByte(c)) return false;
    if (c != '\\') {
      bytes += static_cast<char>(c);
      continue;
    }
    // A backslash as the last character has nothing to escape.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        bytes += '\\';
        break;
      case 's':
        bytes += ' ';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 'x': {
        // A missing digit counts as a bad one, so "\x4" at the end of the text is refused without
        // reading past it.
        int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// ---- Times ----

void UtcDate(int64_t seconds, int64_t& year, int& month, int& day) {
  // Rounds down, not towards zero: second -1 belongs to day -1, 1969-12-31.
  CivilFromDays(FloorDiv(seconds, kSecondsPerDay), year, month, day);
}

std::size_t FormatIsoTime(int64_t seconds, char (&text)[40]) {
  int64_t days = FloorDiv(seconds, kSecondsPerDay);
  int64_t in_day = seconds % kSecondsPerDay;  // days * 86400 may not fit
  // The remainder has the sign of `seconds`. For -1 it is -1, which becomes 86399, or 23:59:59 of
  // the day before 1970.
  if (in_day < 0) in_day += kSecondsPerDay;
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  char* p = text;
  // The sign tells the reader that more than four digits may follow: year 12345 is written
  // "+012345", year -44 "-000044".
  bool expanded = year < 0 || year > 9999;
  if (expanded) *p++ = year < 0 ? '-' : '+';
  char reversed[24];
  auto magnitude = static_cast<unsigned long long>(year < 0 ? -year : year);
  int count = static_cast<int>(ReversedDigits(magnitude, reversed));
  // Pads with zeros to the least width; the digits then follow from the back of `reversed`, where
  // the highest one stands.
  for (int i = count; i < (expanded ? 6 : 4); ++i) *p++ = '0';
  while (count > 0) *p++ = reversed[--count];
  auto two = [&p](char separator, int value) {
    *p++ = separator;
    *p++ = static_cast<char>('0' + value / 10);
    *p++ = static_cast<char>('0' + value % 10);
  };
  two('-', month);
  two('-', day);
  two('T', static_cast<int>(in_day / 3600));
  // Whole minutes of the day, less the full hours: 3725 seconds are 62 minutes, which gives
  // 01:02:05.
  two(':', static_cast<int>(in_day / 60 % 60));
  two(':', static_cast<int>(in_day % 60));
  *p++ = 'Z';
  return static_cast<std::size_t>(p - text);
}

std::string IsoTime(int64_t seconds) {
  char text[40];
  // The length is needed because FormatIsoTime writes no NUL at its end.
  return std::string(text, FormatIsoTime(seconds, text));
}

bool ParseIsoTime(std::string_view text, int64_t& seconds) {
  std::size_t at = 0;
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    ++at;
    std::size_t digits = 0;
    while (at + digits < text.size() && IsAsciiDigit(text[at + digits])) ++digits;
    // Twelve digits are enough for the years an int64_t of seconds reaches, and keep the day count
    // far from overflowing. A signed year with four digits is refused.
    if (digits < 6 || digits > 12 || !Digits(text, at, digits, year)) return false;
    if (negative) year = -year;
  } else if (!Digits(text, at, 4, year)) {
    return false;
  }
  if (!Literal(text, at, '-') || !Digits(text, at, 2, month) || !Literal(text, at, '-') ||
      !Digits(text, at, 2, day) || !Literal(text, at, 'T') || !Digits(text, at, 2, hour) ||
      !Literal(text, at, ':') || !Digits(text, at, 2, minute) || !Literal(text, at, ':') ||
      !Digits(text, at, 2, second) || !Literal(text, at, 'Z') || at != text.size()) {
    return false;
  }
  // The month is tested before DaysInMonth uses it as an index. Second 60 is refused, so leap
  // seconds can't be given.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, static_cast<int>(month)) ||
      hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  int64_t days = DaysFromCivil(year, static_cast<int>(month), static_cast<int>(day));
  int64_t in_day = hour * 3600 + minute * 60 + second;
  // Before 1970 the day's seconds count back from the day after, so that
  // the first second that fits (in 292277022657 BC) is found.
  int64_t back = days < 0 ? 1 : 0;
  int64_t value = 0;
  // For the smallest int64_t the day is -106751991167301, and that times 86400 would not fit. One
  // day later gives -9223372036854720000, and adding 30592 - 86400 = -55808 reaches exactly
  // -9223372036854775808.
  if (__builtin_mul_overflow(days + back, kSecondsPerDay, &value) ||
      __builtin_add_overflow(value, in_day - back * kSecondsPerDay, &value)) {
    return false;
  }
  seconds = value;
  return true;
}

// ---- Entries ----

std::string EntryLine(const PathListEntry& e) {
  std::string line;
  AppendEntryLine(line, e);
  return line;
}

void AppendEntryLine(std::string& line, const PathListEntry& e) {
  line += "dir=";
  AppendEscaped(line, e.line);
  line += " file=";
  AppendEscaped(line, e.below);
  line += " size=";
  line += std::to_string(e.size);
  line += " mtime=";
  line += IsoTime(e.mtime);
  line += " version=";
  AppendEscaped(line, e.version);
  line += " product=";
  AppendEscaped(line, e.product);
  if (e.has_digest) {
    line += " sha256=";
    for (uint8_t byte : e.digest) PutHexDigits(line, byte);
  }
  if (e.has_mode) {
    char mode[64];
    // The buffer suffices for any values: 20 characters of names and blanks, 11 octal and twice 10
    // decimal digits make 51, and the NUL 52.
    std::snprintf(mode, sizeof mode, " mode=%04o owner=%u group=%u", e.mode, e.owner, e.group);
    line += mode;
  }
  line += '\n';
}

bool ParseEntryLine(std::string_view line, PathListEntry& entry, std::string& why) {
  entry = PathListEntry();
  // Marks the fields met so far, which finds both repeated and missing ones, so the fields may
  // come in any order.
  bool seen[kFields] = {};
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    std::string_view field = line.substr(start, end - start);
    start = end + 1;
    // Several blanks in a row, or blanks at either end, yield empty fields and are passed over.
    if (field.empty()) continue;
    // Splits at the first '='; Escaped leaves that character alone, so a value may hold more of
    // them.
    std::size_t equals = field.find('=');
    if (equals == std::string_view::npos) return why = "a field without '='", false;
    int which = FieldNamed(field.substr(0, equals));
    if (which < 0) {
      why = "unknown field '" + std::string(field.substr(0, equals)) + "'";
      return false;
    }
    if (seen[which]) return why = "field '" + std::string(kFieldNames[which]) + "' twice", false;
    seen[which] = true;
    if (!ReadField(which, field.substr(equals + 1), entry, why)) return false;
  }
  // Relies on the order of Field: the six from kDir to kProduct are required, those after them
  // optional.
  for (int k = kDir; k <= kProduct; ++k) {
    if (!seen[k]) return why = "no '" + std::string(kFieldNames[k]) + "' field", false;
  }
  // All three or none: one has_mode flag answers for them together.
  if (seen[kMode] != seen[kOwner] || seen[kMode] != seen[kGroup]) {
    return why = "mode, owner and group go together", false;
  }
  entry.has_mode = seen[kMode];
  return true;
}

void ReadPathListText(std::string_view text, const std::string& file_name) {
  ListReader reader(file_name);
  reader.Add(text);
  reader.End();
}

void ReadPathList(BinaryFile& file, const std::string& file_name) {
  ListReader reader(file_name);
  std::string piece(std::size_t{1} << 16, '\0');
  for (int64_t offset = 0;;) {
    // A read may give less than asked for; the offset moves by what came, and only a read of
    // nothing ends the loop.
    std::size_t got = file.ReadAt(offset, piece.data(), piece.size());
    if (got == 0) break;
    reader.Add(std::string_view(piece.data(), got));
    offset += static_cast<int64_t>(got);
  }
  reader.End();
}

std::unordered_set<std::string> PathsWithDigests(const ReferenceEntry* head) {
  std::unordered_set<std::string> paths;
  for (const ReferenceEntry* e = head; e != nullptr; e = e->next) {
    // Entries without a ListedFile hold no path and are skipped. The set keeps a path once even if
    // several lists name it.
    if (e->listed != nullptr && e->listed->has_digest) paths.insert(e->listed->path);
  }
  return paths;
}

bool NeedsDetails(const ReferenceEntry* head) {
  for (const ReferenceEntry* e = head; e != nullptr; e = e->next) {
    // Owner and group need no test of their own, as ParseEntryLine admits them only with a mode.
    if (e->listed != nullptr && (e->listed->has_digest || e->listed->has_mode)) return true;
  }
  return false;
}
