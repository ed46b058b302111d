// The echo of a deviation: the found file's name, size, date and version,
// then the date and version of the entry it deviates from ([OURFILES], or
// the first reference entry of its name with its product tag). A file that
// is ok or that nobody expects gives no line. With a path list loaded, the
// found file's whole path stands first, a deviation from a path-list entry
// ends with what differs, and every missing entry gets a line of its own.
#include "outputs/echo.h"

#include <string>

#include "basics/date_format.h"
#include "basics/text.h"
#include "outputs/columns.h"
#include "parallel/ordered_chunks.h"

namespace {

// "%-12s%8lld   %s    %-4s      " with the found file's data, its name
// padded by characters.
void EchoFound(std::string& text, const DateFormat& format, const FoundFile& f, const char* shown) {
  PutNameLeft(text, shown, 12);
  PutRight(text, f.size, 8);
  text += "   ";
  text += FormatDate(format, f.day(), f.month(), f.year()).c_str();
  text += "    ";
  PutLeft(text, f.version, 4);
  text += "      ";
}

// ---- With a path list loaded: paths, deviations from path-list entries, missing entries ----

void EchoListed(std::string& text, const DateFormat& format, const Audit& audit, const FoundFile& f,
                const Verdict& verdict, std::string& scratch) {
  if (verdict.kind == VerdictKind::kOk || verdict.kind == VerdictKind::kUnexpected) return;
  std::string path = MatchPathOf(f);
  EchoFound(text, format, f, ShownName(path, scratch));
  if (verdict.kind == VerdictKind::kExpected) {
    const ExpectedFile& e = *audit.expected[verdict.entry];
    text += FormatDate(format, e.day, e.month, e.year).c_str();
    text += "   ";
    PutLeft(text, e.version, 4);
    text += "   [OURFILES]\n";
    return;
  }
  const ReferenceEntry& r = verdict.kind == VerdictKind::kListed ? *audit.listed[verdict.entry]
                                                                 : *audit.references[verdict.entry];
  text += FormatDate(format, r.day, r.month, r.year).c_str();
  text += "   ";
  PutNameLeft(text, ShownName(r.version, scratch), 4);
  text += "   ";
  text += ShownName(std::string_view(r.product));
  if (verdict.kind == VerdictKind::kListed) {
    text += " differs: ";
    text += DifferingText(verdict.differs);
  }
  text += '\n';
}

// "%-12s%8lld   %s    %-4s      missing" with the entry's data.
void EchoMissing(std::string& text, const DateFormat& format, const ReferenceEntry& e,
                 std::string& scratch) {
  PutNameLeft(text, ShownName(e.listed->path, scratch), 12);
  PutRight(text, e.size, 8);
  text += "   ";
  text += FormatDate(format, e.day, e.month, e.year).c_str();
  text += "    ";
  PutLeft(text, e.version, 4);
  text += "      missing\n";
}

// "%s   %-4s   %s\n" with the date and version of the entry deviated from
// and `what`; the version and product tag come from a list and are shown
// as names are.
void EchoEntry(std::string& text, const DateText& date, const char* version, const char* what,
               std::string& scratch) {
  text += date.c_str();
  text += "   ";
  PutNameLeft(text, ShownName(version, scratch), 4);
  text += "   ";
  text += ShownName(what, scratch);
  text += '\n';
}

void EchoFile(std::string& text, const DateFormat& format, const Audit& audit, const FoundFile& f,
              const Verdict& verdict, std::string& scratch) {
  if (verdict.kind == VerdictKind::kExpected) {
    const ExpectedFile& e = *audit.expected[verdict.entry];
    EchoFound(text, format, f, ShownName(f.name, scratch));
    EchoEntry(text, FormatDate(format, e.day, e.month, e.year), e.version, "[OURFILES]", scratch);
  } else if (verdict.kind == VerdictKind::kReferences) {
    const ReferenceEntry& r = *audit.references[verdict.entry];
    EchoFound(text, format, f, ShownName(f.name, scratch));
    EchoEntry(text, FormatDate(format, r.day, r.month, r.year), r.version, r.product, scratch);
  }
}

// The echo lines of some found files.
struct EchoText {
  std::string text;
  void Clear() { text.clear(); }
};

}  // namespace

void WriteEchoTo(const Audit& audit, const Settings& settings, FILE* out, Workers* workers) {
  const DateFormat& format = settings.date_format;
  ForChunksOf<EchoText>(
      workers, audit.found.size(), kChunkItems,
      [&audit, &format](EchoText& chunk, std::size_t first, std::size_t end) {
        std::string scratch;
        ForEachFoundIn(audit, first, end, [&](const FoundFile& f, const Verdict& verdict) {
          if (audit.ShowsPaths()) {
            EchoListed(chunk.text, format, audit, f, verdict, scratch);
          } else {
            EchoFile(chunk.text, format, audit, f, verdict, scratch);
          }
        });
      },
      [out](EchoText& chunk, std::size_t, std::size_t) {
        std::fwrite(chunk.text.data(), 1, chunk.text.size(), out);
      });
  if (!audit.ShowsPaths()) return;
  std::string text, scratch;
  for (uint32_t i : audit.missing) EchoMissing(text, format, *audit.listed[i], scratch);
  std::fwrite(text.data(), 1, text.size(), out);
}
