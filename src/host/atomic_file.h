// A file that appears whole or not at all: it is written to a temporary file
// in its target's folder, and the temporary file becomes the target only
// once everything is written. A file abandoned or failed leaves an earlier
// target as it was and no temporary file; an interruption removes the
// temporary file too. The host gives the temporary file (Host::
// CreateTemporary); this class holds the order of the steps.
//
// One file:
//   AtomicFile report(host, "SERVER.RPT");
//   if (!report.Created()) ...  // "Could not open"
//   std::fputs(text, report.Stream());
//   if (!report.Commit()) ...  // "Could not write"; the earlier file stays
//
// Files that belong together (a run's report and its other outputs): write
// each, Finish() each (written out and closed, so every failure is known),
// do what must come before any of them is in place (flush the console),
// then CommitAll(): none is renamed unless all are finished.
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "host/host.h"

class AtomicFile {
 public:
  // What becomes of an earlier file of the target's name.
  enum class Existing {
    kReplace,  // replaced (its permissions kept where the host has them)
    kKeep,     // kept: the file is not committed (a snapshot without --force)
  };

  // Creates the temporary file for `target` through `host`, a path relative
  // to the current folder or absolute; Created() says whether it could be.
  // `mode`, when not negative, is the file's mode on hosts that have them;
  // its lines end as `line_ends` says (Host::CreateTemporary).
  AtomicFile(Host& host, std::string target, Existing existing = Existing::kReplace, int mode = -1,
             LineEnds line_ends = LineEnds::kHost);
  // Removes the temporary file unless the file was committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // True if the temporary file was created.
  bool Created() const { return created_; }
  // The stream to write to; null when the temporary file could not be
  // created, and after Finish().
  FILE* Stream() const { return stream_; }
  const std::string& Target() const { return target_; }

  // The room the file is likely to take (TemporaryFile::Reserve).
  void Reserve(int64_t bytes);

  // Flushes and closes the stream: true if everything written reached the
  // temporary file. A file that fails here is removed at once, and cannot
  // be committed. A second call gives the first one's answer.
  bool Finish();

  // Finish(), then the temporary file becomes the target: true if it did.
  // False also, with Existing::kKeep, when a file of the target's name is
  // there (left as it is). A file not committed is removed, and an earlier
  // target stays as it was. A second call gives the first one's answer.
  bool Commit();

  // Removes the temporary file now, unless the file was committed: it will
  // not be.
  void Abandon();

 private:
  enum class State { kWriting, kFinished, kCommitted, kFailed };
  void Fail();

  std::string target_;
  Existing existing_;
  std::unique_ptr<TemporaryFile> temp_;
  FILE* stream_ = nullptr;
  bool created_ = false;
  State state_ = State::kWriting;
};

// Commits the files of `files` together: finishes every one and, only if
// all are finished, commits them in their order. Null when every file is
// committed; else the first that failed. When a file failed to finish,
// none is committed; when one failed to become its target, the files before
// it are in place and those after it are not committed. Files not committed
// are removed.
AtomicFile* CommitAll(std::span<AtomicFile* const> files);
