// The half of a host's temporary file (host.h's TemporaryFile) that every
// host shares: the stream, the slot that arms the file for removal on an
// interruption, and the order of closing, renaming and removing. A host
// adds how its system removes the file and puts it in its target's place.
#pragma once

#include <cstdio>

#include "host/host.h"

class ArmedTemporaryFile : public TemporaryFile {
 public:
  FILE* Stream() override { return stream_; }
  bool Close() override;
  bool Rename(bool replace) override;

 protected:
  // `stream` writes the file, armed for removal in `slot` (process.h).
  ArmedTemporaryFile(FILE* stream, int slot) : stream_(stream), slot_(slot) {}
  // Each host's destructor calls it first: closes the stream if it is still
  // open, removes the file unless it was renamed, and disarms it.
  void Discard();

  // Removes the temporary file.
  virtual void Remove() = 0;
  // Gives the file its target's name (see TemporaryFile::Rename).
  virtual bool Move(bool replace) = 0;
  // Called with the stream flushed, just before it is closed.
  virtual void BeforeClose() {}

 private:
  FILE* stream_;
  int slot_;
  bool renamed_ = false;
};
