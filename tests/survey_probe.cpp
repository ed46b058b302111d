#include "survey_probe.h"

#include <cstring>
#include <memory>
#include <vector>

#include "host/host.h"
#include "records/lists.h"
#include "survey/entry.h"
#include "survey/survey.h"

void ScanDir(const std::string& dirpath, const std::string& ending, const FolderId& id) {
  Dir* first = FirstDir;
  Dir* last = LastDir;
  Ext* first_ext = FirstExt;
  Ext* last_ext = LastExt;
  FirstDir = LastDir = nullptr;
  FirstExt = LastExt = nullptr;
  Dir* dir = AppendDir();
  dir->name = dirpath;
  dir->id = id;
  AppendExt()->ending = ending;
  SurveyAll();
  ReleaseExts();
  FirstExt = first_ext;
  LastExt = last_ext;
  // The directory record leaves the list but stays, for the records found
  // in it.
  static std::vector<std::unique_ptr<Dir>> surveyed;
  surveyed.emplace_back(dir);
  FirstDir = first;
  LastDir = last;
}

namespace {

// A file whose open tells the size it is given.
class SizedFile : public BinaryFile {
 public:
  SizedFile(std::unique_ptr<BinaryFile> file, int64_t size) : file_(std::move(file)), size_(size) {}
  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    return file_->ReadAt(offset, buffer, count);
  }
  FileInfo Info() override { return {size_, file_->Info().date}; }
  Extent DataAt(int64_t offset, int64_t end) override { return file_->DataAt(offset, end); }

 private:
  std::unique_ptr<BinaryFile> file_;
  int64_t size_;
};

// A folder of one regular file, opened through the host in use.
class OneFileFolder : public Folder {
 public:
  OneFileFolder(std::string path, int64_t size) : path_(std::move(path)), size_(size) {}
  std::size_t Count() const override { return 1; }
  FolderEntry Entry(std::size_t) const override { return {path_, EntryKind::kFile, 0}; }
  EntryKind KindOf(std::size_t) override { return EntryKind::kFile; }
  bool IsFile(std::size_t) override { return true; }
  std::unique_ptr<BinaryFile> Open(std::size_t) override {
    std::unique_ptr<BinaryFile> file = TheHost().OpenBinary(path_);
    if (file == nullptr) return nullptr;
    return std::make_unique<SizedFile>(std::move(file), size_);
  }
  FolderId IdentityOf(std::size_t) override { return {}; }

 private:
  std::string path_;
  int64_t size_;
};

}  // namespace

bool GetVersion(const std::string& path, int64_t size, char version[5]) {
  static ContentBuffer buffer;  // one for every call, as a survey thread has
  OneFileFolder folder(path, size);
  SurveyedEntry surveyed = SurveyEntry(folder, 0, buffer.data(), nullptr);
  std::memcpy(version, surveyed.version, 5);
  return surveyed.result == SurveyedEntry::kRead;
}
