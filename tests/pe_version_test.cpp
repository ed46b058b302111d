// The version resource of PE images: the images the cross tools built
// (tests/pe_images), files that are no images, a damaged copy for every bound
// the reader checks, and the reader's budget of 1 MiB.
#include "survey/pe_version.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "basics/text.h"
#include "helpers.h"
#include "host/host.h"
#include "pe_images.h"
#include "text_files.h"

namespace {

// Checks what ReadPeVersion makes of intact images, damaged copies and files of other kinds.
// ExpectRead is the common path: it wraps bytes in a CountingFile, calls the reader, compares the
// outcome with an Expected and holds the bytes asked for to kBudget. ImageMap finds the offsets of
// headers, resource tree and version blocks, and the DamageCases use them to alter a copy. The map
// has to come from the intact image, because it follows the same fields that the damage
// overwrites.
constexpr std::size_t kBudget = std::size_t{1} << 20;

// Little-endian: the bytes 0B 02 give 0x20b. The casts keep a byte of 0x80 or more from being
// sign-extended where char is signed, and at() throws on an offset past the end instead of reading
// there.
uint16_t Get16(const std::string& bytes, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                               static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}
uint32_t Get32(const std::string& bytes, std::size_t at) {
  // The high word is widened before the shift, since shifting it as an int could overflow.
  return Get16(bytes, at) | static_cast<uint32_t>(Get16(bytes, at + 2)) << 16;
}
void Put16(std::string& bytes, std::size_t at, uint32_t value) {
  bytes.at(at) = static_cast<char>(value & 0xFF);
  bytes.at(at + 1) = static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& bytes, std::size_t at, uint32_t value) {
  Put16(bytes, at, value & 0xFFFF);
  Put16(bytes, at + 2, value >> 16);
}

// A file in memory that counts the reads made of it and the bytes they ask
// for.
class CountingFile : public BinaryFile {
 public:
  explicit CountingFile(std::string_view bytes) : file_(bytes) {}
  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    ++reads;
    // Counts what is asked for, not what is delivered, so a read past the end weighs in full.
    requested += count;
    return file_.ReadAt(offset, buffer, count);
  }
  FileInfo Info() override { return file_.Info(); }

  std::size_t reads = 0;
  std::size_t requested = 0;

 private:
  MemoryFile file_;
};

// What a read is expected to give: null strings are absent ones.
struct Expected {
  // Three outcomes: kNotPe for no image, kNoVersion for an image without a readable version
  // resource, and kVersion for a resource of which single parts may still be absent.
  PeRead result;
  const char* file_version;  // null: no fixed part
  const char* product_version;
  // Null and "" differ: null expects no such string, "" one that is present but empty.
  const char* product;
  const char* company;
};

// Compares a read with what was expected, and checks that it stayed within
// the budget.
void ExpectRead(const std::string& bytes, const Expected& expected, int64_t size = -1) {
  // The size handed to the reader is the true length when the parameter is -1; a larger value
  // imitates a file that shrank after it was listed.
  CountingFile file(bytes);
  PeVersion version;
  PeRead result =
      ReadPeVersion(file, size < 0 ? static_cast<int64_t>(bytes.size()) : size, version);
  EXPECT_EQ(result, expected.result);
  EXPECT_LE(file.requested, kBudget);
  EXPECT_EQ(version.has_fixed, expected.file_version != nullptr);
  if (version.has_fixed && expected.file_version != nullptr) {
    EXPECT_EQ(VersionText(version.file_version), expected.file_version);
    EXPECT_EQ(VersionText(version.product_version), expected.product_version);
  }
  EXPECT_EQ(version.has_product_name, expected.product != nullptr);
  // An absent string must also be left empty, not hold part of a failed read.
  EXPECT_EQ(version.product_name, expected.product != nullptr ? expected.product : "");
  EXPECT_EQ(version.has_company, expected.company != nullptr);
  EXPECT_EQ(version.company, expected.company != nullptr ? expected.company : "");
}

// What the built images hold.
const Expected kProgramGerman = {PeRead::kVersion, "1.2.3.4", "5.6.7.8",
                                 "Pr\xc3\xbc"
                                 "fprogramm \xf0\x9f\x98\x80",
                                 "M\xc3\xbcller & S\xc3\xb6hne"};
