// The survey of one folder entry: whether it is a file, its version, and
// the details and digest a snapshot or a path list asks for.
#include "survey/entry.h"

#include <cstring>
#include <memory>
#include <new>

#include "basics/paths.h"
#include "basics/text.h"
#include "host/digest.h"
#include "records/records.h"
#include "survey/version.h"
#include "survey/whole_read.h"

namespace {

// ---- Details and digests ----

bool WantsDigest(const SurveyDetails& wanted, const Dir* dir, std::string_view name) {
  if (wanted.all_digests) return true;
  const std::unordered_set<std::string>* paths = wanted.digest_paths;
  if (paths == nullptr || paths->empty() || dir == nullptr) return false;
  return paths->count(MatchPath(*dir, name)) != 0;
}

// The digest's reader of a whole read.
class DigestReader : public ContentReader {
 public:
  bool Ready() const { return sha_.Ready(); }
  void Take(const char* bytes, int64_t, std::size_t length) override { sha_.Add(bytes, length); }
  bool Finish(uint8_t digest[kDigestSize]) { return sha_.Finish(digest); }

 private:
  Sha256 sha_;
};

// The version search's reader of a whole read.
class VersionReader : public ContentReader {
 public:
  explicit VersionReader(int64_t size) : stream_(size) {}
  void Take(const char* bytes, int64_t offset, std::size_t length) override {
    stream_.Take(bytes, offset, length);
  }
  void Finish(char version[5]) { stream_.Finish(version); }

 private:
  VersionStream stream_;
};

// The version and what SurveyDetails asks of an open file, into
// `surveyed`. A digest and the version come from one read of the whole
// file; without a digest, the version search reads what it needs.
void ReadContent(const SurveyDetails& wanted, BinaryFile& file, const Dir* dir,
                 std::string_view name, char* buffer, SurveyedEntry& surveyed) {
  const FileInfo& info = surveyed.info;
  bool digest = WantsDigest(wanted, dir, name);
  if (wanted.details || digest) {
    surveyed.has_details = true;
    FileDetails& details = surveyed.details;
    details.has_mode = info.has_mode;
    details.mode = info.mode;
    details.owner = info.owner;
    details.group = info.group;
  }
  if (!digest) {
    ReadVersion(file, info.size, WindowOf(buffer), surveyed.version);
    return;
  }
  DigestReader sha;
  if (!sha.Ready()) {
    ReadVersion(file, info.size, WindowOf(buffer), surveyed.version);
    surveyed.details.digest_failed = true;
    return;
  }
  VersionReader version(info.size);
  ContentReader* readers[] = {&version, &sha};
  bool whole = ReadWhole(file, info.size, buffer, readers, 2, surveyed.bytes_digested);
  version.Finish(surveyed.version);
  FileDetails& details = surveyed.details;
  details.has_digest = whole && sha.Finish(details.digest);
  details.digest_failed = !details.has_digest;
}

// An open file whose reads are counted: what the survey read of it, for
// the run's figures.
class CountedReads : public BinaryFile {
 public:
  explicit CountedReads(BinaryFile& file) : file_(file) {}
  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    std::size_t got = file_.ReadAt(offset, buffer, count);
    read_ += static_cast<int64_t>(got);
    return got;
  }
  FileInfo Info() override { return file_.Info(); }
  Extent DataAt(int64_t offset, int64_t end) override { return file_.DataAt(offset, end); }
  bool ReadFailed(std::string& why) const override { return file_.ReadFailed(why); }
  int64_t read() const { return read_; }

 private:
  BinaryFile& file_;
  int64_t read_ = 0;
};

// What the survey takes of an open file, into `surveyed`: its size and
// date, its version and what `wanted` asks for, its reads counted.
void ReadOpenFile(BinaryFile& file, char* buffer, const Dir* dir, std::string_view name,
                  const SurveyDetails& wanted, SurveyedEntry& surveyed) {
  CountedReads counted(file);
  surveyed.info = counted.Info();
  ReadContent(wanted, counted, dir, name, buffer, surveyed);
  surveyed.bytes_read = counted.read();
  surveyed.result = SurveyedEntry::kRead;
}

}  // namespace

