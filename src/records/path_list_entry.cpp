// Path lists: the field text and the entry lines of the second
// reference-list format. The lines are plain: ended by a LF (a CR before it
// dropped), of any length; nothing else in the text has a meaning of its own.
#include "records/path_list_entry.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "basics/ascii.h"
#include "basics/dates.h"
#include "basics/text.h"

// Turns path-list entries into lines of text and back, for versions 2 and 3 of the format.
// PathListVersion finds the version from the first line, and the caller passes it on to
// AppendEntryLine or ParseEntryLine, where it decides which fields exist and which are required.
// ParseEntryLine splits a line into fields, has ReadField store them one by one, and only then
// checks that they fit together. Writer and reader must change together: a field that
// AppendEntryLine leaves out must be optional in the reader, and one it writes must be accepted
// for that type of entry.
const char kPathListMarker[] = "# quillan reference list 2";
// Differs from the marker of version 2 only in its last character, so a text can begin with at
// most one of them.
const char kPathListMarker3[] = "# quillan reference list 3";

namespace {

constexpr std::size_t kVersionWidth = 4;
constexpr std::size_t kProductWidth = 8;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Serves both the escapes and the digest, which is why the "\x" is left to PutHex.
void PutHexDigits(std::string& out, unsigned char c) {
  const char digits[] = "0123456789abcdef";
  out += digits[c >> 4];
  out += digits[c & 15];
}

void PutHex(std::string& out, unsigned char c) {
  out += "\\x";
  PutHexDigits(out, c);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- Numbers ----

// Decimal digits only, at most `limit`.
bool ParseUnsigned(std::string_view text, uint64_t limit, uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (!IsAsciiDigit(c)) return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // The test runs before the value grows. With limit 4294967295, "4294967295" passes, while at
    // the last digit of "4294967296" the bound is 429496728, less than the 429496729 read so far,
    // and the text is refused.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

bool ParseOctalMode(std::string_view text, uint32_t& mode) {
  // The bound on the length comes first, so the loop can't overflow; six octal digits give at most
  // 262143.
  if (text.empty() || text.size() > 6) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return false;
    value = value * 8 + static_cast<uint32_t>(c - '0');
  }
  if (value > 07777) return false;
  // Stored only after all tests, so a refused text leaves `mode` as it was.
  mode = value;
  return true;
}

bool ParseDigest(std::string_view text, uint8_t digest[32]) {
  if (text.size() != 64) return false;
  for (std::size_t k = 0; k < 32; ++k) {
    int high = HexValue(text[2 * k]), low = HexValue(text[2 * k + 1]);
    // -1 from either half refuses the digest, so a partly readable one is never reported as good.
    if (high < 0 || low < 0) return false;
    digest[k] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

// ---- The fields of an entry line ----

enum Field {
  // The values index kFieldNames and the `seen` array. The first six must stay together at the
  // front, since a version 2 line is checked by running from kDir to kProduct.
  kDir,
  kFile,
  kSize,
  kMtime,
  kVersion,
  kProduct,
  kSha256,
  kMode,
  kOwner,
  kGroup,
  // From version 3 on.
  kType,
  kTarget,
  kDevice,
  kFileVersion,
  kProductVersion,
  kProductName,
  kCompany,
  kPackage,
  kPackageVersion,
};
// In the order of Field; a new field needs its name at the same place here and kFields raised with
// it.
constexpr const char* kFieldNames[] = {
    "dir",          "file",    "size",    "mtime",          "version",
    "product",      "sha256",  "mode",    "owner",          "group",
    "type",         "target",  "device",  "file_version",   "product_version",
    "product_name", "company", "package", "package_version"};
constexpr int kFields = 19;
// The number of fields before kType, that is 10, so new fields have to go behind it or version 2
// would begin to accept them.
constexpr int kFieldsOfVersion2 = kType;

// Only the names the version knows are searched. In a version 2 line "type" gives -1 and is
// reported as an unknown field.
int FieldNamed(std::string_view key, int version) {
  int fields = version >= 3 ? kFields : kFieldsOfVersion2;
  for (int k = 0; k < fields; ++k) {
    if (key == kFieldNames[k]) return k;
  }
  return -1;
}

// MAJOR,MINOR in decimal.
bool ParseDevice(std::string_view text, uint32_t& major, uint32_t& minor) {
  // Splits at the first comma. "8,1" gives 8 and 1; "8,1,2" fails because "1,2" is not all digits,
  // and "8," because the second number is empty.
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  uint64_t a = 0, b = 0;
  if (!ParseUnsigned(text.substr(0, comma), UINT32_MAX, a) ||
      !ParseUnsigned(text.substr(comma + 1), UINT32_MAX, b)) {
    return false;
  }
  // Both numbers are stored only after both have been read.
  major = static_cast<uint32_t>(a);
  minor = static_cast<uint32_t>(b);
  return true;
}

// The text of the provenance field `field` of `entry`.
std::string* ProvenanceField(PathListEntry& entry, int field) {
  switch (field) {
    case kFileVersion:
      return &entry.file_version;
    case kProductVersion:
      return &entry.product_version;
    case kProductName:
      return &entry.product_name;
    case kCompany:
      return &entry.company;
    case kPackage:
      return &entry.package;
    default:
      return &entry.package_version;
  }
}

// Reads the value of field `field` into `entry`; false with `why` set.
bool ReadField(int field, std::string_view value, PathListEntry& entry, std::string& why,
               int version) {
  const std::string name = kFieldNames[field];
  uint64_t number = 0;
  switch (field) {
    case kDir:
    case kFile: {
      std::string& text = field == kDir ? entry.line : entry.below;
      if (!Unescaped(value, text)) return why = "bad escape in '" + name + "'", false;
      // Must come before back() and front() below, which need at least one character.
      if (text.empty()) return why = "empty '" + name + "'", false;
      // From version 3 on a backslash is part of a name, and only '/' separates.
      bool ends = version >= 3 ? text.back() == '/' || text.front() == '/'
                               : IsSeparator(text.back()) || IsSeparator(text.front());
      // The test for separators is worked out for 'dir' as well but applies to 'file' alone, so a
      // folder may be "/". A file text that decodes to "\a" is refused in version 2 and a plain
      // name in version 3.
      if (field == kFile && ends) return why = "'file' must not begin or end with '/'", false;
      return true;
    }
    case kSize:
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
      // The width is that of the decoded bytes: a version of four blanks takes eight characters in
      // the line and still fits.
      if (text.size() > width) return why = "'" + name + "' too long", false;
      if (text.find('\0') != std::string::npos) return why = "NUL in '" + name + "'", false;
      return true;
    }
    case kSha256:
      if (!ParseDigest(value, entry.digest)) return why = "sha256 not 64 hex digits", false;
      // Set only after the whole digest has been read, so the flag never stands for a partial one.
      entry.has_digest = true;
      return true;
    case kMode:
      if (!ParseOctalMode(value, entry.mode)) return why = "bad mode", false;
      // has_mode is not set here but at the end of ParseEntryLine, once owner and group are known
      // to be there too.
      return true;
    case kType:
      // The value is looked up as it stands, without unescaping. The writer leaves the field out
      // for files, so a line without it keeps the type a new entry starts with.
      if (!TypeNamed(value, entry.type)) return why = "bad type", false;
      return true;
    case kTarget:
      if (!Unescaped(value, entry.target)) return why = "bad escape in 'target'", false;
      // A link has to say where it points, so an empty value is no better than a missing field.
      if (entry.target.empty()) return why = "empty 'target'", false;
      return true;
    case kDevice:
      if (!ParseDevice(value, entry.major, entry.minor)) return why = "bad device", false;
      entry.has_device = true;
      return true;
    case kFileVersion:
    case kProductVersion:
    case kProductName:
    case kCompany:
    case kPackage:
    case kPackageVersion: {
      std::string* text = ProvenanceField(entry, field);
      if (!Unescaped(value, *text)) return why = "bad escape in '" + name + "'", false;
      // AppendProvenance and AppendPackages leave empty texts out, so absence is the only way to
      // say that there is none.
      if (text->empty()) return why = "empty '" + name + "'", false;
      return true;
    }
    default:  // kOwner, kGroup
      // The limit is that of uint32_t, so the cast below loses nothing.
      if (!ParseUnsigned(value, UINT32_MAX, number)) return why = "bad " + name, false;
      (field == kOwner ? entry.owner : entry.group) = static_cast<uint32_t>(number);
      return true;
  }
}

}  // namespace

// Gives 2 or 3, or 0 when the text begins with neither marker line.
int PathListVersion(std::string_view text) {
  for (const char* marker : {kPathListMarker, kPathListMarker3}) {
    std::size_t length = std::strlen(marker);
    // substr stops at the end of a short text, which then differs from the marker.
    if (text.substr(0, length) != marker) continue;
    std::string_view rest = text.substr(length);
    // The marker must be the whole line, ended by LF, by CR LF or by the end of the text; "list
    // 30" is not version 3.
    if (rest.empty() || rest[0] == '\n' || rest.substr(0, 2) == "\r\n") {
      // Compares addresses, not characters: `marker` holds the address of one of the two arrays.
      return marker == kPathListMarker ? 2 : 3;
    }
  }
  return 0;
}

bool IsPathList(std::string_view text) { return PathListVersion(text) != 0; }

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
        // Blanks separate the fields of a line, so one within a value has to be written
        // differently.
        case ' ':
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
          // What is left below 0x80 is printed as it is, '=' included, because the reader splits a
          // field only at its first '='.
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
    // Catches U+0080 to U+009F, control characters in two bytes. U+0085, the bytes C2 85, comes
    // out as "\xc2\x85", while U+00A0 is kept.
    bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0;
    if (length == 0 || c1) {
      PutHex(out, c);
      // Only one byte is passed, so what follows a broken byte is examined afresh.
      ++i;
      continue;
    }
    out.append(bytes.substr(i, length));
    i += length;
  }
}