// The strings of the first table, which is taken when the translation cannot be used or names no
// table.
const Expected kProgramEnglish = {PeRead::kVersion, "1.2.3.4", "5.6.7.8", "Quillan Test Program",
                                  "Example Corp"};
const Expected kProgramNoStrings = {PeRead::kVersion, "1.2.3.4", "5.6.7.8", nullptr, nullptr};
const Expected kNotPe = {PeRead::kNotPe, nullptr, nullptr, nullptr, nullptr};
const Expected kNoVersion = {PeRead::kNoVersion, nullptr, nullptr, nullptr, nullptr};

struct GoodImage {
  const char* name;
  Expected expected;
};
const GoodImage kGoodImages[] = {
    {"program64.exe", kProgramGerman},
    // The translation names the French table; its company name ends in an
    // unpaired surrogate, which WTF-8 keeps.
    {"library32.dll",
     {PeRead::kVersion, "10.0.19041.65535", "10.0.0.1", "Biblioth\xc3\xa8que d'essai",
      "Soci\xc3\xa9t\xc3\xa9 \xed\xa0\x80"}},
    // No fixed part and no translation: the first table.
    {"no_fixed64.dll", {PeRead::kVersion, nullptr, nullptr, "Neutral Product", "Neutral Company"}},
    {"plain64.exe", kNoVersion},
};

// Where the parts of a built image lie: the headers by their fields, the
// resource tree by walking it, the blocks of the version resource by their
// keys. The images have one name and one language of RT_VERSION.
struct ImageMap {
  // Each step builds on the offsets found before it, so the order matters. An intact image with a
  // .rsrc section is expected.
  explicit ImageMap(const std::string& image) {
    lfanew = Get32(image, 0x3C);
    // A 4-byte signature comes first, then the COFF header of 20 bytes with the section count at 2
    // and the optional header's size at 16. The optional header follows at 4 + 20 = 24.
    section_count = lfanew + 6;
    optional_size = lfanew + 20;
    optional = lfanew + 24;
    // The magic 0x20b marks PE32+, whose wider fields push the directory count from 92 to 108.
    directory_count = optional + (Get16(image, optional) == 0x20b ? 108 : 92);
    // Directory entries of 8 bytes follow the 4-byte count, and entry 2 is the resource directory:
    // in PE32+ it lies 108 + 4 + 16 = 128 bytes into the optional header.
    resource_entry = directory_count + 4 + 2 * 8;
    std::size_t table = optional + Get16(image, optional_size);
    for (std::size_t i = 0; i < Get16(image, section_count); ++i) {
      // Section headers are 40 bytes long. Comparing 6 bytes takes in the NUL, so a longer name
      // that starts with .rsrc does not match.
      if (image.compare(table + i * 40, 6, ".rsrc\0", 6) == 0) section = table + i * 40;
    }
    section_rva = Get32(image, section + 12);
    section_size = Get32(image, section + 8);
    // FileOffset uses section and section_rva, so both must be set by now.
    root = FileOffset(image, Get32(image, resource_entry));
    // Entries of 8 bytes follow the directory's 16-byte header. Only the type id 16, RT_VERSION,
    // ends the loop; without one, at() throws at the end of the image.
    for (std::size_t at = root + 16;; at += 8) {
      if (Get32(image, at) == 16) {
        type_entry = at;
        break;
      }
    }
    // The top bit says that the entry leads to a directory; the other 31 bits are an offset from
    // the root of the tree, not from the start of the file.
    names = root + (Get32(image, type_entry + 4) & 0x7FFFFFFF);
    name_entry = names + 16;
    languages = root + (Get32(image, name_entry + 4) & 0x7FFFFFFF);
    language_entry = languages + 16;
    data_entry = root + Get32(image, language_entry + 4);
    data_size = Get32(image, data_entry + 4);
    // The data entry holds an RVA, unlike the entries of the tree with their offsets from the
    // root, so it has to go through FileOffset.
    version = FileOffset(image, Get32(image, data_entry));
  }

  std::size_t FileOffset(const std::string& image, uint32_t rva) const {
    // Holds for addresses in the resource section only: with the section at RVA 0x5000 and its
    // data at 0x800 in the file, RVA 0x5010 lies at 0x810.
    return Get32(image, section + 20) + (rva - section_rva);
  }

