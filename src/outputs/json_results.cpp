// The JSON Lines results. Every text that comes from a file name, a list
// or a version goes through JsonWriter::TextMember, so that bytes that are
// not UTF-8 stay recoverable; the member names and verdict words are ours.
#include "outputs/json_results.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "basics/text.h"
#include "parallel/ordered_chunks.h"
#include "records/path_list.h"

namespace {

const char kNoVersion[] = "    ";

// A calendar date of ISO 8601 into `text`: four digits for the years
// 0000-9999, the expanded form (a sign and at least five digits) for the
// others. Its length.
std::size_t FormatIsoDate(int year, int month, int day, char (&text)[32]) {
  char* p = text;
  if (year < 0 || year > 9999) *p++ = year < 0 ? '-' : '+';
  int digits = year >= 0 && year <= 9999 ? 4 : 5;
  unsigned magnitude = static_cast<unsigned>(year < 0 ? -year : year);
  char reversed[20];
  int count = static_cast<int>(ReversedDigits(magnitude, reversed));
  for (int i = count; i < digits; ++i) *p++ = '0';
  while (count > 0) *p++ = reversed[--count];
  *p++ = '-';
  *p++ = static_cast<char>('0' + month / 10);
  *p++ = static_cast<char>('0' + month % 10);
  *p++ = '-';
  *p++ = static_cast<char>('0' + day / 10);
  *p++ = static_cast<char>('0' + day % 10);
  return static_cast<std::size_t>(p - text);
}

std::string IsoDate(int year, int month, int day) {
  char text[32];
  return std::string(text, FormatIsoDate(year, month, day, text));
}

bool IsCalendarDay(int day, int month) {
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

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
      out.WordMember("verdict", "deviates");
      return;
    case VerdictKind::kUnexpected:
      out.WordMember("verdict", "unexpected");
      return;
  }
}

void DiffersMember(JsonWriter& out, uint8_t differs) {
  static const struct {
    DifferingField bit;
    const char* name;
  } kFields[] = {{kDiffersSize, "size"},       {kDiffersDate, "date"},
                 {kDiffersTime, "time"},       {kDiffersVersion, "version"},
                 {kDiffersContent, "content"}, {kDiffersMode, "mode"}};
  out.Key("differs");
  out.BeginArray();
  for (const auto& field : kFields) {
    if (differs & field.bit) out.Word(field.name);
  }
  out.EndArray();
}

template <typename Entry>
void EntryFields(JsonWriter& out, const Entry& e) {
  out.TextMember("name", e.name);
  out.IntMember("size", e.size);
  DateMember(out, "date", e.day, e.month, e.year);
  out.TextMember("version", e.version);
}

void ExpectedEntry(JsonWriter& out, const ExpectedFile& e) {
  out.BeginObject();
  out.WordMember("source", "ourfiles");
  EntryFields(out, e);
  out.EndObject();
}

// The time of last modification, in UTC.
void TimeMember(JsonWriter& out, int64_t seconds) {
  char text[40];
  out.WordMember("mtime", std::string_view(text, FormatIsoTime(seconds, text)));
}

