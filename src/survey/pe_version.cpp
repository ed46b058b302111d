#include "survey/pe_version.h"

#include <cstring>

#include "basics/text.h"
#include "basics/utf16.h"
#include "records/records.h"

namespace {

// At most this much of a file is read for its version resource.
constexpr std::size_t kReadBudget = std::size_t{1} << 20;

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kLfanewOffset = 0x3C;
// "PE\0\0" and the COFF file header, with the places of its fields that
// matter here; the optional header follows.
constexpr std::size_t kNtPrefixSize = 4 + 20;
constexpr std::size_t kSectionCountAt = 4 + 2;
constexpr std::size_t kOptionalSizeAt = 4 + 16;
constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
// Where the optional header keeps the number of data directories and the
// directories themselves, for PE32 and PE32+.
constexpr std::size_t kPe32DirectoryCount = 92;
constexpr std::size_t kPe32PlusDirectoryCount = 108;
constexpr uint32_t kResourceDirectory = 2;  // IMAGE_DIRECTORY_ENTRY_RESOURCE
constexpr std::size_t kDirectoryEntrySize = 8;
// The headers are read as far as the resource directory's entry of a PE32+
// optional header.
constexpr std::size_t kNtHeadersRead =
    kNtPrefixSize + kPe32PlusDirectoryCount + 4 + (kResourceDirectory + 1) * kDirectoryEntrySize;
constexpr std::size_t kSectionHeaderSize = 40;

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kVersionInfoName = 1;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr std::size_t kResourceDirectorySize = 16;
constexpr std::size_t kResourceEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
// The VS_VERSIONINFO block's length is a 16-bit number.
constexpr std::size_t kMaxVersionInfo = 0xFFFF;

constexpr std::size_t kBlockHeaderSize = 6;  // wLength, wValueLength, wType
constexpr std::size_t kFixedInfoSize = 52;   // VS_FIXEDFILEINFO
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;

uint16_t U16(std::string_view bytes, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

uint32_t U32(std::string_view bytes, std::size_t at) {
  return U16(bytes, at) | static_cast<uint32_t>(U16(bytes, at + 2)) << 16;
}

std::size_t Align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// Reads of one file, each inside its size, all of them within the budget.
class ImageReader {
 public:
  ImageReader(BinaryFile& file, int64_t size) : file_(file), size_(size) {}
  int64_t size() const { return size_; }
  // The `count` bytes at `offset` into `out`; false when they do not all
  // lie inside the file, would pass the budget, or could not all be read.
  bool Read(int64_t offset, std::size_t count, std::string& out) {
    if (offset < 0 || offset > size_ || static_cast<uint64_t>(size_ - offset) < count) return false;
    if (count > budget_) return false;
    budget_ -= count;
    out.resize(count);
    return file_.ReadAt(offset, out.data(), count) == count;
  }

 private:
  BinaryFile& file_;
  int64_t size_;
  std::size_t budget_ = kReadBudget;
};

// The section that holds the resources: the RVAs its bytes in the file
// stand for, and where those bytes begin.
struct ResourceSection {
  uint64_t base = 0;  // the resource directory's RVA, which the tree counts from
  uint64_t start = 0;
  uint64_t span = 0;
  int64_t file_offset = 0;

  // The file offset of the `count` bytes at `rva`; false unless they all
  // lie inside the section.
  bool Locate(uint64_t rva, uint64_t count, int64_t& offset) const {
    if (rva < start || rva - start > span || count > span - (rva - start)) return false;
    offset = file_offset + static_cast<int64_t>(rva - start);
    return true;
  }
};

// The resource directory's RVA from the headers (`headers` holds their
// first bytes, as many as the file has up to kNtHeadersRead); false when
// the optional header names none.
bool ResourceRva(std::string_view headers, uint32_t& rva) {
  std::size_t optional_size = U16(headers, kOptionalSizeAt);
  std::size_t count_at =
      U16(headers, kNtPrefixSize) == kPe32Magic ? kPe32DirectoryCount : kPe32PlusDirectoryCount;
  std::size_t entry_at = count_at + 4 + kResourceDirectory * kDirectoryEntrySize;
  if (entry_at + kDirectoryEntrySize > optional_size) return false;
  if (kNtPrefixSize + entry_at + kDirectoryEntrySize > headers.size()) return false;
  if (U32(headers, kNtPrefixSize + count_at) <= kResourceDirectory) return false;
  rva = U32(headers, kNtPrefixSize + entry_at);
  return rva != 0;
}

// The headers at `lfanew` into `headers`, up to kNtHeadersRead bytes of
// them or the end of the file; false unless they begin an image: "PE\0\0"
// and the magic of a PE32 or PE32+ optional header.
bool ReadNtHeaders(ImageReader& reader, int64_t lfanew, std::string& headers) {
  if (lfanew >= reader.size()) return false;
  int64_t rest = reader.size() - lfanew;
  std::size_t count =
      rest < static_cast<int64_t>(kNtHeadersRead) ? static_cast<std::size_t>(rest) : kNtHeadersRead;
  if (count < kNtPrefixSize + 2 || !reader.Read(lfanew, count, headers)) return false;
  uint16_t magic = U16(headers, kNtPrefixSize);
  return std::memcmp(headers.data(), "PE\0\0", 4) == 0 &&
         (magic == kPe32Magic || magic == kPe32PlusMagic);
}

// The section of the table at `table_offset` (`count` headers) that holds
// `rva`: the first whose bytes in the file stand for it.
bool FindSection(ImageReader& reader, int64_t table_offset, std::size_t count, uint32_t rva,
                 ResourceSection& section) {
  std::string table;
  if (count == 0 || !reader.Read(table_offset, count * kSectionHeaderSize, table)) return false;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = i * kSectionHeaderSize;
    uint32_t virtual_size = U32(table, at + 8);
    uint32_t start = U32(table, at + 12);
    uint32_t raw_size = U32(table, at + 16);
    uint32_t raw_offset = U32(table, at + 20);
    // Past its virtual size the raw data is only padding; past its raw
    // size the section holds zeros that the file does not.
    uint32_t span = virtual_size != 0 && virtual_size < raw_size ? virtual_size : raw_size;
    if (rva < start || rva - start >= span) continue;
    if (raw_offset > reader.size() || span > reader.size() - raw_offset) return false;
    section.base = rva;
    section.start = start;
    section.span = span;
    section.file_offset = raw_offset;
    return true;
  }
  return false;
}

// The entries of the resource directory at `offset` (from the resource
// directory's start), all of them inside the section.
bool ReadDirectory(ImageReader& reader, const ResourceSection& section, uint32_t offset,
                   std::string& entries) {
  int64_t at = 0;
  std::string header;
  if (!section.Locate(section.base + offset, kResourceDirectorySize, at) ||
      !reader.Read(at, kResourceDirectorySize, header)) {
    return false;
  }
  std::size_t count = std::size_t{U16(header, 12)} + U16(header, 14);
  std::size_t size = count * kResourceEntrySize;
  int64_t entries_at = 0;
  if (count == 0 ||
      !section.Locate(section.base + offset + kResourceDirectorySize, size, entries_at)) {
    return false;
  }
  return reader.Read(entries_at, size, entries);
}

constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

// The first entry named by the number `id`, or kNoEntry.
std::size_t FindId(std::string_view entries, uint32_t id) {
  for (std::size_t at = 0; at < entries.size(); at += kResourceEntrySize) {
    if (U32(entries, at) == id) return at;
  }
  return kNoEntry;
}

// The subdirectory the entry at `at` leads to; false when it leads to data.
bool Subdirectory(std::string_view entries, std::size_t at, uint32_t& offset) {
  uint32_t target = U32(entries, at + 4);
  offset = target & ~kHighBit;
  return (target & kHighBit) != 0;
}

// The version resource's data, as much of it as a VS_VERSIONINFO block can
// span: the tree's three levels, each entry checked for its kind.
bool VersionData(ImageReader& reader, const ResourceSection& section, std::string& data) {
  std::string entries;
  uint32_t offset = 0;
  if (!ReadDirectory(reader, section, 0, entries)) return false;
  std::size_t type = FindId(entries, kRtVersion);
  if (type == kNoEntry || !Subdirectory(entries, type, offset)) return false;
  if (!ReadDirectory(reader, section, offset, entries)) return false;
  std::size_t name = FindId(entries, kVersionInfoName);
  if (!Subdirectory(entries, name == kNoEntry ? 0 : name, offset)) return false;
  if (!ReadDirectory(reader, section, offset, entries)) return false;
  if (Subdirectory(entries, 0, offset)) return false;

  int64_t at = 0;
  std::string entry;
  if (!section.Locate(section.base + offset, kDataEntrySize, at) ||
      !reader.Read(at, kDataEntrySize, entry)) {
    return false;
  }
  uint32_t rva = U32(entry, 0);
  uint32_t size = U32(entry, 4);
  if (!section.Locate(rva, size, at)) return false;
  return reader.Read(at, size < kMaxVersionInfo ? size : kMaxVersionInfo, data);
}

// ---- The VS_VERSIONINFO block and its children ----

// One block of the resource, as its header, its key (with its NUL) and its
// value's padding place it; its children follow its value, up to its end.
struct Block {
  std::size_t end = 0;
  uint16_t value_length = 0;  // wValueLength: bytes, or characters for a String
  std::u16string key;
  std::size_t value = 0;     // where the value begins, after the key's padding
  std::size_t children = 0;  // where the first child begins, for a value in bytes
};

// The block at `at`, which must end by `limit`; false when it is shorter
// than its header, has no room for its key's NUL, or runs past `limit`.
bool ReadBlock(std::string_view data, std::size_t at, std::size_t limit, Block& block) {
  if (at > limit || limit - at < kBlockHeaderSize) return false;
  std::size_t length = U16(data, at);
  if (length < kBlockHeaderSize || length > limit - at) return false;
  block.end = at + length;
  block.value_length = U16(data, at + 2);
  block.key.clear();
  std::size_t i = at + kBlockHeaderSize;
  for (;; i += 2) {
    if (block.end - i < 2) return false;
    char16_t c = U16(data, i);
    if (c == 0) break;
    block.key.push_back(c);
  }
  std::size_t after_key = i + 2;
  block.value = Align4(after_key) < block.end ? Align4(after_key) : block.end;
  std::size_t after_value = Align4(block.value + block.value_length);
  block.children = after_value < block.end ? after_value : block.end;
  return true;
}

// The children of a block, in order, up to the first that is damaged.
class Children {
 public:
  Children(std::string_view data, const Block& parent)
      : data_(data), at_(parent.children), end_(parent.end) {}
  bool Next(Block& child) {
    if (at_ >= end_ || !ReadBlock(data_, at_, end_, child)) return false;
    at_ = Align4(child.end);
    return true;
  }