  // The block whose key is `key`, the first after `from`.
  static std::size_t Block(const std::string& image, std::u16string_view key, std::size_t from) {
    std::string pattern;
    for (char16_t c : key) pattern += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    // With its terminating NUL the pattern does not match a longer key that begins with this one.
    pattern += std::string(2, '\0');
    std::size_t at = image.find(pattern, from);
    EXPECT_NE(at, std::string::npos);
    // Three 16-bit words stand before the key: length, value length and type, hence 6 back. A
    // missing key fails the test and gives 0 rather than a wrapped offset.
    return at == std::string::npos ? 0 : at - 6;
  }

  // These are positions in the file, also section_count and optional_size, which say where those
  // fields lie and not what they hold. Only section_rva, section_size and data_size are values
  // read from the image.
  std::size_t lfanew = 0, section_count = 0, optional_size = 0, optional = 0;
  std::size_t directory_count = 0, resource_entry = 0, section = 0;
  uint32_t section_rva = 0, section_size = 0;
  std::size_t root = 0, type_entry = 0, names = 0, name_entry = 0, languages = 0;
  std::size_t language_entry = 0, data_entry = 0, version = 0;
  uint32_t data_size = 0;
};

using Damage = std::function<void(std::string& image, const ImageMap& map)>;

struct DamageCase {
  const char* what;
  Damage damage;
  Expected expected;
};

// The blocks of program64.exe's version resource.
std::size_t StringFileInfo(const std::string& image, const ImageMap& map) {
  return ImageMap::Block(image, u"StringFileInfo", map.version);
}
std::size_t GermanTable(const std::string& image, const ImageMap& map) {
  // Keys are searched byte for byte, so the letter case must be the image's own: B0 here, b0 in
  // the English table.
  return ImageMap::Block(image, u"040704B0", map.version);
}
std::size_t EnglishTable(const std::string& image, const ImageMap& map) {
  return ImageMap::Block(image, u"040904b0", map.version);
}
std::size_t GermanProduct(const std::string& image, const ImageMap& map) {
  // Searched from the German table on, because the English table before it has a ProductName too.
  return ImageMap::Block(image, u"ProductName", GermanTable(image, map));
}
std::size_t Translation(const std::string& image, const ImageMap& map) {
  return ImageMap::Block(image, u"Translation", map.version);
}
// Where the value of the String block at `at` begins.
std::size_t ValueOf(std::size_t at) { return at + 6 + 24 + 2; }  // "ProductName\0", padding

