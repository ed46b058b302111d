#include "scripted_host.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "text.h"

FILE* ScratchStream() {
#ifdef _WIN32
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"qln", 0, name) == 0) {
    return nullptr;
  }
  return _wfopen(name, L"w+bTD");  // temporary, deleted on close
#else
  return std::tmpfile();
#endif
}

namespace {

// The calls of several threads are recorded one at a time.
std::mutex record_mutex;

// Any file, its reads counted.
class CountedFile : public BinaryFile {
 public:
  CountedFile(std::unique_ptr<BinaryFile> file, ScriptedHost& host)
      : file_(std::move(file)), host_(host) {}
  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    std::size_t got = file_->ReadAt(offset, buffer, count);
    std::lock_guard<std::mutex> lock(record_mutex);
    ++host_.reads;
    host_.bytes_read += static_cast<int64_t>(got);
    return got;
  }
  FileInfo Info() override { return file_->Info(); }
  Extent DataAt(int64_t offset, int64_t end) override { return file_->DataAt(offset, end); }

 private:
  std::unique_ptr<BinaryFile> file_;
  ScriptedHost& host_;
};

// A folder of the script.
class ScriptedFolder : public Folder {
 public:
  ScriptedFolder(std::string path, std::vector<ScriptedEntry> entries, ScriptedHost& host)
      : path_(std::move(path)), entries_(std::move(entries)), host_(host) {}
  std::size_t Count() const override { return entries_.size(); }
  FolderEntry Entry(std::size_t i) const override {
    return {entries_[i].name, entries_[i].kind, entries_[i].attrib};
  }
  EntryKind KindOf(std::size_t i) override { return entries_[i].kind; }
  bool IsFile(std::size_t i) override { return entries_[i].kind == EntryKind::kFile; }
  std::unique_ptr<BinaryFile> Open(std::size_t i) override {
    if (entries_[i].kind != EntryKind::kFile) return nullptr;
    return host_.OpenScripted(path_ + entries_[i].name, [] { return nullptr; });
  }
  FolderId IdentityOf(std::size_t i) override { return entries_[i].id; }

 private:
  std::string path_;
  std::vector<ScriptedEntry> entries_;
  ScriptedHost& host_;
};

// A folder of the real host, its files opened through the script's hooks.
class HookedFolder : public Folder {
 public:
  HookedFolder(std::string path, std::unique_ptr<Folder> real, ScriptedHost& host)
      : path_(std::move(path)), real_(std::move(real)), host_(host) {}
  std::size_t Count() const override { return real_->Count(); }
  FolderEntry Entry(std::size_t i) const override { return real_->Entry(i); }
  EntryKind KindOf(std::size_t i) override { return real_->KindOf(i); }
  bool IsFile(std::size_t i) override { return real_->IsFile(i); }
  std::unique_ptr<BinaryFile> Open(std::size_t i) override {
    return host_.OpenScripted(path_ + std::string(real_->Entry(i).name),
                              [&] { return real_->Open(i); });
  }
  FolderId IdentityOf(std::size_t i) override { return real_->IdentityOf(i); }

 private:
  std::string path_;
  std::unique_ptr<Folder> real_;
  ScriptedHost& host_;
};

// Any folder, counted while it is open.
class CountedFolder : public Folder {
 public:
  CountedFolder(std::unique_ptr<Folder> folder, ScriptedHost& host)
      : folder_(std::move(folder)), host_(host) {
    std::lock_guard<std::mutex> lock(record_mutex);
    if (++host_.open_folders > host_.most_open_folders) {
      host_.most_open_folders = host_.open_folders;
    }
  }
  ~CountedFolder() override {
    std::lock_guard<std::mutex> lock(record_mutex);
    --host_.open_folders;
  }
  std::size_t Count() const override { return folder_->Count(); }
  FolderEntry Entry(std::size_t i) const override { return folder_->Entry(i); }
  EntryKind KindOf(std::size_t i) override { return folder_->KindOf(i); }
  bool IsFile(std::size_t i) override { return folder_->IsFile(i); }
  std::unique_ptr<BinaryFile> Open(std::size_t i) override { return folder_->Open(i); }
  FolderId IdentityOf(std::size_t i) override { return folder_->IdentityOf(i); }

 private:
  std::unique_ptr<Folder> folder_;
  ScriptedHost& host_;
};

// A report on a disk that is full after `capacity` bytes. It is written to a
// scratch file; only a report that fits goes on to the real one.
class LimitedReport : public ReportFile {
 public:
  LimitedReport(std::unique_ptr<ReportFile> real, long capacity)
      : real_(std::move(real)), capacity_(capacity), scratch_(ScratchStream()) {}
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
  std::lock_guard<std::mutex> lock(record_mutex);
  folders.clear();
  opened.clear();
  reads = 0;
  bytes_read = 0;
}

std::unique_ptr<Folder> ScriptedHost::OpenFolder(const std::string& path, const FolderId& expected,
                                                 bool again) {
  if (before_folder) before_folder(path, again);
  if (lacking) {
    if (OpenFailure lack = lacking(path); lack != OpenFailure::kNone) {
      NoteOpenFailure(lack);
      return nullptr;
    }
  }
  {
    std::lock_guard<std::mutex> lock(record_mutex);
    folders.push_back(path);
  }
  std::unique_ptr<Folder> folder;
  if (auto at = listings.find(path); at != listings.end()) {
    folder = std::make_unique<ScriptedFolder>(path, at->second, *this);
  } else if (listing_of) {
    folder = std::make_unique<ScriptedFolder>(path, listing_of(path), *this);
  } else if (real_host) {
    std::unique_ptr<Folder> real = RealHost().OpenFolder(path, expected, again);
    if (real != nullptr) folder = std::make_unique<HookedFolder>(path, std::move(real), *this);
  }
  if (folder == nullptr) return nullptr;
  return std::make_unique<CountedFolder>(std::move(folder), *this);
}

std::unique_ptr<BinaryFile> ScriptedHost::OpenScripted(
    const std::string& path, const std::function<std::unique_ptr<BinaryFile>()>& real) {
  if (before_open) before_open(path);
  if (lacking) {
    if (OpenFailure lack = lacking(path); lack != OpenFailure::kNone) {
      NoteOpenFailure(lack);
      return nullptr;
    }
  }
  {
    std::lock_guard<std::mutex> lock(record_mutex);
    opened.push_back(path);
  }
  std::unique_ptr<BinaryFile> file;
  if (auto at = files.find(path); at != files.end()) {
    file = std::make_unique<MemoryFile>(at->second);
  } else if (file_of) {
    file = file_of(path);
  } else if (real_host) {
    file = real();
  }
  if (file == nullptr) return nullptr;
  return std::make_unique<CountedFile>(std::move(file), *this);
}

std::unique_ptr<BinaryFile> ScriptedHost::OpenBinary(const std::string& path) {
  return OpenScripted(path, [&] { return RealHost().OpenBinary(path); });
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
