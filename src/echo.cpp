// The echo of a deviation: the found file's name, size, date and version,
// then the date and version of the entry it deviates from ([OURFILES], or
// the first reference entry of its name with its product tag). A file that
// is ok or that nobody expects gives no line. With a path list loaded, the
// found file's whole path stands first, a deviation from a path-list entry
// ends with what differs, and every missing entry gets a line of its own.
#include "echo.h"

#include <string>

#include "columns.h"
#include "date.h"
#include "path_list.h"
#include "text.h"

namespace {

// "%-12s%8lld   %s    %-4s      " with the found file's data, its name
// padded by characters.
void EchoFound(FILE* out, const FoundFile& f, const char* shown) {
  std::string name;
  PutNameLeft(name, shown, 12);
  std::fprintf(out, "%s%8lld   %s    %-4s      ", name.c_str(), static_cast<long long>(f.size),
               FormatDate(f.day(), f.month(), f.year()).c_str(), f.version);
}

// ---- With a path list loaded: paths, deviations from path-list entries, missing entries ----

void EchoListed(FILE* out, const Audit& audit, const FoundFile& f, const Verdict& verdict,
                std::string& scratch) {
  if (verdict.kind == VerdictKind::kOk || verdict.kind == VerdictKind::kUnexpected) return;
  std::string path = MatchPath(f);
  EchoFound(out, f, ShownName(path, scratch));
  if (verdict.kind == VerdictKind::kExpected) {
    const ExpectedFile& e = *audit.expected[verdict.entry];
    std::fprintf(out, "%s   %-4s   [OURFILES]\n", FormatDate(e.day, e.month, e.year).c_str(),
                 e.version);
    return;
  }
  const ReferenceEntry& r = verdict.kind == VerdictKind::kListed ? *audit.listed[verdict.entry]
                                                                 : *audit.references[verdict.entry];
  std::string version, product;
  PutNameLeft(version, ShownName(r.version, scratch), 4);
  product = ShownName(std::string_view(r.product));
  std::fprintf(out, "%s   %s   %s", FormatDate(r.day, r.month, r.year).c_str(), version.c_str(),
               product.c_str());
  if (verdict.kind == VerdictKind::kListed) {
    std::fprintf(out, " differs: %s", DifferingText(verdict.differs).c_str());
  }
  std::fputc('\n', out);
}

void EchoMissing(FILE* out, const ReferenceEntry& e, std::string& scratch) {
  std::string path;
  PutNameLeft(path, ShownName(e.listed->path, scratch), 12);
  std::fprintf(out, "%s%8lld   %s    %-4s      missing\n", path.c_str(),
               static_cast<long long>(e.size), FormatDate(e.day, e.month, e.year).c_str(),
               e.version);
}

// "%s   %-4s   %s\n" with the date and version of the entry deviated from
// and `what`; the version and product tag come from a list and are shown
// as names are.
void EchoEntry(FILE* out, const DateText& date, const char* version, const char* what) {
  std::string scratch, shown;
  PutNameLeft(shown, ShownName(version, scratch), 4);
  std::fprintf(out, "%s   %s   %s\n", date.c_str(), shown.c_str(), ShownName(what, scratch));
}

void EchoFile(FILE* out, const Audit& audit, const FoundFile& f, const Verdict& verdict,
              std::string& scratch) {
  if (verdict.kind == VerdictKind::kExpected) {
    const ExpectedFile& e = *audit.expected[verdict.entry];
    EchoFound(out, f, ShownName(f.name, scratch));
    EchoEntry(out, FormatDate(e.day, e.month, e.year), e.version, "[OURFILES]");
  } else if (verdict.kind == VerdictKind::kReferences) {
    const ReferenceEntry& r = *audit.references[verdict.entry];
    EchoFound(out, f, ShownName(f.name, scratch));
    EchoEntry(out, FormatDate(r.day, r.month, r.year), r.version, r.product);
  }
}

}  // namespace

void Echo::File(const FoundFile& f, const Verdict& verdict) {
  if (audit_.ShowsPaths()) {
    EchoListed(out_, audit_, f, verdict, scratch_);
  } else {
    EchoFile(out_, audit_, f, verdict, scratch_);
  }
}

void Echo::Finish() {
  if (!audit_.ShowsPaths()) return;
  for (uint32_t i : audit_.missing) EchoMissing(out_, *audit_.listed[i], scratch_);
}

void WriteEchoTo(const Audit& audit, FILE* out) {
  Echo echo(audit, out);
  ForEachFound(audit, [&](const FoundFile& f, const Verdict& verdict) { echo.File(f, verdict); });
  echo.Finish();
}
