// The JSON Lines results. Every text that comes from a file name, a list
// or a version goes through JsonWriter::TextMember, so that bytes that are
// not UTF-8 stay recoverable; the member names and verdict words are ours.
#include "outputs/json_results.h"

#include <cstring>

#include "basics/dates.h"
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

template <typename Entry>
void EntryFields(JsonWriter& out, const Entry& e) {
  out.TextMember("name", e.name);
  out.IntMember("size", e.size);
  DateMember(out, "date", e.day, e.month, e.year);
  out.TextMember("version", e.version);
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
  if (r.listed == nullptr) {
    EntryFields(out, r);
    return;
  }
  const ListedFile& l = *r.listed;
  out.TextMember("name", r.name);
  out.IntMember("size", r.size);
  ListedDateMember(out, l.mtime);
  out.TextMember("version", r.version);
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
void TakenMembers(JsonWriter& out, const Audit& audit, const FoundFile& f) {
  TimeMember(out, f.mtime);
  const FileDetails* d = audit.DetailsOf(f);
  if (d == nullptr) return;
  if (d->has_digest) DigestMember(out, d->digest);
  if (d->has_mode) ModeMembers(out, d->mode, d->owner, d->group);
}

void FileLine(JsonWriter& out, const Audit& audit, const FoundFile& f, const Verdict& verdict,
              PathBuilder& paths) {
  out.BeginObject();
  out.TextMember("path", paths.Of(f.dir, f.name));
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
  TakenMembers(out, audit, f);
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