// The SHA-256 in lowercase hex.
void DigestMember(JsonWriter& out, const uint8_t (&digest)[32]) {
  static const char kHex[] = "0123456789abcdef";
  char text[64];
  for (int i = 0; i < 32; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  out.WordMember("sha256", std::string_view(text, sizeof text));
}

// The permission bits in octal (three digits, four with set-ID bits), and
// the owner and group by number.
void ModeMembers(JsonWriter& out, uint32_t mode, uint32_t owner, uint32_t group) {
  char text[4];
  int length = mode > 0777 ? 4 : 3;
  for (int i = length - 1; i >= 0; --i, mode >>= 3) text[i] = static_cast<char>('0' + (mode & 7));
  out.WordMember("mode", std::string_view(text, static_cast<std::size_t>(length)));
  out.IntMember("owner", owner);
  out.IntMember("group", group);
}

// A design-format reference entry, or a path-list entry with its path, its
// time and what else it holds.
void ReferenceFields(JsonWriter& out, const ReferenceEntry& r) {
  out.WordMember("source", r.listed != nullptr ? "list" : "reference");
  out.TextMember("product", r.product);
  EntryFields(out, r);
  if (r.listed == nullptr) return;
  const ListedFile& l = *r.listed;
  out.TextMember("path", l.path);
  TimeMember(out, l.mtime);
  if (l.has_digest) DigestMember(out, l.digest);
  if (l.has_mode) ModeMembers(out, l.mode, l.owner, l.group);
}

void ExpectedMember(JsonWriter& out, const Audit& audit, const Verdict& verdict) {
  out.Key("expected");
  out.BeginArray();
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

// What the survey measured beyond the design's fields: the time to the
// second, and the SHA-256 and the mode where they were taken.
void TakenMembers(JsonWriter& out, const FoundFile& f) {
  TimeMember(out, f.mtime);
  const FileDetails* d = DetailsOf(f);
  if (d == nullptr) return;
  if (d->has_digest) DigestMember(out, d->digest);
  if (d->has_mode) ModeMembers(out, d->mode, d->owner, d->group);
}

// The paths of a walk's files: the folder's part is made once for the
// files of one folder, which come one after the other in list order.
struct PathMaker {
  const Dir* dir = nullptr;
  bool has_dir = false;
  std::string folder;  // the folder's part, with its '/'
  std::string path;

  const std::string& Of(const FoundFile& f) {
    if (f.dir == nullptr) {
      path.assign(f.name);
      return path;
    }
    if (!has_dir || f.dir != dir) {
      folder = PathOf(*f.dir);
      std::replace(folder.begin(), folder.end(), '\\', '/');
      if (!folder.empty() && folder.back() != '/') folder += '/';
      dir = f.dir;
      has_dir = true;
    }
    path.assign(folder);
    path += f.name;
    return path;
  }
};

void FileLine(JsonWriter& out, const Audit& audit, const FoundFile& f, const Verdict& verdict,
              PathMaker& paths) {
  out.BeginObject();
  out.TextMember("path", paths.Of(f));
  out.TextMember("name", f.name);
  out.IntMember("size", f.size);
  DateMember(out, "date", f.day(), f.month(), f.year());
  if (std::strcmp(f.version, kNoVersion) == 0) {
    out.Key("version");
    out.Null();
  } else {
    out.TextMember("version", f.version);
  }
  VerdictMember(out, verdict.kind);
  DiffersMember(out, verdict.differs);
  ExpectedMember(out, audit, verdict);
  out.IntMember("duplicates", static_cast<int64_t>(verdict.same_name) - 1);
  TakenMembers(out, f);
  out.EndObject();
  out.EndLine();
}

void MissingLine(JsonWriter& out, const ReferenceEntry& r) {
  out.BeginObject();
  out.WordMember("verdict", "missing");
  ReferenceFields(out, r);
  out.EndObject();
  out.EndLine();
}

void RunLine(JsonWriter& out, const RunHeader& header) {
  out.BeginObject();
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

ProductCounts& CountsOf(std::vector<ProductCounts>& products, const char* tag) {
  for (ProductCounts& product : products) {
    if (product.product == tag) return product;
  }
  products.push_back(ProductCounts{tag});
  return products.back();
}

}  // namespace

void AppendFoundPath(std::string& out, const FoundFile& f) {
  out.clear();
  if (f.dir != nullptr) {
    out += PathOf(*f.dir);
    std::replace(out.begin(), out.end(), '\\', '/');
    if (!out.empty() && out.back() != '/') out += '/';
  }
  out += f.name;
}

std::string FoundPath(const FoundFile& f) {
  std::string path;
  AppendFoundPath(path, f);
  return path;
}

namespace {

void CountVerdict(AuditCounts& counts, const Audit& audit, const Verdict& verdict) {
  ++counts.files;
  bool ok = verdict.kind == VerdictKind::kOk;
  if (verdict.kind == VerdictKind::kUnexpected) {
    ++counts.unexpected;
    return;
  }
  ++(ok ? counts.ok : counts.deviates);
  if (verdict.list == EntryList::kExpected) {
    ++(ok ? counts.ourfiles_ok : counts.ourfiles_deviates);
  } else {
    const std::vector<const ReferenceEntry*>& entries =
        verdict.list == EntryList::kListed ? audit.listed : audit.references;
    ProductCounts& product = CountsOf(counts.products, entries[verdict.entry]->product);
    ++(ok ? product.ok : product.deviates);
  }
}

void CountMissing(AuditCounts& counts, const Audit& audit) {
  for (uint32_t i : audit.missing) {
    ++counts.missing;
    ++CountsOf(counts.products, audit.listed[i]->product).missing;
  }
  std::sort(counts.products.begin(), counts.products.end(),
            [](const ProductCounts& a, const ProductCounts& b) { return a.product < b.product; });
}

}  // namespace

AuditCounts CountAudit(const Audit& audit) {
  AuditCounts counts;
  ForEachFound(audit, [&](const FoundFile&, const Verdict& verdict) {
    CountVerdict(counts, audit, verdict);
  });
  CountMissing(counts, audit);
  return counts;
}

std::string RecordDate(int day, int month, int year) {
  if (!IsCalendarDay(day, month)) return "";
  return IsoDate(year + 1900, month, day);
}

std::string IsoLocalTime(const LocalTime& time) {
  std::string text = IsoDate(time.date.year, time.date.month, time.date.day);
  int offset = time.offset_minutes;
  char rest[48];
  std::snprintf(rest, sizeof rest, "T%02d:%02d:%02d%c%02d:%02d", time.hour, time.minute,
                time.second, offset < 0 ? '-' : '+', (offset < 0 ? -offset : offset) / 60,
                (offset < 0 ? -offset : offset) % 60);
  return text + rest;
}

namespace {

// The lines and counts of one chunk of the found files.
struct JsonPart : OutputAlongside::Part {
  JsonWriter lines;
  AuditCounts counts;

  void Clear() override {
    lines.text().clear();
    counts = AuditCounts{};
  }
};

void AddCounts(AuditCounts& total, const AuditCounts& part) {
  total.files += part.files;
  total.ok += part.ok;
  total.deviates += part.deviates;
  total.unexpected += part.unexpected;
  total.ourfiles_ok += part.ourfiles_ok;
  total.ourfiles_deviates += part.ourfiles_deviates;
  for (const ProductCounts& product : part.products) {
    ProductCounts& sum = CountsOf(total.products, product.product.c_str());
    sum.ok += product.ok;
    sum.deviates += product.deviates;
  }
}

}  // namespace

int64_t LikelyJsonBytes(const Audit& audit) {
  constexpr int64_t kFileLine = 320;
  constexpr int64_t kMissingLine = 240;
  constexpr int64_t kRunAndSummary = 65536;
  return static_cast<int64_t>(audit.found.size()) * kFileLine +
         static_cast<int64_t>(audit.missing.size()) * kMissingLine + kRunAndSummary;
}

JsonResults::JsonResults(const Audit& audit, const RunHeader& header, FILE* out)
    : audit_(audit), out_(out) {
  JsonWriter writer(out);
  RunLine(writer, header);
  writer.Flush();
}

std::unique_ptr<OutputAlongside::Part> JsonResults::NewPart() const {
  return std::make_unique<JsonPart>();
}

void JsonResults::Render(Part& part, std::size_t first, std::size_t end) const {
  JsonPart& lines = static_cast<JsonPart&>(part);
  PathMaker paths;
  ForEachFoundIn(audit_, first, end, [&](const FoundFile& f, const Verdict& verdict) {
    FileLine(lines.lines, audit_, f, verdict, paths);
    CountVerdict(lines.counts, audit_, verdict);
  });
}

void JsonResults::Take(Part& part) {
  JsonPart& lines = static_cast<JsonPart&>(part);
  const std::string& text = lines.lines.text();
  std::fwrite(text.data(), 1, text.size(), out_);
  AddCounts(counts_, lines.counts);
}

void JsonResults::Finish(int status) {
  JsonWriter writer(out_);
  for (uint32_t i : audit_.missing) MissingLine(writer, *audit_.listed[i]);
  CountMissing(counts_, audit_);
  SummaryLine(writer, counts_, status);
  writer.Flush();
}

void WriteJsonTo(const Audit& audit, const RunHeader& header, int status, FILE* out) {
  JsonResults results(audit, header, out);
  WriteAlone(results, audit.found.size());
  results.Finish(status);
}
