// The run's figures for Prometheus (--metrics FILE): gauges in the text
// exposition format, as the node exporter's textfile collector reads them
// from its folder and serves them beside its own. Every series carries the
// server's name, so that the files of several servers can lie in one folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "judge/summary.h"

// The entries of one reference list: one for each [PRODUCTS] list, and one
// named "[OURFILES]".
struct ListFigures {
  std::string list;  // the list's name as the configuration gives it
  long ok = 0;
  long deviates = 0;
  long missing = 0;
};

// What a run found and what it cost.
struct RunFigures {
  std::string server;  // the server name as given (any bytes)
  // False when the run ended before judging: only its duration, its end and
  // its exit status are written.
  bool judged = false;
  long ok = 0;
  long deviates = 0;
  long unexpected = 0;
  long missing = 0;
  std::vector<ListFigures> lists;
  int64_t files_surveyed = 0;
  int64_t bytes_read = 0;
  int64_t bytes_digested = 0;
  double duration_seconds = 0;  // the run's wall time
  int64_t end_timestamp = 0;    // seconds since 1970, UTC
  int exit_status = 0;
};

// Takes the counts of a judged audit into `figures` (and makes it judged):
// the entries by verdict, and by list, the [PRODUCTS] lists in their order
// under the names `list_names` gives them (AuditCounts::lists indexes it)
// and then [OURFILES].
void TakeAuditCounts(const AuditCounts& counts, const std::vector<std::string>& list_names,
                     RunFigures& figures);

// Writes the gauges of `figures` to `out`, each family with its # HELP and
// # TYPE lines:
//   quillan_entries{server,verdict}            ok, deviates, unexpected, missing
//   quillan_list_entries{server,list,verdict}  ok, deviates, missing of each list
//   quillan_files_surveyed{server}, quillan_bytes_read{server},
//   quillan_bytes_digested{server}, quillan_run_duration_seconds{server},
//   quillan_last_run_end_timestamp_seconds{server},
//   quillan_last_run_exit_status{server}
// Lists whose names read the same as label values are counted as one. The
// caller checks the stream for errors.
void WriteMetricsTo(const RunFigures& figures, FILE* out);

// `bytes` as a label value between its quotes: each byte that starts no
// UTF-8 sequence as U+FFFD, a backslash, a double quote and a line feed
// escaped as \\, \" and \n; every other character as it is.
std::string MetricsLabelValue(std::string_view bytes);

// `value` as a sample value: the shortest decimal text that reads back as
// the same double, with a point whatever the locale; NaN, +Inf and -Inf as
// the format spells them.
std::string MetricsNumber(double value);