const std::vector<DamageCase>& DamageCases() {
  // Built on first use and kept. The cases follow the way from the DOS header through sections and
  // resource tree down to a single string.
  static const std::vector<DamageCase> cases = {
      // Not an image: the checks before the optional header's magic.
      {"the DOS header cut short", [](std::string& i, const ImageMap&) { i.resize(63); }, kNotPe},
      {"e_lfanew at the end", [](std::string& i, const ImageMap&) { Put32(i, 0x3C, i.size()); },
       kNotPe},
      {"e_lfanew far outside", [](std::string& i, const ImageMap&) { Put32(i, 0x3C, 0xFFFFFFF0); },
       kNotPe},
      {"cut inside the COFF header",
       [](std::string& i, const ImageMap& m) { i.resize(m.lfanew + 12); }, kNotPe},
      {"cut inside the magic", [](std::string& i, const ImageMap& m) { i.resize(m.optional + 1); },
       kNotPe},
      {"no PE signature", [](std::string& i, const ImageMap& m) { i[m.lfanew + 1] = 'X'; }, kNotPe},
      {"a ROM optional header",
       [](std::string& i, const ImageMap& m) { Put16(i, m.optional, 0x107); }, kNotPe},
      // An image without a version resource that can be read: the headers.
      {"cut after the magic", [](std::string& i, const ImageMap& m) { i.resize(m.optional + 2); },
       kNoVersion},
      {"an optional header too short for the resource entry",
       [](std::string& i, const ImageMap& m) {
         // Ends the optional header at 128 + 4 = 132, inside the resource entry: its address still
         // fits, its size does not.
         Put16(i, m.optional_size, m.resource_entry + 4 - m.optional);
       },
       kNoVersion},
      {"two data directories only",
       [](std::string& i, const ImageMap& m) { Put32(i, m.directory_count, 2); }, kNoVersion},
      {"no resource directory",
       [](std::string& i, const ImageMap& m) { Put32(i, m.resource_entry, 0); }, kNoVersion},
      {"no sections", [](std::string& i, const ImageMap& m) { Put16(i, m.section_count, 0); },
       kNoVersion},
      {"the section table past the end",
       [](std::string& i, const ImageMap& m) { Put16(i, m.optional_size, 0xFFF0); }, kNoVersion},
      {"more sections than the file holds",
       [](std::string& i, const ImageMap& m) { Put16(i, m.section_count, 0xFFFF); }, kNoVersion},
      {"the resource directory in no section",
       [](std::string& i, const ImageMap& m) { Put32(i, m.resource_entry, 0x7FFFFF00); },
       kNoVersion},
      {"the resource section's data past the end",
       [](std::string& i, const ImageMap& m) { Put32(i, m.section + 20, i.size() - 8); },
       kNoVersion},
      {"a resource section longer than the file",
       [](std::string& i, const ImageMap& m) {
         // Virtual size and raw size are both raised to 1 MiB, so that neither still states the
         // true length.
         Put32(i, m.section + 8, 0x100000);
         Put32(i, m.section + 16, 0x100000);
       },
       kNoVersion},
      // The resource tree.
      {"a root directory whose entries pass the section",
       [](std::string& i, const ImageMap& m) { Put16(i, m.root + 14, 0x7FFF); }, kNoVersion},
      {"no RT_VERSION", [](std::string& i, const ImageMap& m) { Put32(i, m.type_entry, 17); },
       kNoVersion},
      {"RT_VERSION as a named type",
       [](std::string& i, const ImageMap& m) { Put32(i, m.type_entry, 0x80000010); }, kNoVersion},
      {"the type leading to data",
       [](std::string& i, const ImageMap& m) {
         Put32(i, m.type_entry + 4, Get32(i, m.type_entry + 4) & 0x7FFFFFFF);
       },
       kNoVersion},
      {"the type leading back to the root",
       [](std::string& i, const ImageMap& m) { Put32(i, m.type_entry + 4, 0x80000000); },
       kNoVersion},
      {"the name leading back to the root",
       [](std::string& i, const ImageMap& m) { Put32(i, m.name_entry + 4, 0x80000000); },
       kNoVersion},
      {"the name leading past the section",
       [](std::string& i, const ImageMap& m) { Put32(i, m.name_entry + 4, 0xFFFFFFF0); },
       kNoVersion},
      {"a language directory without entries",
       [](std::string& i, const ImageMap& m) { Put16(i, m.languages + 14, 0); }, kNoVersion},
      {"the language leading to a directory",
       [](std::string& i, const ImageMap& m) {
         // The tree has three levels: type, name and language. A set top bit here claims a fourth.
         Put32(i, m.language_entry + 4, 0x80000000 | Get32(i, m.language_entry + 4));
       },
       kNoVersion},
      {"the data entry past the section",
       [](std::string& i, const ImageMap& m) {
         // A data entry takes 16 bytes, so only half of it fits 8 bytes before the end of the
         // section.
         Put32(i, m.language_entry + 4, m.section_size - 8);
       },
       kNoVersion},
      {"the data past the section",
       [](std::string& i, const ImageMap& m) {
         // The address is still inside the section, but only 16 bytes remain there, fewer than
         // data_size.
         Put32(i, m.data_entry, m.section_rva + m.section_size - 16);
       },
       kNoVersion},
      {"a data size past the section",
       [](std::string& i, const ImageMap& m) { Put32(i, m.data_entry + 4, 0x10000); }, kNoVersion},
      {"a data size of 0", [](std::string& i, const ImageMap& m) { Put32(i, m.data_entry + 4, 0); },
       kNoVersion},
      {"the version as name 2 rather than 1",
       [](std::string& i, const ImageMap& m) { Put32(i, m.name_entry, 2); }, kProgramGerman},
      {"the version as a named name",
       [](std::string& i, const ImageMap& m) { Put32(i, m.name_entry, 0x80000000); },
       kProgramGerman},
      // The VS_VERSIONINFO block.
      {"a version block longer than the data",
       [](std::string& i, const ImageMap& m) { Put16(i, m.version, m.data_size + 4); }, kNoVersion},
      {"a version block shorter than its header",
       [](std::string& i, const ImageMap& m) { Put16(i, m.version, 4); }, kNoVersion},
      {"a version block without room for its key's NUL",
       [](std::string& i, const ImageMap& m) { Put16(i, m.version, 36); }, kNoVersion},
      {"another key than VS_VERSION_INFO",
       [](std::string& i, const ImageMap& m) { i[m.version + 6 + 2 * 14] = 'X'; }, kNoVersion},
      {"the fixed part's signature wrong",
       [](std::string& i, const ImageMap& m) { Put32(i, m.version + 40, 0xFEEF04BE); },
       {PeRead::kVersion, nullptr, nullptr, kProgramGerman.product, kProgramGerman.company}},
      {"a fixed part of 50 bytes",
       [](std::string& i, const ImageMap& m) { Put16(i, m.version + 2, 50); },
       {PeRead::kVersion, nullptr, nullptr, kProgramGerman.product, kProgramGerman.company}},
      // The fixed part is then read as a child, which is longer than its parent.
      {"no fixed part stated",
       [](std::string& i, const ImageMap& m) { Put16(i, m.version + 2, 0); },
       {PeRead::kVersion, nullptr, nullptr, nullptr, nullptr}},
      // The children.
      {"StringFileInfo past the version block",
       [](std::string& i, const ImageMap& m) {
         std::size_t at = StringFileInfo(i, m);
         // The version block has m.version + its length - at bytes left from this child on; 4 more
         // make the child longer than its parent allows.
         Put16(i, at, m.version + Get16(i, m.version) - at + 4);
       },
       kProgramNoStrings},
      {"VarFileInfo of length 0",
       [](std::string& i, const ImageMap& m) {
         // A length of 0 gives no way on to a next block. The translation is lost with it, so the
         // first table, the English one, is used.
         Put16(i, ImageMap::Block(i, u"VarFileInfo", m.version), 0);
       },
       kProgramEnglish},
      {"a translation of half a pair",
       [](std::string& i, const ImageMap& m) { Put16(i, Translation(i, m) + 2, 2); },
       kProgramEnglish},
      {"a translation that names no table",
       [](std::string& i, const ImageMap& m) { Put16(i, Translation(i, m) + 6 + 24 + 2, 0x0408); },
       kProgramEnglish},
      // The German table that follows is then looked for at a place that is
      // not its start.
      {"a table whose length passes its padding",
       [](std::string& i, const ImageMap& m) {
         std::size_t at = EnglishTable(i, m);
         // Rounds the length up to a multiple of 4 and adds 1: a length of 150 would become 153,
         // and the next table would be looked for at 156 instead of 152.
         Put16(i, at, ((Get16(i, at) + 3) & ~3) + 1);
       },
       kProgramEnglish},
      {"a table's first string of length 0",
       [](std::string& i, const ImageMap& m) { Put16(i, GermanTable(i, m) + 24, 0); },
       kProgramNoStrings},
      // A string's value ends at its NUL, its stated length or its block's end.
      {"a product name without its NUL",
       [](std::string& i, const ImageMap& m) {
         std::size_t at = GermanProduct(i, m);
         // The value length counts UTF-16 units, here 16: twelve letters, a blank, two surrogates
         // and the NUL. X therefore replaces the NUL at 2 * 15 = 30 bytes into the value.
         Put16(i, ValueOf(at) + 2 * (Get16(i, at + 2) - 1), 'X');
       },
       {PeRead::kVersion, "1.2.3.4", "5.6.7.8",
        "Pr\xc3\xbc"
        "fprogramm \xf0\x9f\x98\x80X",
        kProgramGerman.company}},
      {"a product name without its NUL, stated longer than its block",
       [](std::string& i, const ImageMap& m) {
         std::size_t at = GermanProduct(i, m);
         // Must come before the next line, which overwrites the length that locates the NUL.
         Put16(i, ValueOf(at) + 2 * (Get16(i, at + 2) - 1), 'X');
         Put16(i, at + 2, 0x7FFF);
       },
       {PeRead::kVersion, "1.2.3.4", "5.6.7.8",
        "Pr\xc3\xbc"
        "fprogramm \xf0\x9f\x98\x80X",
        kProgramGerman.company}},
      {"a product name stated shorter",
       [](std::string& i, const ImageMap& m) { Put16(i, GermanProduct(i, m) + 2, 3); },
       {PeRead::kVersion, "1.2.3.4", "5.6.7.8", "Pr\xc3\xbc", kProgramGerman.company}},
      {"a product name with a NUL inside",
       [](std::string& i, const ImageMap& m) { Put16(i, ValueOf(GermanProduct(i, m)) + 4, 0); },
       {PeRead::kVersion, "1.2.3.4", "5.6.7.8", "Pr", kProgramGerman.company}},
      {"a product name stated empty",
       [](std::string& i, const ImageMap& m) { Put16(i, GermanProduct(i, m) + 2, 0); },
       {PeRead::kVersion, "1.2.3.4", "5.6.7.8", "", kProgramGerman.company}},
      {"a product name block holding only its key",
       [](std::string& i, const ImageMap& m) { Put16(i, GermanProduct(i, m), 6 + 24); },
       {PeRead::kVersion, "1.2.3.4", "5.6.7.8", "", kProgramGerman.company}},
  };
  return cases;
}

