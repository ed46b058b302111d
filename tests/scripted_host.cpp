/*
 * Answers a program's host calls from maps and hooks that a test fills in, and mostly turns to the
 * real host for the rest when real_host is set. An opened folder is a scripted or hooked one
 * inside a counting wrapper, and files opened from either come back through OpenScripted, which
 * wraps them to count reads and fail on cue. These wrappers keep a reference to the host, so it
 * must outlive them. One mutex guards the call records and counters, but the script is read
 * without it and has to be complete before threads start.
 */
#include "scripted_host.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "inputs/text_lines.h"
#include "text_files.h"

// Gives an empty stream for reading and writing that vanishes when closed, or null if none can be
// made. The caller closes it.
FILE* ScratchStream() {
#ifdef _WIN32
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // GetTempPathW returns 0 on failure and the needed size when the buffer is too small, so both
  // ends are checked. The 0 passed to GetTempFileNameW makes it pick a unique name and create the
  // file, which is then opened again below.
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
  // Reads at or beyond `fails_at` (when not negative) fail as a device's
  // error does.
  CountedFile(std::unique_ptr<BinaryFile> file, ScriptedHost& host, int64_t fails_at)
      : file_(std::move(file)), host_(host), fails_at_(fails_at) {}
  // A read that crosses the failing offset is cut short there and marks the file as failed. With
  // fails_at_ 100, reading 20 bytes at 90 asks for 10, and a read at 100 or beyond gets 0 without
  // touching the wrapped file.
  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    if (fails_at_ >= 0 && offset + static_cast<int64_t>(count) > fails_at_) {
      failed_ = true;
      count = offset < fails_at_ ? static_cast<std::size_t>(fails_at_ - offset) : 0;
    }
    std::size_t got = count > 0 ? file_->ReadAt(offset, buffer, count) : 0;
    // Taken after the read itself, so reads of several threads can overlap and just the counting
    // is serialized.
    std::lock_guard<std::mutex> lock(record_mutex);
    ++host_.reads;
    host_.bytes_read += static_cast<int64_t>(got);
    return got;
  }
  FileInfo Info() override { return file_->Info(); }
  Extent DataAt(int64_t offset, int64_t end) override { return file_->DataAt(offset, end); }
  // Once a scripted failure has been hit it stays reported for the life of this object, ahead of
  // whatever the wrapped file says.
  bool ReadFailed(std::string& why) const override {
    if (failed_) {
      why = "Input/output error";
      return true;
    }
    return file_->ReadFailed(why);
  }

 private:
  std::unique_ptr<BinaryFile> file_;
  ScriptedHost& host_;
  int64_t fails_at_;
  bool failed_ = false;
};

// Order counts: the same entries listed in another sequence are taken as a changed folder.
bool SameEntries(const std::vector<ScriptedEntry>& a, const std::vector<ScriptedEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].kind != b[i].kind || a[i].attrib != b[i].attrib ||
        a[i].id.known != b[i].id.known || a[i].id.device != b[i].id.device ||
        a[i].id.inode != b[i].id.inode) {
      return false;
    }
  }
  return true;
}

