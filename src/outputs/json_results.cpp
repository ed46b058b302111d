// The JSON Lines results. Every text that comes from a file name, a list
// or a version goes through JsonWriter::TextMember, so that bytes that are
// not UTF-8 stay recoverable; the member names and verdict words are ours.
#include "outputs/json_results.h"

#include <cstring>
#include <optional>

#include "basics/dates.h"
#include "basics/entry_type.h"
#include "basics/paths.h"
#include "judge/fields.h"
#include "outputs/json_writer.h"
#include "parallel/ordered_chunks.h"

namespace {

// The files of a chunk of the results: a JSON line takes some 300 bytes,
// and the text of every chunk ahead is held at once (at a million files,
// 8 chunks of 2048 files held 5 MB).
constexpr std::size_t kChunkFiles = 512;
static_assert(kChunkFiles <= kMostWeightAhead, "a chunk weighed by its files can be ahead");

// `key` with the date of a record (years since 1900), or null for a day or
// month that no calendar has (an entry can be written so).
void DateMember(JsonWriter& out, const char* key, int day, int month, int year) {
  if (!IsCalendarDay(day, month)) {
    out.Key(key);
    out.Null();
    return;
  }
  char text[32];
  out.WordMember(key, std::string_view(text, FormatIsoDate(year + 1900, month, day, text)));
}

void VerdictMember(JsonWriter& out, VerdictKind kind) {
  switch (kind) {
    case VerdictKind::kOk:
      out.WordMember("verdict", "ok");
      return;
    case VerdictKind::kExpected:
    case VerdictKind::kReferences:
    case VerdictKind::kListed:
    case VerdictKind::kPackage:
      out.WordMember("verdict", "deviates");
      return;
    case VerdictKind::kUnexpected:
      out.WordMember("verdict", "unexpected");
      return;
  }
}

void DiffersMember(JsonWriter& out, FieldSet differs) {
  out.Key("differs");
  out.BeginArray();
  for (const FieldName& field : kFieldNames) {
    if (differs & field.field) out.Word(field.name);
  }
  out.EndArray();
}

// A version as the results carry it: without the padding of the design's
// columns, null where there is none.
void VersionMember(JsonWriter& out, const char* version) {
  std::string_view text(version);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) {
    out.Key("version");
    out.Null();
    return;
  }
  out.TextMember("version", text);
}

template <typename Entry>
void EntryFields(JsonWriter& out, const Entry& e) {
  out.TextMember("name", e.name);
  out.IntMember("size", e.size);
  DateMember(out, "date", e.day, e.month, e.year);
  VersionMember(out, e.version);
}

// A path-list entry's date is the UTC day of its time, whatever its year:
// the design's dates are held within 16 bits, a path list's times are not.
void ListedDateMember(JsonWriter& out, int64_t mtime) {
  int64_t year = 0;
  int month = 0, day = 0;
  UtcDate(mtime, year, month, day);
  char text[32];
  out.WordMember("date", std::string_view(text, FormatIsoDate(year, month, day, text)));
}

void ExpectedEntry(JsonWriter& out, const ExpectedFile& e) {
  out.BeginObject();
  out.WordMember("source", "ourfiles");
  EntryFields(out, e);
  out.EndObject();
}

// The time of last modification, in UTC.
void TimeMember(JsonWriter& out, const char* key, int64_t seconds) {
  char text[40];
  out.WordMember(key, std::string_view(text, FormatIsoTime(seconds, text)));
}

std::string_view DigestText(const uint8_t (&digest)[32], char (&text)[64]) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  return std::string_view(text, sizeof text);
}

// The SHA-256 in lowercase hex.
void DigestMember(JsonWriter& out, const char* key, const uint8_t (&digest)[32]) {
  char text[64];
  out.WordMember(key, DigestText(digest, text));
}

// The permission bits in octal (three digits, four with set-ID bits).
void ModeMember(JsonWriter& out, const char* key, uint32_t mode) {
  char text[4];
  int length = mode > 0777 ? 4 : 3;
  for (int i = length - 1; i >= 0; --i, mode >>= 3) text[i] = static_cast<char>('0' + (mode & 7));
  out.WordMember(key, std::string_view(text, static_cast<std::size_t>(length)));
}

