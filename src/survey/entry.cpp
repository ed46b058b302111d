// The survey of one folder entry: whether it is a file, its version, and
// the details and digest a snapshot or a path list asks for.
#include "survey/entry.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "basics/paths.h"
#include "basics/text.h"
#include "host/digest.h"
#include "records/records.h"
#include "survey/pe_version.h"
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

// A digest's reader of a whole read: the SHA-256, or the MD5 a package
// shipped.
class DigestReader : public ContentReader {
 public:
  explicit DigestReader(DigestKind kind) : digest_(kind) {}
  bool Ready() const { return digest_.Ready(); }
  void Take(const char* bytes, int64_t, std::size_t length) override { digest_.Add(bytes, length); }
  bool Finish(uint8_t* digest) { return digest_.Finish(digest); }

 private:
  Digest digest_;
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

// The bytes at a file's start that tell a PE image.
constexpr int64_t kPeHead = 64;

// The first bytes of a whole read, which tell a PE image without a read of
// their own.
class HeadReader : public ContentReader {
 public:
  void Take(const char* bytes, int64_t offset, std::size_t length) override {
    if (offset >= kPeHead) return;
    std::size_t wanted = static_cast<std::size_t>(kPeHead - offset);
    head_.append(bytes, length < wanted ? length : wanted);
  }
  std::string& head() { return head_; }

 private:
  std::string head_;
};

// The packages that installed the file `name` of the folder the database
// names `package_folder`: their names and versions into `p`; true if one
// shipped an MD5 for it to be checked against (never a configuration file).
bool LookUpPackages(const SurveyDetails& wanted, std::string_view package_folder,
                    std::string_view name, ProvenanceDetails& p, bool& found) {
  found = false;
  if (wanted.packages == nullptr || package_folder.empty()) return false;
  std::string path(package_folder);
  path += name;
  std::vector<PackageDatabase::Owner> owners = wanted.packages->OwnersOf(path);
  if (owners.empty()) return false;
  found = true;
  bool conffile = false;
  for (const PackageDatabase::Owner& owner : owners) {
    if (!p.package.empty()) {
      p.package += ',';
      p.package_version += ',';
    }
    p.package += owner.package;
    p.package_version += owner.version;
    conffile = conffile || owner.conffile;
    if (owner.has_md5 && !p.has_shipped_md5) {
      p.has_shipped_md5 = true;
      std::memcpy(p.shipped_md5, owner.md5, sizeof p.shipped_md5);
    }
  }
  if (conffile) p.has_shipped_md5 = false;
  return p.has_shipped_md5;
}

// A file whose first bytes are known already: reads of them take the bytes
// at hand, the others go to the file.
class HeadKnownFile : public BinaryFile {
 public:
  HeadKnownFile(BinaryFile& file, std::string_view head) : file_(file), head_(head) {}
  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    const int64_t end = offset + static_cast<int64_t>(count);
    if (offset < 0 || end > static_cast<int64_t>(head_.size())) {
      return file_.ReadAt(offset, buffer, count);
    }
    std::memcpy(buffer, head_.data() + offset, count);
    return count;
  }
  FileInfo Info() override { return file_.Info(); }
  bool ReadFailed(std::string& why) const override { return file_.ReadFailed(why); }

 private:
  BinaryFile& file_;
  std::string_view head_;
};

// The version resource of a PE image into `p`; false when it is none or
// has none. The image's first bytes (`head`) are not read again.
bool TakeResource(BinaryFile& file, int64_t size, std::string_view head, ProvenanceDetails& p) {
  if (!LooksLikePe(head)) return false;
  HeadKnownFile known(file, head);
  PeVersion version;
  if (ReadPeVersion(known, size, version) != PeRead::kVersion) return false;
  p.has_resource_versions = version.has_fixed;
  std::memcpy(p.file_version, version.file_version, sizeof p.file_version);
  std::memcpy(p.product_version, version.product_version, sizeof p.product_version);
  p.has_product_name = version.has_product_name;
  p.product_name = std::move(version.product_name);
  p.has_company = version.has_company;
  p.company = std::move(version.company);
  return p.has_resource_versions || p.has_product_name || p.has_company;
}