// The listing of a scripted folder, for a later opening.
struct ScriptedListing : FolderListing {
  // Kept so that a listing offered for a different folder is not counted as reused.
  std::string path;
  std::vector<ScriptedEntry> entries;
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
  std::unique_ptr<BinaryFile> Open(std::size_t i, OpenFailure* failure) override {
    // A null for an entry that is not a file leaves the failure untouched.
    if (entries_[i].kind != EntryKind::kFile) return nullptr;
    // The name is joined without a separator, so path_ must already end in one. The opener given
    // here yields null, so a file the script lacks does not fall through to the disk.
    return host_.OpenScripted(path_ + entries_[i].name, failure, [] { return nullptr; });
  }
  FolderId IdentityOf(std::size_t i) override { return entries_[i].id; }
  std::shared_ptr<const FolderListing> Listing() const override {
    if (!host_.keep_listings) return nullptr;
    auto listing = std::make_shared<ScriptedListing>();
    listing->path = path_;
    // A copy, so the listing stays usable after this folder is closed.
    listing->entries = entries_;
    return listing;
  }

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
  std::unique_ptr<BinaryFile> Open(std::size_t i, OpenFailure* failure) override {
    // The real folder's own Open runs only if the script has no answer for the path, and its file
    // is then counted like a scripted one.
    return host_.OpenScripted(path_ + std::string(real_->Entry(i).name), failure,
                              [&] { return real_->Open(i, failure); });
  }
  FolderId IdentityOf(std::size_t i) override { return real_->IdentityOf(i); }
  std::shared_ptr<const FolderListing> Listing() const override { return real_->Listing(); }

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
    // The peak moves only when passed: opening two folders, closing one and opening another leaves
    // both the count and the peak at 2.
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
  std::unique_ptr<BinaryFile> Open(std::size_t i, OpenFailure* failure) override {
    return folder_->Open(i, failure);
  }
  FolderId IdentityOf(std::size_t i) override { return folder_->IdentityOf(i); }
  std::shared_ptr<const FolderListing> Listing() const override { return folder_->Listing(); }

 private:
  std::unique_ptr<Folder> folder_;
  ScriptedHost& host_;
};

#ifdef _WIN32
const char kNullDevice[] = "NUL";
#else
const char kNullDevice[] = "/dev/null";
#endif

// A temporary file of the real host with faults on cue. A file on a disk
// that is full after `capacity` bytes is written to a scratch file first;
// only one that fits goes on to the real file when it is closed. A file
// whose writes fail is written to a stream that takes none.
class ScriptedTemporary : public TemporaryFile {
 public:
  using FileStep = ScriptedHost::FileStep;
  // Picks where writes go. A write fault wins over a capacity, and with neither own_ stays null
  // and the real file's stream is used directly.
  ScriptedTemporary(std::unique_ptr<TemporaryFile> real, std::optional<FileStep> fault,
                    long capacity)
      : real_(std::move(real)), fault_(fault), capacity_(capacity) {
    if (Fails(FileStep::kWrite)) {
      // Opened for reading, so the stream refuses writes.
      own_ = std::fopen(kNullDevice, "r");
    } else if (capacity_ >= 0) {
      own_ = ScratchStream();
    }
  }
  ~ScriptedTemporary() override {
    if (own_ != nullptr) std::fclose(own_);
  }
  // If no scratch stream could be made, writes land in the real file, but Close then reports
  // failure because own_ is null.
  FILE* Stream() override { return own_ != nullptr ? own_ : real_->Stream(); }
  // The scratch file has to be copied before either stream is closed. A close fault still closes
  // the real file and changes just the result.
  bool Close() override {
    bool kept = true;  // what was written reached the real file
    if (Fails(FileStep::kWrite)) {
      kept = false;
    } else if (capacity_ >= 0) {
      kept = own_ != nullptr && CopyIfItFits();
    }
    if (own_ != nullptr) std::fclose(own_);
    own_ = nullptr;
    // Called on its own line so that the real file is closed even when kept is already false.
    bool closed = real_->Close();
    return kept && closed && !Fails(FileStep::kClose);
  }
  // With a rename fault the real rename is not tried.
  bool Rename(bool replace) override { return !Fails(FileStep::kRename) && real_->Rename(replace); }

 private:
  // An empty fault_ equals no step, so a file without a fault passes these tests.
  bool Fails(FileStep step) const { return fault_ == step; }

  // Copies the scratch file to the real file if it fits on the disk.
  bool CopyIfItFits() {
    // Flushing first brings out write errors still hidden in the buffer.
    if (std::fflush(own_) != 0) return false;
    // The position serves as the size, which holds as long as the writer finished at the end of
    // the file.
    long size = std::ftell(own_);
    // With a capacity of 100, a file of 100 bytes is copied and one of 101 is refused before a
    // byte reaches the real file.
    if (size < 0 || size > capacity_) return false;
    std::rewind(own_);
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, own_)) > 0;) {
      // Uses real_->Stream() because this object's Stream() still returns the scratch file here.
      std::fwrite(buffer, 1, got, real_->Stream());
    }
    return true;
  }

  std::unique_ptr<TemporaryFile> real_;
  std::optional<FileStep> fault_;
  long capacity_;
  FILE* own_ = nullptr;
};

}  // namespace

