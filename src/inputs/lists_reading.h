// The product reference files of a run, read on a worker while the subtrees
// are expanded and the survey begins: the survey is handed this object and
// takes the lists from it when it must (before the first file, when a path
// list asks anything of the survey) or when they are read. What their
// readers say is kept as text, for the survey to write before anything of
// its own, where it would have been written had the lists been read first.
//
// Only path lists ask anything of the survey. The lists are opened first,
// up to a few of them: when all of them are open and none is a path list,
// the survey reads files while the lists are being read. A list that
// cannot be opened for want of resources is left, with those after it, to
// be read once nothing else holds a resource (ReadRest).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/host.h"
#include "parallel/ordered_tasks.h"
#include "records/store.h"

class Workers;

class ListsReading {
 public:
  // The lists of the store's products, read into its reference entries on
  // `workers` (here, when there are none).
  ListsReading(Host& host, RecordStore& store, Workers* workers);
  ~ListsReading();
  ListsReading(const ListsReading&) = delete;
  ListsReading& operator=(const ListsReading&) = delete;

  // Opens the first lists and queues the reading.
  void Start();

  // The path lists among the lists, told by their first lines once Start()
  // returned: each list's name and version, in the order of [PRODUCTS].
  struct PathListKinds {
    struct Kind {
      std::string name;
      int version;
    };
    std::vector<Kind> path_lists;
  };
  const PathListKinds& Kinds() const { return kinds_; }
  // True if no file may be read before the lists are in.
  bool FilesWait() const { return !files_first_; }
  // True if taking the lists now waits for no worker.
  bool Ready() const;
  // Waits for the reading (or reads here); false when lists are left that
  // could not be opened for want of resources: ReadRest() reads them.
  bool Wait();
  // Reads the lists left, once nothing else holds a resource; a list that
  // still cannot be opened for want of one ends the run (EndOutOfResources).
  void ReadRest();

  // What the readers said, in order, once the lists are in.
  const std::string& Said() const { return said_; }
  // The message for a list whose reading failed after it was opened
  // ("Could not read NAME: reason"), or "": nothing read can be trusted
  // then, and the run ends.
  const std::string& ReadError() const { return read_error_; }
  // What the lists ask of the survey, once they are in: the modes of every
  // file, and the digests of the files with these paths.
  bool NeedsDetails() const { return needs_details_; }
  const std::unordered_set<std::string>& DigestPaths() const { return digest_paths_; }

 private:
  void OpenFirst();
  // Reads the lists up to one that could not be opened for want of
  // resources (which is not absent): that lack, or kNone when every list
  // is read.
  OpenFailure ReadLists();
  // The lists are in: what they ask is noted, and they are sorted.
  void Finish();
  // What is said of the list `name` that could not be opened, not for want
  // of resources: not found, or what it is that cannot be read.
  std::string NotOpened(const std::string& name, OpenFailure failure);
  // Notes the list `name` that could not be opened; its line takes its
  // place among the others once it is known whether any list read is a
  // path list (PlaceNotOpened).
  void NoteNotOpened(const std::string& name, OpenFailure failure);
  void PlaceNotOpened();
  void DateListed();

  // A list that is there but could not be opened, and where its line goes.
  struct NotOpenedList {
    std::size_t at;       // the place in said_
    std::string missing;  // the design's line: not found
    std::string named;    // what it is that could not be read
  };

  Host& host_;
  RecordStore& store_;
  Workers* workers_;
  std::deque<std::unique_ptr<BinaryFile>> opened_;  // the first lists, each closed once read
  bool files_first_ = false;
  bool finished_ = false;
  PathListKinds kinds_;
  std::string said_;
  std::vector<NotOpenedList> not_opened_;
  bool path_lists_ = false;  // a list read is a path list
  std::string read_error_;
  bool needs_details_ = false;
  std::unordered_set<std::string> digest_paths_;
  OrderedTasks tasks_;  // last: goes first, waiting for the reading under way
  OrderedTasks::Handle reading_;
};