// The version and the digests of an open file, into `surveyed`: a digest
// (where SurveyDetails asks one) and the MD5 (`md5`) with the version from
// one read of the whole file; without them, the version search reads what
// it needs.
void ReadContentOf(const SurveyDetails& wanted, BinaryFile& file, const Dir* dir,
                   std::string_view name, char* buffer, bool md5, SurveyedEntry& surveyed,
                   std::string& head, bool& read_whole) {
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
  // Only the digests asked for are set up (each is a context of the
  // library's).
  std::optional<DigestReader> sha, md5_reader;
  if (digest) sha.emplace(DigestKind::kSha256);
  if (md5) md5_reader.emplace(DigestKind::kMd5);
  const bool sha_wanted = digest && sha->Ready();
  const bool md5_wanted = md5 && md5_reader->Ready();
  if (!sha_wanted && !md5_wanted) {
    ReadVersion(file, info.size, WindowOf(buffer), surveyed.version, &head);
    surveyed.details.digest_failed = digest;
    return;
  }
  VersionReader version(info.size);
  HeadReader first;
  ContentReader* readers[4] = {&version, &first};
  std::size_t count = 2;
  if (sha_wanted) readers[count++] = &*sha;
  if (md5_wanted) readers[count++] = &*md5_reader;
  int64_t delivered = 0;
  bool whole = ReadWhole(file, info.size, buffer, readers, count, delivered);
  version.Finish(surveyed.version);
  if (sha_wanted) surveyed.bytes_digested = delivered;
  FileDetails& details = surveyed.details;
  details.has_digest = sha_wanted && whole && sha->Finish(details.digest);
  details.digest_failed = digest && !details.has_digest;
  ProvenanceDetails& provenance = surveyed.provenance;
  provenance.has_md5 = md5_wanted && whole && md5_reader->Finish(provenance.md5);
  head = std::move(first.head());
  read_whole = true;
}

// The version and what SurveyDetails asks of an open file, into
// `surveyed`. A digest, the MD5 its package shipped and the version come
// from one read of the whole file; without them, the version search reads
// what it needs. A PE image's version resource is read where asked, from
// its headers and resource section alone.
void ReadContent(const SurveyDetails& wanted, BinaryFile& file, const Dir* dir,
                 std::string_view name, char* buffer, std::string_view package_folder,
                 SurveyedEntry& surveyed) {
  const FileInfo& info = surveyed.info;
  ProvenanceDetails& provenance = surveyed.provenance;
  bool owned = false;
  const bool md5 = LookUpPackages(wanted, package_folder, name, provenance, owned);
  surveyed.has_provenance = owned;
  std::string head;
  bool read_whole = false;
  ReadContentOf(wanted, file, dir, name, buffer, md5, surveyed, head, read_whole);
  if (!wanted.resources || info.size < kPeHead) return;
  // The version search's reads brought the head, or a whole read did;
  // else it is read on its own.
  if (!read_whole && head.size() < static_cast<std::size_t>(kPeHead)) {
    char first[kPeHead];
    head.assign(first, file.ReadAt(0, first, sizeof first));
  }
  if (TakeResource(file, info.size, head, provenance)) surveyed.has_provenance = true;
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
                  const SurveyDetails& wanted, std::string_view package_folder,
                  SurveyedEntry& surveyed) {
  CountedReads counted(file);
  surveyed.info = counted.Info();
  ReadContent(wanted, counted, dir, name, buffer, package_folder, surveyed);
  surveyed.bytes_read = counted.read();
  surveyed.result = SurveyedEntry::kRead;
}

}  // namespace

SurveyedEntry SurveyEntry(Folder& folder, std::size_t i, char* buffer, const Dir* dir,
                          const SurveyDetails& wanted, std::string_view package_folder) {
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
  ReadOpenFile(*file, buffer, dir, folder.Entry(i).name, wanted, package_folder, surveyed);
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
                               const SurveyDetails& wanted, std::string_view package_folder) {
  SurveyedEntry surveyed;
  if (folder.KindOf(i) == EntryKind::kFile) {
    OpenFailure failure = OpenFailure::kNone;
    std::unique_ptr<BinaryFile> file = folder.OpenItself(i, &failure);
    if (file != nullptr) {
      ReadOpenFile(*file, buffer, dir, folder.Entry(i).name, wanted, package_folder, surveyed);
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
  // A package lists its links as it lists its files; only files have sums.
  if (state.type == EntryType::kLink) {
    bool owned = false;
    LookUpPackages(wanted, package_folder, folder.Entry(i).name, surveyed.provenance, owned);
    surveyed.has_provenance = owned;
  }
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

std::string PackageFolder(const SurveyDetails& wanted, const Dir& dir, const std::string& current,
                          bool windows) {
  if (wanted.packages == nullptr) return {};
  std::string folder =
      NormalisedFolder(AbsoluteName(PathSpelling{windows}, current, FolderMatchPath(dir)));
  std::string root = NormalisedFolder(wanted.package_root);
  if (root == "/") root.clear();
  if (!root.empty()) {
    if (folder.compare(0, root.size(), root) != 0) return {};
    if (folder.size() > root.size() && folder[root.size()] != '/') return {};
    folder.erase(0, root.size());
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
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
  if (surveyed.has_provenance) store.NewProvenance(*file) = surveyed.provenance;
  if (!surveyed.has_details) return;
  store.SetDetails(*file, surveyed.details);
  if (surveyed.details.digest_failed) {
    std::string path = dir != nullptr ? MatchPath(*dir, file->name) : file->name;
    console.Say("Could not read " + ShownName(path) + " in full: no digest\n");
  }
}