// Clears the records but not the script. The open folder count and its peak stay too, since
// folders still open will lower the count when they close.
void ScriptedHost::ForgetCalls() {
  std::lock_guard<std::mutex> lock(record_mutex);
  temporaries.clear();
  folders.clear();
  offered.clear();
  reused.clear();
  failures.clear();
  forgotten = 0;
  opened.clear();
  reads = 0;
  bytes_read = 0;
}

// Tries the script in a fixed order: lacking, unreachable, listings, listing_of, and then the real
// host. With none of these the folder is not there.
std::unique_ptr<Folder> ScriptedHost::OpenFolder(const FolderPlace& place,
                                                 std::shared_ptr<const FolderListing> kept,
                                                 OpenFailure* failure) {
  std::string path = PlacePath(place);
  // Runs without the mutex held, so the hook may itself call methods that record.
  if (before_folder) before_folder(path);
  if (lacking) {
    // Returns before anything is recorded, so a path refused here appears in neither folders nor
    // failures.
    if (OpenFailure lack = lacking(path); lack != OpenFailure::kNone) {
      if (failure != nullptr) *failure = lack;
      return nullptr;
    }
  }
  // Null for a listing of another kind, such as one from the real host. The offer is still
  // recorded below, with an empty path.
  auto scripted_kept = std::dynamic_pointer_cast<const ScriptedListing>(kept);
  {
    std::lock_guard<std::mutex> lock(record_mutex);
    folders.push_back(path);
    if (kept != nullptr) offered.emplace_back(path, scripted_kept ? scripted_kept->path : "");
  }
  std::unique_ptr<Folder> folder;
  // Records and reports a failure decided by the script. One from the real host goes to the caller
  // without being added to failures.
  auto fail = [&](OpenFailure why) -> std::unique_ptr<Folder> {
    std::lock_guard<std::mutex> lock(record_mutex);
    failures.push_back(why);
    if (failure != nullptr) *failure = why;
    return nullptr;
  };
  std::vector<ScriptedEntry> entries;
  bool scripted = true;
  if (auto at = unreachable.find(path); at != unreachable.end()) {
    return fail(at->second);
  } else if (auto listed = listings.find(path); listed != listings.end()) {
    entries = listed->second;
  } else if (listing_of) {
    entries = listing_of(path);
  } else {
    scripted = false;
  }
  if (scripted) {
    // A kept listing serves while the script gives the same entries.
    if (scripted_kept != nullptr && scripted_kept->path == path &&
        SameEntries(scripted_kept->entries, entries)) {
      std::lock_guard<std::mutex> lock(record_mutex);
      reused.push_back(path);
    }
    // Built from the fresh entries even when the kept listing matches, so a reuse is only noted
    // and does not change what the folder shows.
    folder = std::make_unique<ScriptedFolder>(path, std::move(entries), *this);
  } else if (real_host) {
    std::unique_ptr<Folder> real = RealHost().OpenFolder(place, std::move(kept), failure);
    if (real != nullptr) folder = std::make_unique<HookedFolder>(path, std::move(real), *this);
  } else {
    return fail(OpenFailure::kNotThere);
  }
  if (folder == nullptr) return nullptr;
  // Wrapped last, so just the folders that did open are counted.
  return std::make_unique<CountedFolder>(std::move(folder), *this);
}

void ScriptedHost::ForgetFolders() {
  {
    std::lock_guard<std::mutex> lock(record_mutex);
    ++forgotten;
  }
  if (real_host) RealHost().ForgetFolders();
}