bool Unescaped(std::string_view text, std::string& bytes) {
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The writer escapes these bytes, so a raw one means that the line was not made by the rules.
    // Malformed UTF-8 is not looked for here.
    if (c == ' ' || IsControlByte(c)) return false;
    if (c != '\\') {
      bytes += static_cast<char>(c);
      continue;
    }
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
        // Checks that the digit exists before reading it; at the end of the text -1 leads to the
        // refusal below.
        int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step passes the second one.
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// ---- Entries ----

std::string EntryLine(const PathListEntry& e, int version) {
  std::string line;
  AppendEntryLine(line, e, version);
  return line;
}

namespace {

// The packages that installed a file or link, where it has them.
void AppendPackages(std::string& line, const PathListEntry& e) {
  if (!e.package.empty()) {
    line += " package=";
    AppendEscaped(line, e.package);
  }
  if (!e.package_version.empty()) {
    line += " package_version=";
    AppendEscaped(line, e.package_version);
  }
}

// The fields of an entry that is no file (version 3 on).
void AppendOtherEntry(std::string& line, const PathListEntry& e) {
  line += " type=";
  line += TypeName(e.type);
  line += " mtime=";
  line += IsoTime(e.mtime);
  line += " product=";
  AppendEscaped(line, e.product);
  // FitsItsType demands a target of links and forbids it elsewhere. The target must not be empty
  // if the line is to be read back.
  if (e.type == EntryType::kLink) {
    line += " target=";
    AppendEscaped(line, e.target);
    AppendPackages(line, e);
  }
  // For the line to read back, has_device must be set for character and block devices and for no
  // other type.
  if (e.has_device) {
    line += " device=";
    line += std::to_string(e.major);
    line += ',';
    line += std::to_string(e.minor);
  }
}

// A file's version resource and packages, where it has them.
void AppendProvenance(std::string& line, const PathListEntry& e) {
  // Holds pointers to the entry's strings, so nothing is copied for each line written.
  const std::pair<const char*, const std::string*> fields[] = {
      {" file_version=", &e.file_version},
      {" product_version=", &e.product_version},
      {" product_name=", &e.product_name},
      {" company=", &e.company},
  };
  for (const auto& [key, text] : fields) {
    // An empty text is skipped, since ReadField refuses a provenance field without a value.
    if (text->empty()) continue;
    line += key;
    AppendEscaped(line, *text);
  }
  AppendPackages(line, e);
}

}  // namespace

void AppendEntryLine(std::string& line, const PathListEntry& e, int version) {
  line += "dir=";
  AppendEscaped(line, e.line);
  line += " file=";
  AppendEscaped(line, e.below);
  // Version 2 has no types, so there an entry takes the form of a file whatever its type is.
  if (version >= 3 && e.type != EntryType::kFile) {
    AppendOtherEntry(line, e);
  } else {
    line += " size=";
    line += std::to_string(e.size);
    line += " mtime=";
    line += IsoTime(e.mtime);
    line += " version=";
    AppendEscaped(line, e.version);
    line += " product=";
    AppendEscaped(line, e.product);
    if (version >= 3) AppendProvenance(line, e);
  }
  // Version 3 allows a digest for files only; in version 2 the flag alone decides.
  if (e.has_digest && (version < 3 || e.type == EntryType::kFile)) {
    line += " sha256=";
    for (uint8_t byte : e.digest) PutHexDigits(line, byte);
  }
  if (e.has_mode) {
    char mode[64];
    // At most 51 characters and the NUL, so 64 are enough. The mode is padded to four octal
    // digits: 420 is written "0644".
    std::snprintf(mode, sizeof mode, " mode=%04o owner=%u group=%u", e.mode, e.owner, e.group);
    line += mode;
  }
  line += '\n';
}

namespace {

// Sets `why` to `before`, the field's name and `after`: false.
bool Unfit(std::string& why, const char* before, int field, const char* after) {
  why.assign(before);
  why.append(kFieldNames[field]);
  why.append(after);
  return false;
}

// What a version 3 line must and must not hold for its type.
bool FitsItsType(const PathListEntry& entry, const bool (&seen)[kFields], std::string& why) {
  const bool file = entry.type == EntryType::kFile;
  const bool link = entry.type == EntryType::kLink;
  for (int k : {kSize, kVersion, kSha256, kFileVersion, kProductVersion, kProductName, kCompany}) {
    if (!file && seen[k]) return Unfit(why, "'", k, "' only for files");
  }
  for (int k : {kPackage, kPackageVersion}) {
    if (!file && !link && seen[k]) return Unfit(why, "'", k, "' only for files and links");
  }
  // The order decides which missing field is named first. Size and version come last and are
  // required of files alone.
  const int needed[] = {kDir, kFile, kMtime, kProduct, kSize, kVersion};
  for (int k : needed) {
    if ((file || (k != kSize && k != kVersion)) && !seen[k])
      return Unfit(why, "no '", k, "' field");
  }
  // One comparison covers both faults, a link without a target and a target on something else;
  // `link` then picks the message.
  if (link != seen[kTarget])
    return why = link ? "no 'target' field" : "'target' only for links", false;
  const bool device = entry.type == EntryType::kChar || entry.type == EntryType::kBlock;
  // The same for devices: the field is there exactly when the type is kChar or kBlock.
  if (device != seen[kDevice]) {
    return why = device ? "no 'device' field" : "'device' only for devices", false;
  }
  return true;
}

}  // namespace

bool ParseEntryLine(std::string_view line, PathListEntry& entry, std::string& why, int version) {
  // Starts from a fresh entry, so nothing of an earlier line survives when the caller uses the
  // same object again.
  entry = PathListEntry();
  bool seen[kFields] = {};
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    std::string_view field = line.substr(start, end - start);
    // For the last field this lands one past the end of the line, which ends the loop.
    start = end + 1;
    if (field.empty()) continue;
    std::size_t equals = field.find('=');
    if (equals == std::string_view::npos) return why = "a field without '='", false;
    int which = FieldNamed(field.substr(0, equals), version);
    if (which < 0) {
      why = "unknown field '" + std::string(field.substr(0, equals)) + "'";
      return false;
    }
    // A repeated field is refused before it is read, so the second value can't overwrite the
    // first.
    if (seen[which]) return why = "field '" + std::string(kFieldNames[which]) + "' twice", false;
    seen[which] = true;
    if (!ReadField(which, field.substr(equals + 1), entry, why, version)) return false;
  }
  if (version >= 3) {
    if (!FitsItsType(entry, seen, why)) return false;
  } else {
    for (int k = kDir; k <= kProduct; ++k) {
      if (!seen[k]) return why = "no '" + std::string(kFieldNames[k]) + "' field", false;
    }
  }
  // Comparing mode with each of the other two is enough to make all three present or all absent.
  if (seen[kMode] != seen[kOwner] || seen[kMode] != seen[kGroup]) {
    return why = "mode, owner and group go together", false;
  }
  entry.has_mode = seen[kMode];
  return true;
}