TEST_F(PeImagesTest, BuiltImagesGiveTheirVersions) {
  for (const GoodImage& image : kGoodImages) {
    SCOPED_TRACE(image.name);
    std::unique_ptr<BinaryFile> file = RealHost().OpenBinary(Image(image.name));
    ASSERT_NE(file, nullptr);
    PeVersion version;
    PeRead result = ReadPeVersion(*file, file->Info().size, version);
    EXPECT_EQ(result, image.expected.result);
    EXPECT_EQ(version.has_fixed, image.expected.file_version != nullptr);
    // The same from the bytes in memory, also within the budget.
    ExpectRead(ReadFileBytes(Image(image.name)), image.expected);
  }
}

TEST_F(PeImagesTest, DamagedCopiesGiveWhatCanBeReadSoundly) {
  const std::string image = ReadFileBytes(Image("program64.exe"));
  ASSERT_FALSE(image.empty());
  const ImageMap map(image);
  // Some cases reckon an offset from the root out of the section's size, such as section_size - 8;
  // that is right only if the tree begins where the section does.
  ASSERT_EQ(map.root, map.FileOffset(image, map.section_rva)) << "the tree starts its section";
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps damages from adding up and the map's offsets valid.
    std::string copy = image;
    c.damage(copy, map);
    // A damage that changed nothing would only test the intact image again.
    ASSERT_NE(copy, image);
    ExpectRead(copy, c.expected);
  }
}

