/*
 * Closes, renames or discards a temporary file, disarming its slot only after the move or removal.
 */
#include "host/temporary_file.h"

#include "host/process.h"

bool ArmedTemporaryFile::Close() {
  BeforeClose();
  bool closed = std::fclose(stream_) == 0;
  // Cleared even when fclose fails, so Discard does not close it twice.
  stream_ = nullptr;
  return closed;
}

bool ArmedTemporaryFile::Rename(bool replace) {
  if (!Move(replace)) return false;
  renamed_ = true;
  KeepOnInterrupt(slot_);
  slot_ = -1;
  return true;
}

void ArmedTemporaryFile::Discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!renamed_) Remove();
  KeepOnInterrupt(slot_);
  slot_ = -1;
}