 private:
  std::string_view data_;
  std::size_t at_;
  std::size_t end_;
};

// True if `key` is `name` (7-bit ASCII), regardless of case.
bool KeyIs(const std::u16string& key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char16_t c = key[i];
    char16_t folded = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    if (folded != static_cast<unsigned char>(AsciiLower(name[i]))) return false;
  }
  return true;
}

// The StringTable key of the first \VarFileInfo\Translation pair, in
// 7-bit ASCII ("" when there is none).
std::string TranslationKey(std::string_view data, const Block& var_file_info) {
  Children vars(data, var_file_info);
  Block var;
  while (vars.Next(var)) {
    if (!KeyIs(var.key, "Translation")) continue;
    if (var.value_length < 4 || var.end - var.value < 4) return "";
    static const char kHex[] = "0123456789abcdef";
    uint32_t pair = static_cast<uint32_t>(U16(data, var.value)) << 16 | U16(data, var.value + 2);
    std::string key(8, '0');
    for (int i = 7; i >= 0; --i, pair >>= 4) key[i] = kHex[pair & 15];
    return key;
  }
  return "";
}

// The value of a String block: up to its first NUL, its stated length in
// characters or its end.
std::string StringValue(std::string_view data, const Block& string) {
  std::u16string text;
  std::size_t end = (string.end - string.value) / 2 < string.value_length
                        ? string.end
                        : string.value + std::size_t{string.value_length} * 2;
  for (std::size_t at = string.value; end - at >= 2; at += 2) {
    char16_t c = U16(data, at);
    if (c == 0) break;
    text.push_back(c);
  }
  return Wtf8FromUtf16(text);
}