// The PE32 layout keeps its data directories 16 bytes nearer.
TEST_F(PeImagesTest, DamagedPe32HeadersGiveNoVersion) {
  const std::string image = ReadFileBytes(Image("library32.dll"));
  const ImageMap map(image);
  ASSERT_EQ(Get16(image, map.optional), 0x10b);
  std::string copy = image;
  Put32(copy, map.directory_count, 2);
  ExpectRead(copy, kNoVersion);
  copy = image;
  // In PE32 the optional header then ends at 92 + 4 + 16 + 4 = 116, in the middle of the resource
  // entry.
  Put16(copy, map.optional_size, map.resource_entry + 4 - map.optional);
  ExpectRead(copy, kNoVersion);
}

// A file that gives fewer bytes than its size says (it shrank since it was
// listed) is damaged where it ends.
TEST_F(PeImagesTest, FileShorterThanItsSize) {
  const std::string image = ReadFileBytes(Image("program64.exe"));
  const ImageMap map(image);
  // The full size is still stated while the bytes are cut, so a read within that size comes up
  // short.
  int64_t size = static_cast<int64_t>(image.size());
  ExpectRead(image.substr(0, map.version + 100), kNoVersion, size);
  ExpectRead(image.substr(0, map.lfanew + 10), kNotPe, size);
  // Bytes after the image change nothing.
  ExpectRead(image + std::string(4096, '\0'), kProgramGerman);
}

