/*
 * Runs the survey's own entry points on inputs as small as one directory or one file, so that a
 * test can look at a single result. The directory survey puts its own one-element lists in the
 * run's store, surveys, and puts the former lists back. The single-file functions instead present
 * the file as a folder of one entry, whose open reports a size the test chooses, and take version
 * and digest from the entry surveyed.
 */
#include "survey_probe.h"

#include <cstring>
#include <memory>
#include <vector>

#include "context.h"
#include "inputs/expansion.h"
#include "parallel/ordered_tasks.h"
#include "records/store.h"
#include "survey/entry.h"
#include "survey/survey.h"
#include "survey/version.h"
#include "survey/whole_read.h"

SurveyResult ScanDir(Context& run, const std::string& dirpath, const std::string& ending,
                     const FolderId& id, const SurveyDetails& details) {
  // The directory and the ending are the test's own, and the store's lists
  // point to them only during the survey: the directory stays, for the
  // records found in it, until the end of the test program.
  static std::vector<std::unique_ptr<Dir>> surveyed;
  // Each Dir has its own heap allocation, so when the vector grows only the pointers move and the
  // addresses held by earlier records stay valid.
  surveyed.push_back(std::make_unique<Dir>());
  Dir* dir = surveyed.back().get();
  dir->name = dirpath;
  dir->id = id;
  Ext ext;
  ext.ending = ending;
  RecordStore& store = run.store;
  RecordList<Dir> dirs = store.dirs;
  RecordList<Ext> exts = store.exts;
  // The same record given twice, as both ends, makes a list of one.
  store.dirs = {dir, dir};
  store.exts = {&ext, &ext};
  SurveyPlan plan;
  plan.details = details;
  SurveyResult result =
      SurveyAll(run.host, run.listings, run.workers.get(), store, run.console, plan);
  // Both lists go back before the return: `ext` is a local, and the store would otherwise keep
  // pointing to it after its lifetime.
  store.dirs = dirs;
  store.exts = exts;
  return result;
}

void ExpandSubtrees(Context& run, std::vector<Dir*> roots) {
  OrderedTasks tasks(run.workers.get(), [&run] { run.host.ForgetFolders(); });
  SubtreeExpansion(std::move(roots), run.store, run.listings, tasks).Finish();
}

void AddSubDirs(Context& run, Dir* dir) { ExpandSubtrees(run, {dir}); }

namespace {

// A file whose open tells the size it is given.
class SizedFile : public BinaryFile {
 public:
  SizedFile(std::unique_ptr<BinaryFile> file, int64_t size) : file_(std::move(file)), size_(size) {}
  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    return file_->ReadAt(offset, buffer, count);
  }
  // Only the size is replaced; the date and the bytes read are the real file's, so a size of 100
  // for a 40-byte file acts like a file that shrank.
  FileInfo Info() override { return {size_, file_->Info().date}; }
  Extent DataAt(int64_t offset, int64_t end) override { return file_->DataAt(offset, end); }

 private:
  std::unique_ptr<BinaryFile> file_;
  int64_t size_;
};

// A folder of one regular file, opened through `host`.
class OneFileFolder : public Folder {
 public:
  OneFileFolder(Host& host, std::string path, int64_t size)
      : host_(host), path_(std::move(path)), size_(size) {}
  std::size_t Count() const override { return 1; }
  FolderEntry Entry(std::size_t) const override { return {path_, EntryKind::kFile, 0}; }
  EntryKind KindOf(std::size_t) override { return EntryKind::kFile; }
  bool IsFile(std::size_t) override { return true; }
  std::unique_ptr<BinaryFile> Open(std::size_t, OpenFailure* failure) override {
    std::unique_ptr<BinaryFile> file = host_.OpenBinary(path_, failure);
    // A failed open is passed on as null, since a SizedFile around it would call through a null
    // pointer.
    if (file == nullptr) return nullptr;
    return std::make_unique<SizedFile>(std::move(file), size_);
  }
  FolderId IdentityOf(std::size_t) override { return {}; }

 private:
  Host& host_;
  std::string path_;
  int64_t size_;
};

}  // namespace

namespace {

SurveyedEntry SurveyOneFile(Host& host, const std::string& path, int64_t size,
                            const SurveyDetails& wanted) {
  ContentBuffer buffer = NewContentBuffer();
  OneFileFolder folder(host, path, size);
  return SurveyEntry(folder, 0, buffer.get(), nullptr, wanted);
}

}  // namespace

bool GetVersion(Host& host, const std::string& path, int64_t size, char version[5]) {
  SurveyedEntry surveyed = SurveyOneFile(host, path, size, SurveyDetails{});
  // Copied whatever the result, so `version` is written even when false is returned; the caller's
  // array must have room for 5 bytes.
  std::memcpy(version, surveyed.version, 5);
  return surveyed.result == SurveyedEntry::kRead;
}

bool GetVersionAndDigest(Host& host, const std::string& path, int64_t size, char version[5],
                         std::string& digest) {
  SurveyDetails wanted;
  wanted.all_digests = true;
  SurveyedEntry surveyed = SurveyOneFile(host, path, size, wanted);
  std::memcpy(version, surveyed.version, 5);
  // Drops what the caller's string held, so that without a digest it ends up empty.
  digest.clear();
  if (surveyed.details.has_digest) {
    static const char kHex[] = "0123456789abcdef";
    for (uint8_t byte : surveyed.details.digest) {
      // High four bits first: 0xA7 gives index 10, 'a', then index 7, '7'.
      digest += kHex[byte >> 4];
      digest += kHex[byte & 15];
    }
  }
  return surveyed.result == SurveyedEntry::kRead;
}