SurveyedEntry SurveyEntry(Folder& folder, std::size_t i, char* buffer, const Dir* dir,
                          const SurveyDetails& wanted) {
  SurveyedEntry surveyed;
  EntryKind kind = folder.Entry(i).kind;
  if (kind == EntryKind::kDirectory || kind == EntryKind::kOther) return surveyed;
  // A link or an entry of unknown kind is a file only if it leads to one.
  if (kind != EntryKind::kFile && !folder.IsFile(i)) return surveyed;
  OpenFailure failure = OpenFailure::kNone;
  std::unique_ptr<BinaryFile> file = folder.Open(i, &failure);
  if (file == nullptr) {
    // Found and left out, unless it could not be opened for want of
    // resources: then it is to be surveyed again.
    bool lacking = LacksResources(failure);
    surveyed.result = lacking ? SurveyedEntry::kNoResources : SurveyedEntry::kUnreadable;
    surveyed.lacked = failure;
    return surveyed;
  }
  ReadOpenFile(*file, buffer, dir, folder.Entry(i).name, wanted, surveyed);
  return surveyed;
}

namespace {

// An entry described as it is, as a full survey records it.
void TakeState(const EntryState& state, const SurveyDetails& wanted, SurveyedEntry& surveyed) {
  surveyed.result = SurveyedEntry::kRead;
  surveyed.type = state.type;
  surveyed.info.size = state.size;
  surveyed.info.mtime = state.mtime;
  surveyed.info.date = state.date;
  std::memcpy(surveyed.version, kNoVersion, sizeof surveyed.version);
  if (wanted.details && state.has_mode) {
    surveyed.has_details = true;
    surveyed.details.has_mode = true;
    surveyed.details.mode = state.mode;
    surveyed.details.owner = state.owner;
    surveyed.details.group = state.group;
  }
  if (state.type == EntryType::kLink || state.type == EntryType::kChar ||
      state.type == EntryType::kBlock) {
    surveyed.has_special = true;
    surveyed.special.target = state.target;
    surveyed.special.major = state.major;
    surveyed.special.minor = state.minor;
  }
}

}  // namespace

SurveyedEntry SurveyWholeEntry(Folder& folder, std::size_t i, char* buffer, const Dir* dir,
                               const SurveyDetails& wanted) {
  SurveyedEntry surveyed;
  if (folder.KindOf(i) == EntryKind::kFile) {
    OpenFailure failure = OpenFailure::kNone;
    std::unique_ptr<BinaryFile> file = folder.OpenItself(i, &failure);
    if (file != nullptr) {
      ReadOpenFile(*file, buffer, dir, folder.Entry(i).name, wanted, surveyed);
      return surveyed;
    }
    if (LacksResources(failure)) {
      surveyed.result = SurveyedEntry::kNoResources;
      surveyed.lacked = failure;
      return surveyed;
    }
  }
  // Not a file, a file that cannot be read, or a name that is no longer a
  // file: what it is now.
  EntryState state;
  if (!folder.Describe(i, state)) return surveyed;  // gone
  TakeState(state, wanted, surveyed);
  if (state.type == EntryType::kFile && WantsDigest(wanted, dir, folder.Entry(i).name)) {
    surveyed.has_details = true;
    surveyed.details.digest_failed = true;
  }
  return surveyed;
}

SurveyedEntry SurveyFolderItself(Folder& folder, const SurveyDetails& wanted) {
  SurveyedEntry surveyed;
  EntryState state;
  if (folder.DescribeSelf(state)) TakeState(state, wanted, surveyed);
  return surveyed;
}

void PairProgress::Counted() {
  if (first_) {
    first_ = false;
    return;
  }
  if (++counter_ % 16 == 0) console_->Dot();
}

void AddFile(RecordStore& store, Console& console, const Dir* dir, std::string&& name,
             const SurveyedEntry& surveyed) {
  FoundFile* file = store.AppendFound();
  file->dir = dir;
  file->name = std::move(name);
  const char* version = surveyed.version;
  for (int i = 0; i < 4 && version[i] != '\0'; ++i) file->version[i] = version[i];
  file->size = surveyed.info.size;
  file->date = surveyed.info.date;
  file->mtime = surveyed.info.mtime;
  file->type = surveyed.type;
  if (surveyed.has_special) store.NewSpecial(*file) = surveyed.special;
  if (!surveyed.has_details) return;
  store.SetDetails(*file, surveyed.details);
  if (surveyed.details.digest_failed) {
    std::string path = dir != nullptr ? MatchPath(*dir, file->name) : file->name;
    console.Say("Could not read " + ShownName(path) + " in full: no digest\n");
  }
}
