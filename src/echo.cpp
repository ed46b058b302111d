// The echo of a deviation: the found file's name, size, date and version,
// then the date and version of the entry it deviates from ([OURFILES], or
// the first reference entry of its name with its product tag). A file that
// is ok or that nobody expects gives no line. With a path list loaded, the
// found file's whole path stands first, a deviation from a path-list entry
// ends with what differs, and every missing entry gets a line of its own.
#include "echo.h"

#include <string>

#include "date.h"
#include "path_list.h"
#include "text.h"

namespace {

void EchoFound(FILE* out, const FoundFile& f, const char* shown) {
  std::fprintf(out, "%-12s%8lld   %s    %-4s      ", shown, static_cast<long long>(f.size),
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
  std::fprintf(out, "%s   %-4s   %s", FormatDate(r.day, r.month, r.year).c_str(), r.version,
               r.product);
  if (verdict.kind == VerdictKind::kListed) {
    std::fprintf(out, " differs: %s", DifferingText(verdict.differs).c_str());
  }
  std::fputc('\n', out);
}

void EchoMissing(FILE* out, const ReferenceEntry& e, std::string& scratch) {
  std::fprintf(out, "%-12s%8lld   %s    %-4s      missing\n", ShownName(e.listed->path, scratch),
               static_cast<long long>(e.size), FormatDate(e.day, e.month, e.year).c_str(),
               e.version);
}

void EchoFile(FILE* out, const Audit& audit, const FoundFile& f, const Verdict& verdict,
              std::string& scratch) {
  if (verdict.kind == VerdictKind::kExpected) {
    const ExpectedFile& e = *audit.expected[verdict.entry];
    EchoFound(out, f, ShownName(f.name, scratch));
    std::fprintf(out, "%s   %-4s   [OURFILES]\n", FormatDate(e.day, e.month, e.year).c_str(),
                 e.version);
  } else if (verdict.kind == VerdictKind::kReferences) {
    const ReferenceEntry& r = *audit.references[verdict.entry];
    EchoFound(out, f, ShownName(f.name, scratch));
    std::fprintf(out, "%s   %-4s   %s\n", FormatDate(r.day, r.month, r.year).c_str(), r.version,
                 r.product);
  }
}

}  // namespace

void WriteEchoTo(const Audit& audit, FILE* out) {
  std::string scratch;
  if (audit.ShowsPaths()) {
    ForEachFound(audit, [&](const FoundFile& f, const Verdict& verdict) {
      EchoListed(out, audit, f, verdict, scratch);
    });
    for (uint32_t i : audit.missing) EchoMissing(out, *audit.listed[i], scratch);
    return;
  }
  ForEachFound(audit, [&](const FoundFile& f, const Verdict& verdict) {
    EchoFile(out, audit, f, verdict, scratch);
  });
}