// ProductName and CompanyName from the StringTable of `language` (else the
// first table) of a StringFileInfo block.
void ReadStrings(std::string_view data, const Block& string_file_info, const std::string& language,
                 PeVersion& version) {
  Children tables(data, string_file_info);
  Block table;
  Block chosen;
  bool found = false;
  while (tables.Next(table)) {
    bool named = !language.empty() && KeyIs(table.key, language);
    if (!found || named) chosen = table;
    found = true;
    if (named) break;
  }
  if (!found) return;
  Children strings(data, chosen);
  Block string;
  while (strings.Next(string)) {
    if (!version.has_product_name && KeyIs(string.key, "ProductName")) {
      version.has_product_name = true;
      version.product_name = StringValue(data, string);
    } else if (!version.has_company && KeyIs(string.key, "CompanyName")) {
      version.has_company = true;
      version.company = StringValue(data, string);
    }
  }
}

// The versions of the fixed part, when the value of `top` (the
// VS_VERSIONINFO block) is a sound VS_FIXEDFILEINFO.
void ReadFixed(std::string_view data, const Block& top, PeVersion& version) {
  if (top.value_length != kFixedInfoSize || top.end - top.value < kFixedInfoSize) return;
  if (U32(data, top.value) != kFixedInfoSignature) return;
  const std::size_t kFileVersion = 8;
  for (std::size_t half = 0; half < 4; ++half) {
    std::size_t word = top.value + kFileVersion + (half / 2) * 4 + (half % 2 == 0 ? 2 : 0);
    version.file_version[half] = U16(data, word);
    version.product_version[half] = U16(data, word + 8);
  }
  version.has_fixed = true;
}

