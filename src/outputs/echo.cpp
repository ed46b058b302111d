// The echo of a deviation: the found file's name, size, date and version,
// then the date and version of the entry it deviates from ([OURFILES], or
// the first reference entry of its name with its product tag). A file that
// is ok or that nobody expects gives no line. With a path list loaded, the
// found file's whole path stands first, a deviation from a path-list entry
// ends with what differs, and every missing entry gets a line of its own.
#include "outputs/echo.h"

#include <string>

#include "basics/date.h"
#include "basics/text.h"
#include "outputs/columns.h"
#include "records/path_list.h"

namespace {

// "%-12s%8lld   %s    %-4s      " with the found file's data, its name
// padded by characters.
void EchoFound(std::string& text, const FoundFile& f, const char* shown) {
  PutNameLeft(text, shown, 12);
  PutRight(text, f.size, 8);
  text += "   ";
  text += FormatDate(f.day(), f.month(), f.year()).c_str();
  text += "    ";
  PutLeft(text, f.version, 4);
  text += "      ";
}

// ---- With a path list loaded: paths, deviations from path-list entries, missing entries ----

void EchoListed(std::string& text, const Audit& audit, const FoundFile& f, const Verdict& verdict,
                std::string& scratch) {
  if (verdict.kind == VerdictKind::kOk || verdict.kind == VerdictKind::kUnexpected) return;
  std::string path = MatchPath(f);
  EchoFound(text, f, ShownName(path, scratch));
  if (verdict.kind == VerdictKind::kExpected) {
    const ExpectedFile& e = *audit.expected[verdict.entry];
    text += FormatDate(e.day, e.month, e.year).c_str();
    text += "   ";
    PutLeft(text, e.version, 4);
    text += "   [OURFILES]\n";
    return;
  }
  const ReferenceEntry& r = verdict.kind == VerdictKind::kListed ? *audit.listed[verdict.entry]
                                                                 : *audit.references[verdict.entry];
  text += FormatDate(r.day, r.month, r.year).c_str();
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
void EchoMissing(std::string& text, const ReferenceEntry& e, std::string& scratch) {
  PutNameLeft(text, ShownName(e.listed->path, scratch), 12);
  PutRight(text, e.size, 8);
  text += "   ";
  text += FormatDate(e.day, e.month, e.year).c_str();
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

void EchoFile(std::string& text, const Audit& audit, const FoundFile& f, const Verdict& verdict,
              std::string& scratch) {
  if (verdict.kind == VerdictKind::kExpected) {
    const ExpectedFile& e = *audit.expected[verdict.entry];
    EchoFound(text, f, ShownName(f.name, scratch));
    EchoEntry(text, FormatDate(e.day, e.month, e.year), e.version, "[OURFILES]", scratch);
  } else if (verdict.kind == VerdictKind::kReferences) {
    const ReferenceEntry& r = *audit.references[verdict.entry];
    EchoFound(text, f, ShownName(f.name, scratch));
    EchoEntry(text, FormatDate(r.day, r.month, r.year), r.version, r.product, scratch);
  }
}

}  // namespace

void EchoLine(std::string& text, const Audit& audit, const FoundFile& f, const Verdict& verdict) {
  std::string scratch;
  if (audit.ShowsPaths()) {
    EchoListed(text, audit, f, verdict, scratch);
  } else {
    EchoFile(text, audit, f, verdict, scratch);
  }
}

void EchoMissingLines(std::string& text, const Audit& audit) {
  if (!audit.ShowsPaths()) return;
  std::string scratch;
  for (uint32_t i : audit.missing) EchoMissing(text, *audit.listed[i], scratch);
}

void WriteEchoTo(const Audit& audit, FILE* out) {
  std::string text;
  ForEachFound(audit, [&](const FoundFile& f, const Verdict& verdict) {
    EchoLine(text, audit, f, verdict);
    if (text.size() < (std::size_t{64} << 10)) return;
    std::fwrite(text.data(), 1, text.size(), out);
    text.clear();
  });
  EchoMissingLines(text, audit);
  std::fwrite(text.data(), 1, text.size(), out);
}
