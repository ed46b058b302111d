// The survey of a whole run: every directory of the store's list for every
// ending, each directory listed once for all its endings, and a dot on
// standard error after every directory/ending pair; the audit and the
// snapshot both survey through it.
//
// The work is done ahead (ordered_tasks.h) in tasks of whole directories: a
// task lists one directory and surveys the entries that match an ending (in
// a large directory the first chunk of them; the others are tasks of their
// own). The run's workers take the tasks from their shared queue one after
// the other, a bounded number of directories ahead, while this thread
// commits the results in exactly the order of a survey on one thread; with
// no workers it does every task itself as it commits it. There is one commit
// path for every job count, so the records, the dots and the order of
// everything are the same for every job count.
//
// The subtrees of the directory lines that ask for them are expanded on the
// same tasks while the directories already final are surveyed (on a network
// share, whole first). The product lists, when they are being read
// meanwhile (lists_reading.h), are taken before the first file is read if
// they ask anything of the survey, else as soon as they are read; until
// then what the survey writes to standard error is held, so that what their
// readers say comes first.
#pragma once

#include <cstdint>
#include <vector>

#include "host/console.h"
#include "host/host.h"
#include "host/listing_cache.h"
#include "records/exclusions.h"
#include "records/store.h"
#include "survey/entry.h"

class ListsReading;
class Workers;

struct SurveyPlan {
  // The directory lines whose subtrees are yet to be expanded, in order
  // (ConfigReading::subtrees); their records are surveyed as they are
  // appended.
  std::vector<Dir*> subtrees;
  // What to gather beyond size, date and version, unless the lists ask it.
  SurveyDetails details;
  // The product lists being read, when there are any; null when none are.
  ListsReading* lists = nullptr;
  // True if the job count is the default: a directory the configuration
  // names on a network or FUSE file system grows the workers to kRemoteJobs.
  bool may_grow = false;
  // A full survey: hidden folders entered like any other; every folder
  // entered (a line's own, and those of its subtree when it asks for one)
  // an entry of type folder; links recorded as links, never followed;
  // FIFOs, sockets and devices recorded as what they are, never opened.
  // The endings still choose the names of entries other than folders.
  bool full = false;
  // The entries left out (null: none).
  const Exclusions* exclusions = nullptr;
  // True if a [DIRECTORIES] line whose folder cannot be opened is named on
  // standard error and counted as unreached.
  bool name_unreached_lines = false;
};

struct SurveyResult {
  // The directories the host could not reach at all (their paths too long,
  // or, where the plan asks, lines whose folders cannot be opened), each
  // named on standard error: deviations for --strict.
  long unreached = 0;
  // What the reads of the files found brought (for their versions and
  // digests), and what went into their digests.
  int64_t bytes_read = 0;
  int64_t bytes_digested = 0;
};

// Surveys the store's directories for its endings into its found-file list
// (the details kept apart, sorted for lookups), with `workers` (null: this
// thread alone); the listings the expansion reads are kept in `listings`
// for the survey and dropped at the end.
SurveyResult SurveyAll(Host& host, ListingCache& listings, Workers* workers, RecordStore& store,
                       Console& console, SurveyPlan plan);