// The mode, and the owner and group by number.
void ModeMembers(JsonWriter& out, uint32_t mode, uint32_t owner, uint32_t group) {
  ModeMember(out, "mode", mode);
  out.IntMember("owner", owner);
  out.IntMember("group", group);
}

// An MD5 in lowercase hex.
void Md5Member(JsonWriter& out, const char* key, const uint8_t (&md5)[16]) {
  static const char kHex[] = "0123456789abcdef";
  char text[32];
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = kHex[md5[i] >> 4];
    text[2 * i + 1] = kHex[md5[i] & 15];
  }
  out.WordMember(key, std::string_view(text, sizeof text));
}

void NullMember(JsonWriter& out, const char* key) {
  out.Key(key);
  out.Null();
}

// A text of a version resource or of the packages, null where none.
void OptionalText(JsonWriter& out, const char* key, const std::string& text) {
  if (text.empty()) return NullMember(out, key);
  out.TextMember(key, text);
}

// A file's value of a field of its version resource or its packages, or
// (`shipped`) the digest its package shipped; null where it has none.
void ProvenanceValue(JsonWriter& out, const char* key, const ProvenanceDetails* p,
                     DifferingField field, bool shipped) {
  if (p == nullptr) return NullMember(out, key);
  const bool versions = p->has_resource_versions;
  switch (field) {
    case kDiffersFileVersion:
      if (versions) return out.WordMember(key, ResourceVersionText(p->file_version));
      break;
    case kDiffersProductVersion:
      if (versions) return out.WordMember(key, ResourceVersionText(p->product_version));
      break;
    case kDiffersPackage:
      return OptionalText(out, key, p->package);
    case kDiffersPackageVersion:
      return OptionalText(out, key, p->package_version);
    case kDiffersMd5:
      if (shipped && p->has_shipped_md5) return Md5Member(out, key, p->shipped_md5);
      if (!shipped && p->has_md5) return Md5Member(out, key, p->md5);
      break;
    default:
      break;
  }
  NullMember(out, key);
}

// What a version resource and the packages say of a found file.
void ProvenanceMembers(JsonWriter& out, const ProvenanceDetails* p) {
  if (p == nullptr) return;
  if (p->has_resource_versions) {
    out.WordMember("file_version", ResourceVersionText(p->file_version));
    out.WordMember("product_version", ResourceVersionText(p->product_version));
  }
  if (p->has_product_name) out.TextMember("product_name", p->product_name);
  if (p->has_company) out.TextMember("company", p->company);
  if (!p->package.empty()) out.TextMember("package", p->package);
  if (!p->package_version.empty()) out.TextMember("package_version", p->package_version);
  if (p->has_md5) Md5Member(out, "md5", p->md5);
}

// The same of a path-list entry.
void ListedProvenanceMembers(JsonWriter& out, const ListedFile::Provenance* p) {
  if (p == nullptr) return;
  const std::pair<const char*, const std::string*> fields[] = {
      {"file_version", &p->file_version}, {"product_version", &p->product_version},
      {"product_name", &p->product_name}, {"company", &p->company},
      {"package", &p->package},           {"package_version", &p->package_version},
  };
  for (const auto& [key, text] : fields) {
    if (!text->empty()) out.TextMember(key, *text);
  }
}

void DeviceMember(JsonWriter& out, const char* key, uint32_t major, uint32_t minor) {
  std::string text = std::to_string(major) + "," + std::to_string(minor);
  out.WordMember(key, text);
}

// A design-format reference entry, or a path-list entry with its path, its
// type, its time and what else it holds: a file's size and version, a
// link's target, a device's numbers.
void ReferenceFields(JsonWriter& out, const ReferenceEntry& r) {
  out.WordMember("source", r.listed != nullptr ? "list" : "reference");
  out.TextMember("product", r.product);
  if (r.listed == nullptr) {
    EntryFields(out, r);
    return;
  }
  const ListedFile& l = *r.listed;
  out.TextMember("name", r.name);
  out.WordMember("type", TypeName(l.type));
  if (l.type == EntryType::kFile) out.IntMember("size", r.size);
  ListedDateMember(out, l.mtime);
  if (l.type == EntryType::kFile) VersionMember(out, r.version);
  out.TextMember("path", l.path);
  TimeMember(out, "mtime", l.mtime);
  if (l.type == EntryType::kLink) out.TextMember("target", l.target);
  if (l.has_device) DeviceMember(out, "device", l.major, l.minor);
  if (l.has_digest) DigestMember(out, "sha256", l.digest);
  if (l.has_mode) ModeMembers(out, l.mode, l.owner, l.group);
  ListedProvenanceMembers(out, l.provenance.get());
}