// A file that is no image costs one read of 64 bytes, or none when it is
// shorter; one that starts like an image, what shows that it is none.
TEST(PeVersionTest, FilesThatAreNoImages) {
  // The literal is split after \x7f because the E of ELF would be taken as another hex digit. 7 +
  // 57 bytes make 64, just enough for the one read.
  std::string elf = std::string(
                        "\x7f"
                        "ELF\x02\x01\x01",
                        7) +
                    std::string(57, '\0');
  // These are 65 bytes; with fewer than 64 the reader would not read at all and the expected count
  // of 1 would be wrong.
  std::string text = "A text file that is long enough to be read at all by the reader.\n";
  std::string dos = "MZ" + std::string(62, '\0');
  // Points to 64, the end of these 64 bytes, so no header can follow and one read settles it.
  Put32(dos, 0x3C, 0x40);
  // Here something does follow at 64, and it takes the second read to find NE instead of PE.
  std::string ne = dos + "NE" + std::string(62, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    bool looks;  // like an image, by its first 64 bytes
    std::size_t reads;
  } cases[] = {
      {"empty", "", false, 0},         {"ELF", elf, false, 1},
      {"text", text, false, 1},        {"MZ of 63 bytes", "MZ" + std::string(61, '\0'), false, 0},
      {"a DOS program", dos, true, 1}, {"a 16-bit NE program", ne, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first 64 bytes alone are judged, so true does not promise an image: the DOS and NE
    // programs give true and still read as kNotPe.
    EXPECT_EQ(LooksLikePe(std::string_view(c.bytes).substr(0, 64)), c.looks);
    CountingFile file(c.bytes);
    PeVersion version;
    EXPECT_EQ(ReadPeVersion(file, static_cast<int64_t>(c.bytes.size()), version), PeRead::kNotPe);
    EXPECT_EQ(file.reads, c.reads);
    EXPECT_LE(file.requested, c.reads == 1 ? 64u : 64u + 160u);
  }
#ifndef _WIN32
  // The program of this host.
  std::unique_ptr<BinaryFile> program = RealHost().OpenBinary(QUILLAN_BINARY);
  // Left out on Windows, where the program is itself a PE image.
  ASSERT_NE(program, nullptr);
  PeVersion version;
  EXPECT_EQ(ReadPeVersion(*program, program->Info().size, version), PeRead::kNotPe);
#endif
}

// However large the structures an image states, at most 1 MiB of it is
// read: a section table of 65535 sections, a root directory of 131070
// entries in a resource section of 2 MiB.
TEST_F(PeImagesTest, ReadsAtMostOneMebibyte) {
  const std::string image = ReadFileBytes(Image("program64.exe"));
  const ImageMap map(image);

  // 65535 section headers of 40 bytes are 2621400 bytes. The 3 MiB appended can hold them, so the
  // end of the file is not what stops the reader.
  std::string sections = image + std::string(3 << 20, '\0');
  Put16(sections, map.section_count, 0xFFFF);
  ExpectRead(sections, kNoVersion);

  std::string entries = image;
  std::size_t start = map.FileOffset(image, map.section_rva);
  entries.resize(start + (2 << 20));
  Put32(entries, map.section + 8, 2 << 20);
  Put32(entries, map.section + 16, 2 << 20);
  // Named and numbered entries are counted apart: 2 * 65535 entries of 8 bytes and the 16-byte
  // header come to 1048576 bytes, the whole budget, and the image's headers have to be read before
  // them.
  Put16(entries, map.root + 12, 0xFFFF);
  Put16(entries, map.root + 14, 0xFFFF);
  ExpectRead(entries, kNoVersion);

  // A good image costs a few small reads.
  CountingFile file(image);
  PeVersion version;
  EXPECT_EQ(ReadPeVersion(file, static_cast<int64_t>(image.size()), version), PeRead::kVersion);
  // Both bounds would fail if the reader began to fetch whole sections instead of the structures
  // it needs.
  EXPECT_LE(file.reads, 12u);
  EXPECT_LE(file.requested, 4096u);
}

TEST(PeVersionTest, VersionText) {
  // The four words are written in decimal, high to low, without padding.
  EXPECT_EQ(VersionText({1, 2, 3, 4}), "1.2.3.4");
  EXPECT_EQ(VersionText({65535, 0, 10, 65535}), "65535.0.10.65535");
}

}  // namespace
