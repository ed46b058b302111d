/*
 * Sends messages and dots down one path, Say(), which writes to standard error or, while held,
 * appends to kept_ for Release() to write in order.
 */
#include "host/console.h"

void Console::Say(std::string_view text) {
  if (held_) {
    kept_ += text;
  } else {
    std::fwrite(text.data(), 1, text.size(), err_);
  }
}

void Console::Dot() {
  if (!quiet_) Say(".");
}

void Console::Release(std::string_view first) {
  held_ = false;
  std::fwrite(first.data(), 1, first.size(), err_);
  std::fwrite(kept_.data(), 1, kept_.size(), err_);
  kept_ = std::string();
}

bool Console::OutputWritten() {
  bool flushed = std::fflush(out_) == 0;
  bool written = flushed && !std::ferror(out_);
  if (results_ == nullptr) return written;
  // written is tested last so that results_ is flushed even when out_ failed.
  return std::fflush(results_) == 0 && !std::ferror(results_) && written;
}