// The package a file was judged against alone (--packages).
void PackageEntry(JsonWriter& out, const FoundFile& f, const ProvenanceDetails* p) {
  out.BeginObject();
  out.WordMember("source", "package");
  out.TextMember("name", f.name);
  DateMember(out, "date", f.day(), f.month(), f.year());
  if (p != nullptr) {
    out.TextMember("package", p->package);
    out.TextMember("package_version", p->package_version);
    if (p->has_shipped_md5) Md5Member(out, "md5", p->shipped_md5);
  }
  out.EndObject();
}

void ExpectedMember(JsonWriter& out, const Audit& audit, const FoundFile& f,
                    const Verdict& verdict) {
  out.Key("expected");
  out.BeginArray();
  if (verdict.list == EntryList::kPackage) {
    PackageEntry(out, f, audit.ProvenanceOf(f));
    out.EndArray();
    out.IntMember("against", 0);
    return;
  }
  // [OURFILES]: the one entry, first of the array.
  EntryRange run{verdict.entry, verdict.entry + 1};
  bool listed = verdict.list == EntryList::kListed;
  if (verdict.entry == kNoEntry) {
    // unexpected: nothing to show
  } else if (verdict.list == EntryList::kExpected) {
    ExpectedEntry(out, *audit.expected[verdict.entry]);
  } else {
    run = listed ? ListedRun(audit, verdict) : ReferenceRun(audit, verdict);
    const std::vector<const ReferenceEntry*>& entries = listed ? audit.listed : audit.references;
    for (uint32_t i = run.first; i < run.last; ++i) {
      out.BeginObject();
      ReferenceFields(out, *entries[i]);
      out.EndObject();
    }
  }
  out.EndArray();
  // The entry the verdict names: the one the file agrees with, or the one it
  // is shown to deviate from.
  if (verdict.entry != kNoEntry) out.IntMember("against", verdict.entry - run.first);
}

// ---- The changes: each differing field, the entry's value and the value found ----

// The value of `field` of a path-list entry, as its member writes it.
void ListedValue(JsonWriter& out, const char* key, const ReferenceEntry& r, DifferingField field) {
  const ListedFile& l = *r.listed;
  const ListedFile::Provenance* p = l.provenance.get();
  switch (field) {
    case kDiffersFileVersion:
      return OptionalText(out, key, p != nullptr ? p->file_version : std::string());
    case kDiffersProductVersion:
      return OptionalText(out, key, p != nullptr ? p->product_version : std::string());
    case kDiffersPackage:
      return OptionalText(out, key, p != nullptr ? p->package : std::string());
    case kDiffersPackageVersion:
      return OptionalText(out, key, p != nullptr ? p->package_version : std::string());
    case kDiffersMd5:
      break;
    case kDiffersType:
      return out.WordMember(key, TypeName(l.type));
    case kDiffersSize:
      return out.IntMember(key, r.size);
    case kDiffersTime:
      return TimeMember(out, key, l.mtime);
    case kDiffersContent:
      if (l.has_digest) return DigestMember(out, key, l.digest);
      break;
    case kDiffersMode:
      if (l.has_mode) return ModeMember(out, key, l.mode);
      break;
    case kDiffersOwner:
      if (l.has_mode) return out.IntMember(key, l.owner);
      break;
    case kDiffersGroup:
      if (l.has_mode) return out.IntMember(key, l.group);
      break;
    case kDiffersTarget:
      return out.TextMember(key, l.target);
    case kDiffersDevice:
      if (l.has_device) return DeviceMember(out, key, l.major, l.minor);
      break;
    case kDiffersVersion: {
      std::string_view text(r.version);
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      if (!text.empty()) return out.TextMember(key, text);
      break;
    }
    case kDiffersDate:
      break;
  }
  out.Key(key);
  out.Null();
}

