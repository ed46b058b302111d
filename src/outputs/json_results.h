// The results as JSON Lines (--json FILE): a line for the run, one for
// every found file in report order, one for every missing entry, and the
// summary with the counts and the exit status. doc/quillan-results.schema.json
// describes every line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "judge/judge.h"
#include "outputs/json_writer.h"
#include "parallel/ordered_chunks.h"

// What the first line says about the run.
struct RunHeader {
  std::string version;  // the program's
  std::string server;   // the server name as given
  std::string started;  // ISO 8601 local time with its offset
  std::string config;   // the absolute path of QUILLAN.INI
  int jobs = 1;
};

// The counts of one product: files that agree with one of its entries,
// files that deviate from its entries, its entries that no file has.
struct ProductCounts {
  std::string product;  // the product tag
  long ok = 0;
  long deviates = 0;
  long missing = 0;
};

// The counts the summary shows.
struct AuditCounts {
  long files = 0;
  long ok = 0;
  long deviates = 0;
  long unexpected = 0;
  long missing = 0;
  long ourfiles_ok = 0;                 // files judged against [OURFILES]
  long ourfiles_deviates = 0;           //
  std::vector<ProductCounts> products;  // sorted by tag
};

AuditCounts CountAudit(const Audit& audit);

// The path of a found file: its folder as the survey reached it, with '/'
// between folders, and its name (the name alone when the folder is not
// known).
std::string FoundPath(const FoundFile& file);
// The same into `out` (cleared first), so a walk reuses one string.
void AppendFoundPath(std::string& out, const FoundFile& file);

// ISO 8601 for a calendar date of a record (years since 1900): four digits
// for the years 0000-9999, the expanded form (a sign and at least five
// digits) for the others; "" for a day or month that no calendar has.
std::string RecordDate(int day, int month, int year);

// ISO 8601 for a local time with its offset, such as 2026-12-25T09:30:00+01:00.
std::string IsoLocalTime(const LocalTime& time);

// The results of `audit` written into `out` in three steps: the run line
// when made; the file lines as an output written in the report's walk
// (report.h) or by itself (WriteAlone), chunk by chunk; and with Finish,
// once the run's status is known, the missing entries and the summary. The
// file lines are rendered on the run's workers (TheWorkers(), when there
// are any) and written in order, so the text of only a few chunks is held
// at once.
// About the bytes the results of `audit` take, for their file to reserve:
// a file line takes some 300 bytes where paths are short, a missing
// entry's line fewer.
int64_t LikelyJsonBytes(const Audit& audit);

class JsonResults : public OutputAlongside {
 public:
  JsonResults(const Audit& audit, const RunHeader& header, FILE* out);
  std::unique_ptr<Part> NewPart() const override;
  void Render(Part& part, std::size_t first, std::size_t end) const override;
  void Take(Part& part) override;
  // `status` is the exit status the run ends with.
  void Finish(int status);

 private:
  const Audit& audit_;
  FILE* out_;
  AuditCounts counts_;
};

// Writes every line of the results of `audit` into `out`; `status` is the
// exit status the run ends with.
void WriteJsonTo(const Audit& audit, const RunHeader& header, int status, FILE* out);
