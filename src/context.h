// The context of one run: the state of the program from the command line to the last
// output, owned in one place and handed, piece by piece, to each phase (the
// configuration and list readers, the survey, the judge, the outputs). A
// test makes a run of its own, over the host it likes.
#pragma once

#include <cstdio>
#include <memory>

#include "basics/dates.h"
#include "host/console.h"
#include "host/host.h"
#include "host/listing_cache.h"
#include "parallel/workers.h"
#include "records/settings.h"
#include "records/store.h"

struct Context {
  explicit Context(Host& host_, FILE* out = stdout, FILE* err = stderr)
      : host(host_), console(out, err), listings(host_) {}

  Host& host;
  Console console;
  Settings settings;
  RecordStore store;
  ListingCache listings;  // the listings subtree expansion reads, for the survey
  // The workers of a run with more than one job (or with the default job
  // count, which may grow on a share); null: this thread alone.
  std::unique_ptr<Workers> workers;
  bool workers_may_grow = false;  // the job count is the default (no --jobs)
  // When the run began: its local time (the results' start, and {date} and
  // {time} in the names of its outputs) and the host's steady clock then
  // (for its duration).
  LocalTime started;
  double started_seconds = 0;
};