// The same of an [OURFILES] or design-format entry: size, date, version.
template <typename Entry>
void DesignValue(JsonWriter& out, const char* key, const Entry& e, DifferingField field) {
  if (field == kDiffersSize) return out.IntMember(key, e.size);
  if (field == kDiffersDate) return DateMember(out, key, e.day, e.month, e.year);
  std::string_view text(e.version);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (field == kDiffersVersion && !text.empty()) return out.TextMember(key, text);
  out.Key(key);
  out.Null();
}

// The value of `field` found.
void FoundValue(JsonWriter& out, const char* key, const Audit& audit, const FoundFile& f,
                DifferingField field) {
  const std::optional<FileDetails> d = audit.DetailsOf(f);
  const SpecialDetails* special = audit.SpecialOf(f);
  const bool mode = d.has_value() && d->has_mode;
  switch (field) {
    case kDiffersFileVersion:
    case kDiffersProductVersion:
    case kDiffersPackage:
    case kDiffersPackageVersion:
    case kDiffersMd5:
      return ProvenanceValue(out, key, audit.ProvenanceOf(f), field, false);
    case kDiffersType:
      return out.WordMember(key, TypeName(f.type));
    case kDiffersSize:
      return out.IntMember(key, f.size);
    case kDiffersDate:
      return DateMember(out, key, f.day(), f.month(), f.year());
    case kDiffersTime:
      return TimeMember(out, key, f.mtime);
    case kDiffersContent:
      if (d.has_value() && d->has_digest) return DigestMember(out, key, d->digest);
      break;
    case kDiffersMode:
      if (mode) return ModeMember(out, key, d->mode);
      break;
    case kDiffersOwner:
      if (mode) return out.IntMember(key, d->owner);
      break;
    case kDiffersGroup:
      if (mode) return out.IntMember(key, d->group);
      break;
    case kDiffersTarget:
      if (special != nullptr) return out.TextMember(key, special->target);
      break;
    case kDiffersDevice:
      if (special != nullptr) return DeviceMember(out, key, special->major, special->minor);
      break;
    case kDiffersVersion: {
      std::string_view text(f.version);
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      if (!text.empty()) return out.TextMember(key, text);
      break;
    }
  }
  out.Key(key);
  out.Null();
}

// For a deviation, every differing field with the value the entry the
// verdict names holds and the value found (null where there is none).
void ChangesMember(JsonWriter& out, const Audit& audit, const FoundFile& f,
                   const Verdict& verdict) {
  out.Key("changes");
  out.BeginArray();
  for (const FieldName& name : kFieldNames) {
    if ((verdict.differs & name.field) == 0) continue;
    out.BeginObject();
    out.WordMember("field", name.name);
    if (name.field == kDiffersMd5) {
      ProvenanceValue(out, "expected", audit.ProvenanceOf(f), name.field, true);
    } else {
      switch (verdict.list) {
        case EntryList::kExpected:
          DesignValue(out, "expected", *audit.expected[verdict.entry], name.field);
          break;
        case EntryList::kReferences:
          DesignValue(out, "expected", *audit.references[verdict.entry], name.field);
          break;
        case EntryList::kListed:
          ListedValue(out, "expected", *audit.listed[verdict.entry], name.field);
          break;
        case EntryList::kPackage:
          NullMember(out, "expected");
          break;
      }
    }
    FoundValue(out, "found", audit, f, name.field);
    out.EndObject();
  }
  out.EndArray();
}

// What the survey measured beyond the design's fields: the time to the
// second, a link's target, a device's numbers, and the SHA-256 and the
// mode where they were taken.
void TakenMembers(JsonWriter& out, const Audit& audit, const FoundFile& f) {
  TimeMember(out, "mtime", f.mtime);
  if (const SpecialDetails* special = audit.SpecialOf(f)) {
    if (f.type == EntryType::kLink) out.TextMember("target", special->target);
    if (f.type == EntryType::kChar || f.type == EntryType::kBlock) {
      DeviceMember(out, "device", special->major, special->minor);
    }
  }
  const std::optional<FileDetails> d = audit.DetailsOf(f);
  ProvenanceMembers(out, audit.ProvenanceOf(f));
  if (!d.has_value()) return;
  if (d->has_digest) DigestMember(out, "sha256", d->digest);
  if (d->has_mode) ModeMembers(out, d->mode, d->owner, d->group);
}

