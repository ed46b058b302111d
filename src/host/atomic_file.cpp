// Atomic files over the host's temporary files.
#include "host/atomic_file.h"

#include <utility>

// target_ is declared before temp_, so it already holds the moved name when CreateTemporary reads
// it.
AtomicFile::AtomicFile(Host& host, std::string target, Existing existing, int mode,
                       LineEnds line_ends)
    : target_(std::move(target)),
      existing_(existing),
      temp_(host.CreateTemporary(target_, mode, line_ends)) {
  if (temp_ != nullptr) stream_ = temp_->Stream();
  created_ = stream_ != nullptr;
  if (!created_) Fail();
}

AtomicFile::~AtomicFile() = default;  // the host's temporary file removes itself

void AtomicFile::Fail() {
  // Destroying temp_ removes the temporary file; stream_ came from it and must not outlive it.
  temp_.reset();
  stream_ = nullptr;
  state_ = State::kFailed;
}

void AtomicFile::Reserve(int64_t bytes) {
  if (state_ == State::kWriting && temp_ != nullptr) temp_->Reserve(bytes);
}

bool AtomicFile::Finish() {
  if (state_ != State::kWriting) return state_ != State::kFailed;
  // ferror also catches a write that failed earlier, which a successful last flush would not show.
  bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
  bool closed = temp_->Close();
  stream_ = nullptr;
  if (!written || !closed) {
    Fail();
    return false;
  }
  state_ = State::kFinished;
  return true;
}

bool AtomicFile::Commit() {
  if (!Finish()) return false;
  // Must come before temp_ is used: Finish() is true for a committed file too, whose temp_ is
  // already null.
  if (state_ == State::kCommitted) return true;
  if (!temp_->Rename(existing_ == Existing::kReplace)) {
    Fail();
    return false;
  }
  temp_.reset();
  state_ = State::kCommitted;
  return true;
}

void AtomicFile::Abandon() {
  if (state_ != State::kCommitted) Fail();
}

AtomicFile* CommitAll(std::span<AtomicFile* const> files) {
  AtomicFile* failed = nullptr;
  for (AtomicFile* file : files) {
    // The loop goes on after a failure, so each file is closed, but the first one that failed is
    // reported.
    if (!file->Finish() && failed == nullptr) failed = file;
  }
  for (AtomicFile* file : files) {
    if (failed != nullptr) {
      file->Abandon();
    } else if (!file->Commit()) {
      // With three files and the second failing here, the first stays in place and the third is
      // abandoned on the next pass.
      failed = file;
    }
  }
  return failed;
}