// The common path for opening by name and from a folder. It looks in files, then file_of, then the
// real opener, and once file_of is set its null is final.
std::unique_ptr<BinaryFile> ScriptedHost::OpenScripted(
    const std::string& path, OpenFailure* failure,
    const std::function<std::unique_ptr<BinaryFile>()>& real) {
  if (before_open) before_open(path);
  if (lacking) {
    if (OpenFailure lack = lacking(path); lack != OpenFailure::kNone) {
      if (failure != nullptr) *failure = lack;
      return nullptr;
    }
  }
  {
    std::lock_guard<std::mutex> lock(record_mutex);
    // Recorded before the lookup, so opened also holds paths that then fail to open.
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
  auto fails = read_failures.find(path);
  // The -1 means no failure, while a scripted 0 makes the first byte fail.
  int64_t fails_at = fails != read_failures.end() ? fails->second : -1;
  return std::make_unique<CountedFile>(std::move(file), *this, fails_at);
}

std::unique_ptr<BinaryFile> ScriptedHost::OpenBinary(const std::string& path,
                                                     OpenFailure* failure) {
  return OpenScripted(path, failure, [&] { return RealHost().OpenBinary(path, failure); });
}

bool ScriptedHost::RemoveFile(const std::string& path) {
  return real_host && RealHost().RemoveFile(path);
}

std::unique_ptr<RunLock> ScriptedHost::LockRun(const std::string& path, bool& held,
                                               std::string& why) {
  held = false;
  if (real_host) return RealHost().LockRun(path, held, why);
  return std::make_unique<RunLock>();  // no file system: nothing to share
}

// The target is recorded even if creation then fails.
std::unique_ptr<TemporaryFile> ScriptedHost::CreateTemporary(const std::string& target, int mode,
                                                             LineEnds line_ends) {
  {
    std::lock_guard<std::mutex> lock(record_mutex);
    temporaries.push_back(target);
  }
  std::optional<FileStep> step;
  if (auto fault = file_faults.find(target); fault != file_faults.end()) step = fault->second;
  if (!real_host || step == FileStep::kCreate) return nullptr;
  std::unique_ptr<TemporaryFile> real = RealHost().CreateTemporary(target, mode, line_ends);
  // A negative capacity means no limit, so a file with neither fault nor limit is handed back
  // unwrapped. A capacity of 0 is a limit that only an empty file meets.
  if (real == nullptr || (!step.has_value() && report_capacity < 0)) return real;
  return std::make_unique<ScriptedTemporary>(std::move(real), step, report_capacity);
}

NameRules ScriptedHost::FileNameRules() {
  // Asks the real host even when real_host is off.
  return name_rules.has_value() ? *name_rules : RealHost().FileNameRules();
}

CalendarDate ScriptedHost::Today() {
  // A year of 0 means today was not set. It wins over now, and without a real host a fixed date
  // keeps results the same from day to day.
  if (today.year != 0) return today;
  if (now.has_value()) return now->date;
  return real_host ? RealHost().Today() : CalendarDate{5, 9, 1994};
}

// Setting today alone does not change this result.
LocalTime ScriptedHost::Now() { return now.has_value() ? *now : Host::Now(); }

double ScriptedHost::SteadySeconds() {
  return steady_clock ? steady_clock() : Host::SteadySeconds();
}

// Knows just the files map: names that come from listings or file_of are not seen here, nor in
// Exists.
NameInfo ScriptedHost::Inspect(const std::string& path) {
  if (files.count(path) != 0) {
    NameInfo info;
    info.kind = NameInfo::Kind::kFile;
    // Either slash ends the folder part, so "data\a.txt" and "data/a.txt" both give "a.txt".
    std::size_t slash = path.find_last_of("/\\");
    info.last = slash == std::string::npos ? path : path.substr(slash + 1);
    return info;
  }
  return real_host ? RealHost().Inspect(path) : NameInfo{};
}

bool ScriptedHost::Exists(const std::string& path) {
  if (files.count(path) != 0) return true;
  return real_host && RealHost().Exists(path);
}

// Reads the script alone, even with a real host, so variables of the running process do not leak
// in.
std::optional<std::string> ScriptedHost::EnvironmentVariable(const char* name) {
  auto at = environment.find(name);
  if (at == environment.end()) return std::nullopt;
  return at->second;
}

bool ScriptedHost::LinkTarget(const std::string& path, std::string& target) {
  // A scripted link hides a real one at the same path.
  if (auto at = links.find(path); at != links.end()) {
    target = at->second;
    return true;
  }
  return real_host && RealHost().LinkTarget(path, target);
}
