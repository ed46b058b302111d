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

namespace {

constexpr std::size_t kWindow = kVersionWindow;
constexpr int64_t kAskForHoles = kAskForHolesAbove;

// ---- Details and digests ----

bool WantsDigest(const SurveyDetails& wanted, const Dir* dir, std::string_view name) {
  if (wanted.all_digests) return true;
  const std::unordered_set<std::string>* paths = wanted.digest_paths;
  if (paths == nullptr || paths->empty() || dir == nullptr) return false;
  return paths->count(MatchPath(*dir, name)) != 0;
}

// Zero bytes, for the holes of sparse files: they go into a digest unread.
const char kZeros[kWindow] = {};

// The SHA-256 of the `size` bytes of an open file, read through `buffer`
// in reads of a window each; the holes of a large file are taken as the
// zero bytes they hold. False when the file could not be read in full;
// `digested` tells how many bytes went into the digest either way.
bool DigestOf(BinaryFile& file, int64_t size, char* buffer, uint8_t digest[kDigestSize],
              int64_t& digested) {
  Sha256 sha;
  if (!sha.Ready()) return false;
  const bool ask_for_holes = size > kAskForHoles;
  BinaryFile::Extent data{0, 0};
  int64_t& offset = digested;
  for (offset = 0; offset < size;) {
    if (ask_for_holes && offset >= data.stop) data = file.DataAt(offset, size);
    if (ask_for_holes && data.start > offset) {
      int64_t hole = (data.start < size ? data.start : size) - offset;
      std::size_t piece =
          hole < static_cast<int64_t>(kWindow) ? static_cast<std::size_t>(hole) : kWindow;
      sha.Add(kZeros, piece);
      offset += static_cast<int64_t>(piece);
      continue;
    }
    int64_t stop = ask_for_holes && data.stop < size ? data.stop : size;
    int64_t rest = stop - offset;
    std::size_t wanted =
        rest < static_cast<int64_t>(kWindow) ? static_cast<std::size_t>(rest) : kWindow;
    std::size_t got = file.ReadAt(offset, buffer, wanted);
    sha.Add(buffer, got);
    offset += static_cast<int64_t>(got);
    if (got < wanted) return false;  // the file ends early, or a read failed
  }
  return sha.Finish(digest);
}

// What SurveyDetails asks of an open file, into `surveyed`.
void GatherDetails(const SurveyDetails& wanted, BinaryFile& file, const Dir* dir,
                   std::string_view name, char* buffer, SurveyedEntry& surveyed) {
  const FileInfo& info = surveyed.info;
  bool digest = WantsDigest(wanted, dir, name);
  if (!wanted.details && !digest) return;
  surveyed.has_details = true;
  FileDetails& details = surveyed.details;
  details.has_mode = info.has_mode;
  details.mode = info.mode;
  details.owner = info.owner;
  details.group = info.group;
  if (!digest) return;
  details.has_digest = DigestOf(file, info.size, buffer, details.digest, surveyed.bytes_digested);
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
  ReadVersion(counted, surveyed.info.size, buffer, surveyed.version);
  GatherDetails(wanted, counted, dir, name, buffer, surveyed);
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
  store.NewDetails(*file) = surveyed.details;
  if (surveyed.details.digest_failed) {
    std::string path = dir != nullptr ? MatchPath(*dir, file->name) : file->name;
    console.Say("Could not read " + ShownName(path) + " in full: no digest\n");
  }
}