void FileLine(JsonWriter& out, const Audit& audit, const FoundFile& f, const Verdict& verdict,
              PathBuilder& paths) {
  out.BeginObject();
  out.WordMember("record", "file");
  out.TextMember("path", paths.Of(f.dir, f.name));
  out.TextMember("name", f.name);
  out.WordMember("type", TypeName(f.type));
  if (f.type == EntryType::kFile) out.IntMember("size", f.size);
  DateMember(out, "date", f.day(), f.month(), f.year());
  if (f.type == EntryType::kFile) VersionMember(out, f.version);
  VerdictMember(out, verdict.kind);
  DiffersMember(out, verdict.differs);
  if (verdict.differs != 0) ChangesMember(out, audit, f, verdict);
  ExpectedMember(out, audit, f, verdict);
  out.IntMember("duplicates", static_cast<int64_t>(verdict.same_name) - 1);
  TakenMembers(out, audit, f);
  out.EndObject();
  out.EndLine();
}

void MissingLine(JsonWriter& out, const ReferenceEntry& r) {
  out.BeginObject();
  out.WordMember("record", "missing");
  out.WordMember("verdict", "missing");
  ReferenceFields(out, r);
  out.EndObject();
  out.EndLine();
}

void RunLine(JsonWriter& out, const RunHeader& header) {
  out.BeginObject();
  out.WordMember("record", "run");
  out.TextMember("quillan", header.version);
  out.TextMember("server", header.server);
  out.TextMember("started", header.started);
  out.TextMember("config", header.config);
  out.IntMember("jobs", header.jobs);
  out.EndObject();
  out.EndLine();
}

void SummaryLine(JsonWriter& out, const AuditCounts& counts, int status) {
  out.BeginObject();
  out.WordMember("record", "summary");
  out.Key("summary");
  out.BeginObject();
  out.IntMember("files", counts.files);
  out.IntMember("ok", counts.ok);
  out.IntMember("deviates", counts.deviates);
  out.IntMember("unexpected", counts.unexpected);
  out.IntMember("missing", counts.missing);
  out.Key("ourfiles");
  out.BeginObject();
  out.IntMember("ok", counts.ourfiles_ok);
  out.IntMember("deviates", counts.ourfiles_deviates);
  out.EndObject();
  out.Key("products");
  out.BeginArray();
  for (const ProductCounts& product : counts.products) {
    out.BeginObject();
    out.TextMember("product", product.product);
    out.IntMember("ok", product.ok);
    out.IntMember("deviates", product.deviates);
    out.IntMember("missing", product.missing);
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
  out.IntMember("status", status);
  out.EndObject();
  out.EndLine();
}

// The lines of one chunk of the found files.
struct JsonChunk {
  JsonWriter lines;
  void Clear() { lines.text().clear(); }
};

}  // namespace

int64_t LikelyJsonBytes(const Audit& audit) {
  constexpr int64_t kFileLine = 320;
  constexpr int64_t kMissingLine = 240;
  constexpr int64_t kRunAndSummary = 65536;
  return static_cast<int64_t>(audit.found.size()) * kFileLine +
         static_cast<int64_t>(audit.missing.size()) * kMissingLine + kRunAndSummary;
}

void WriteJsonTo(const Audit& audit, const RunHeader& header, int status, FILE* out,
                 Workers* workers, FileLines files) {
  JsonWriter writer(out);
  RunLine(writer, header);
  writer.Flush();
  ForChunksOf<JsonChunk>(
      workers, audit.found.size(), kChunkFiles,
      [&audit, files](JsonChunk& chunk, std::size_t first, std::size_t end) {
        PathBuilder paths;
        ForEachFoundIn(audit, first, end, [&](const FoundFile& f, const Verdict& verdict) {
          if (files == FileLines::kNotOk && verdict.kind == VerdictKind::kOk) return;
          FileLine(chunk.lines, audit, f, verdict, paths);
        });
      },
      [out](JsonChunk& chunk, std::size_t, std::size_t) {
        const std::string& text = chunk.lines.text();
        std::fwrite(text.data(), 1, text.size(), out);
      });
  for (uint32_t i : audit.missing) MissingLine(writer, *audit.listed[i]);
  SummaryLine(writer, audit.counts, status);
  writer.Flush();
}
