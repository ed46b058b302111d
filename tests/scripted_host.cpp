#include "scripted_host.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Entries from the script, one after the other.
class ListedSearch : public DirSearch {
 public:
  explicit ListedSearch(std::vector<DirEntry> entries) : entries_(std::move(entries)) {}
  bool Next(DirEntry& entry) override {
    if (next_ == entries_.size()) return false;
    entry = entries_[next_++];
    return true;
  }

 private:
  std::vector<DirEntry> entries_;
  std::size_t next_ = 0;
};

// Any search, counted while it is alive.
class CountedSearch : public DirSearch {
 public:
  CountedSearch(std::unique_ptr<DirSearch> search, ScriptedHost& host)
      : search_(std::move(search)), host_(host) {
    if (++host_.open_searches > host_.most_open_searches) {
      host_.most_open_searches = host_.open_searches;
    }
  }
  ~CountedSearch() override { --host_.open_searches; }
  bool Next(DirEntry& entry) override { return search_ != nullptr && search_->Next(entry); }

 private:
  std::unique_ptr<DirSearch> search_;
  ScriptedHost& host_;
};

// The bytes of a scripted file.
class ScriptedFile : public BinaryFile {
 public:
  explicit ScriptedFile(const std::string& bytes) : bytes_(bytes) {}
  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    if (offset < 0 || static_cast<uint64_t>(offset) >= bytes_.size()) return 0;
    std::size_t at = static_cast<std::size_t>(offset);
    std::size_t n = count < bytes_.size() - at ? count : bytes_.size() - at;
    std::memcpy(buffer, bytes_.data() + at, n);
    return n;
  }

 private:
  const std::string& bytes_;
};

// Any file, its reads counted.
class CountedFile : public BinaryFile {
 public:
  CountedFile(std::unique_ptr<BinaryFile> file, ScriptedHost& host)
      : file_(std::move(file)), host_(host) {}
  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    std::size_t got = file_->ReadAt(offset, buffer, count);
    ++host_.reads;
    host_.bytes_read += static_cast<int64_t>(got);
    return got;
  }
  Extent DataAt(int64_t offset, int64_t end) override { return file_->DataAt(offset, end); }

 private:
  std::unique_ptr<BinaryFile> file_;
  ScriptedHost& host_;
};

// A report on a disk that is full after `capacity` bytes. It is written to a
// scratch file; only a report that fits goes on to the real one.
class LimitedReport : public ReportFile {
 public:
  LimitedReport(std::unique_ptr<ReportFile> real, long capacity)
      : real_(std::move(real)), capacity_(capacity), scratch_(std::tmpfile()) {}
  ~LimitedReport() override {
    if (scratch_ != nullptr) std::fclose(scratch_);
  }
  FILE* Stream() override { return scratch_; }
  bool Commit() override { return Fits() && real_->Commit(); }
  bool CommitNew() override { return Fits() && real_->CommitNew(); }

 private:
  // Copies the scratch file to the real report if it fits on the disk.
  bool Fits() {
    if (scratch_ == nullptr || std::fflush(scratch_) != 0) return false;
    long size = std::ftell(scratch_);
    if (size < 0 || size > capacity_) return false;
    std::rewind(scratch_);
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, scratch_)) > 0;) {
      std::fwrite(buffer, 1, got, real_->Stream());
    }
    return true;
  }

  std::unique_ptr<ReportFile> real_;
  long capacity_;
  FILE* scratch_;
};

}  // namespace

void ScriptedHost::ForgetCalls() {
  patterns.clear();
  opened.clear();
  reads = 0;
  bytes_read = 0;
}

std::unique_ptr<DirSearch> ScriptedHost::Find(const std::string& pattern, unsigned mask,
                                              const FolderId& expected) {
  if (before_find) before_find(pattern, mask);
  patterns.push_back(pattern);
  std::unique_ptr<DirSearch> search;
  if (auto at = listings.find(pattern); at != listings.end()) {
    search = std::make_unique<ListedSearch>(at->second);
  } else if (listing_of) {
    search = std::make_unique<ListedSearch>(listing_of(pattern, mask));
  } else if (real_host) {
    search = RealHost().Find(pattern, mask, expected);
  }
  return std::make_unique<CountedSearch>(std::move(search), *this);
}

std::unique_ptr<BinaryFile> ScriptedHost::OpenBinary(const std::string& path) {
  if (before_open) before_open(path);
  opened.push_back(path);
  std::unique_ptr<BinaryFile> file;
  if (auto at = files.find(path); at != files.end()) {
    file = std::make_unique<ScriptedFile>(at->second);
  } else if (file_of) {
    file = file_of(path);
  } else if (real_host) {
    file = RealHost().OpenBinary(path);
  }
  if (file == nullptr) return nullptr;
  return std::make_unique<CountedFile>(std::move(file), *this);
}

std::unique_ptr<ReportFile> ScriptedHost::CreateReport(const std::string& name) {
  if (!real_host) return nullptr;
  std::unique_ptr<ReportFile> real = RealHost().CreateReport(name);
  if (real == nullptr || report_capacity < 0) return real;
  return std::make_unique<LimitedReport>(std::move(real), report_capacity);
}

CalendarDate ScriptedHost::Today() {
  if (today.year != 0) return today;
  return real_host ? RealHost().Today() : CalendarDate{5, 9, 1994};
}

bool ScriptedHost::Exists(const std::string& path) {
  if (files.count(path) != 0) return true;
  return real_host && RealHost().Exists(path);
}