// The VS_VERSIONINFO block at the start of `data`; false when it is none.
bool ReadVersionInfo(std::string_view data, PeVersion& version) {
  Block top;
  if (!ReadBlock(data, 0, data.size(), top) || !KeyIs(top.key, "VS_VERSION_INFO")) return false;
  ReadFixed(data, top, version);
  Children children(data, top);
  Block child;
  Block string_file_info;
  bool has_strings = false;
  std::string language;
  bool has_language = false;
  while (children.Next(child)) {
    if (!has_strings && KeyIs(child.key, "StringFileInfo")) {
      string_file_info = child;
      has_strings = true;
    } else if (!has_language && KeyIs(child.key, "VarFileInfo")) {
      language = TranslationKey(data, child);
      has_language = true;
    }
  }
  if (has_strings) ReadStrings(data, string_file_info, language, version);
  return true;
}

}  // namespace

bool LooksLikePe(std::string_view first_bytes) {
  return first_bytes.size() >= kDosHeaderSize && first_bytes[0] == 'M' && first_bytes[1] == 'Z';
}

PeRead ReadPeVersion(BinaryFile& file, int64_t size, PeVersion& version) {
  version = PeVersion();
  ImageReader reader(file, size);
  std::string bytes;
  if (!reader.Read(0, kDosHeaderSize, bytes) || !LooksLikePe(bytes)) return PeRead::kNotPe;
  int64_t lfanew = U32(bytes, kLfanewOffset);
  if (!ReadNtHeaders(reader, lfanew, bytes)) return PeRead::kNotPe;

  uint32_t rva = 0;
  ResourceSection section;
  std::string data;
  if (!ResourceRva(bytes, rva)) return PeRead::kNoVersion;
  int64_t table = lfanew + static_cast<int64_t>(kNtPrefixSize) + U16(bytes, kOptionalSizeAt);
  if (!FindSection(reader, table, U16(bytes, kSectionCountAt), rva, section) ||
      !VersionData(reader, section, data) || !ReadVersionInfo(data, version)) {
    version = PeVersion();
    return PeRead::kNoVersion;
  }
  return PeRead::kVersion;
}

std::string VersionText(const uint16_t (&v)[4]) { return ResourceVersionText(v); }
