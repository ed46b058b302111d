// The Windows host. Names are WTF-8 inside and UTF-16 at every call, which
// is always the wide one; every path is made absolute and given the prefix
// "\\?\" before a call (utf16.h, winpath.h), so long paths, trailing dots
// and blanks and names such as CON.RPT work as they stand.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winioctl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "basics/dates.h"
#include "basics/paths.h"
#include "basics/reparse_point.h"
#include "basics/utf16.h"
#include "basics/winpath.h"
#include "host/host.h"
#include "host/process.h"
#include "host/temporary_file.h"

#ifndef FILE_ATTRIBUTE_RECALL_ON_OPEN
#define FILE_ATTRIBUTE_RECALL_ON_OPEN 0x00040000
#endif
#ifndef FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
#define FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS 0x00400000
#endif

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The longest path the calls take, in UTF-16 units, its prefix counted.
constexpr std::size_t kLongestPath = 32767;
// Files whose data lies elsewhere: reading them would fetch it.
constexpr DWORD kNotHere =
    FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_RECALL_ON_OPEN | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS;
// The most data a reparse point holds, its header counted.
constexpr DWORD kLongestReparseData = 16 * 1024;

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::u16string Utf16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string CurrentFolder() {
  DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(length, L'\0');
  length = GetCurrentDirectoryW(length, folder.data());
  folder.resize(length);
  return Utf16(folder);
}

// The current folder of another drive, for a path such as "D:name".
std::u16string DriveCurrent(char16_t drive) {
  wchar_t name[3] = {static_cast<wchar_t>(drive), L':', L'\0'};
  wchar_t full[MAX_PATH];
  DWORD length = GetFullPathNameW(name, MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return std::u16string(1, drive) + u":\\";
  return Utf16(std::wstring_view(full, length));
}

// The form of a program path the calls take.
std::wstring CallPath(const std::string& path) {
  return Wide(LongPath(Utf16FromWtf8(path), CurrentFolder(), DriveCurrent));
}

int64_t Combine(DWORD high, DWORD low) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// The time-zone rules of one year, looked up once a year is first asked
// for (nullptr where the host has none to give: then the current rules
// serve). Workers ask at the same time, hence one flag a year. The table is
// the real host's, as process-wide as the host itself.
const TIME_ZONE_INFORMATION* ZoneOf(int year) {
  constexpr int kFirst = 1980, kYears = 128;
  static std::once_flag looked_up[kYears];
  static TIME_ZONE_INFORMATION zones[kYears];
  static bool known[kYears];
  if (year < kFirst || year >= kFirst + kYears) return nullptr;
  int at = year - kFirst;
  std::call_once(looked_up[at], [&] {
    known[at] = GetTimeZoneInformationForYear(static_cast<USHORT>(year), nullptr, &zones[at]);
  });
  return known[at] ? &zones[at] : nullptr;
}

// The local date of a file time, under the time-zone rules in force at that
// date (not today's offset), packed. The conversion fails only for a file
// time with its top bit set: read as the signed number the file system
// keeps, a time before 1601, so before the first date a file can have.
uint16_t PackedDateOf(const FILETIME& time) {
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&time, &utc)) {
    return (time.dwHighDateTime & 0x80000000u) != 0 ? kFirstPackedDate : kLastPackedDate;
  }
  if (!SystemTimeToTzSpecificLocalTime(ZoneOf(utc.wYear), &utc, &local)) local = utc;
  return PackDate(local.wYear, local.wMonth, local.wDay);
}

// A file time (100 ns since 1601, UTC) in seconds since 1970, rounded down.
int64_t SecondsOf(const FILETIME& time) {
  const int64_t ticks = static_cast<int64_t>(Combine(time.dwHighDateTime, time.dwLowDateTime));
  const int64_t seconds = ticks / 10000000 - (ticks % 10000000 < 0 ? 1 : 0);
  return seconds - 11644473600LL;
}

// What a file's data says of it: its size, its packed local date and its time.
FileInfo InfoOf(int64_t size, const FILETIME& write_time) {
  FileInfo info{size, PackedDateOf(write_time)};
  info.mtime = SecondsOf(write_time);
  return info;
}

FolderId IdentityOf(const BY_HANDLE_FILE_INFORMATION& data) {
  return {data.dwVolumeSerialNumber,
          static_cast<uint64_t>(Combine(data.nFileIndexHigh, data.nFileIndexLow)), true};
}

FILETIME AsFileTime(const LARGE_INTEGER& value) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(value.QuadPart & 0xFFFFFFFF);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value.QuadPart) >> 32);
  return time;
}

// ---- Files ----

class Win32File : public BinaryFile {
 public:
  Win32File(HANDLE handle, FileInfo info) : handle_(handle), info_(info) {}
  ~Win32File() override { CloseHandle(handle_); }

  std::size_t ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    std::size_t done = 0;
    char* out = static_cast<char*>(buffer);
    while (done < count) {
      OVERLAPPED at = {};
      uint64_t position = static_cast<uint64_t>(offset) + done;
      at.Offset = static_cast<DWORD>(position & 0xFFFFFFFF);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      DWORD want = count - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count - done);
      DWORD got = 0;
      if (!ReadFile(handle_, out + done, want, &got, &at)) {
        DWORD error = GetLastError();
        if (error != ERROR_HANDLE_EOF) read_error_ = error;
        break;
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  bool ReadFailed(std::string& why) const override {
    if (read_error_ == 0) return false;
    why = "error " + std::to_string(read_error_);
    return true;
  }

  FileInfo Info() override { return info_; }

 private:
  HANDLE handle_;
  FileInfo info_;
  DWORD read_error_ = 0;  // of the last read that failed
};

// A file whose data is not here (offline, in the cloud): recorded with what
// its folder's listing says, never read, so no audit recalls it.
class ListedOnly : public BinaryFile {
 public:
  explicit ListedOnly(FileInfo info) : info_(info) {}
  std::size_t ReadAt(int64_t, void*, std::size_t) override { return 0; }
  FileInfo Info() override { return info_; }

 private:
  FileInfo info_;
};

// The resource a create or a search lacked by the error it failed with, or
// kNone when it lacked none (a sharing or lock violation, a file held open
// elsewhere, is not a lack).
OpenFailure LackOf(DWORD error) {
  switch (error) {
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_SHARING_BUFFER_EXCEEDED:
    case ERROR_NO_MORE_SEARCH_HANDLES:
      return OpenFailure::kNoHandles;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NONPAGED_SYSTEM_RESOURCES:
    case ERROR_PAGED_SYSTEM_RESOURCES:
    case ERROR_WORKING_SET_QUOTA:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_COMMITMENT_LIMIT:
      return OpenFailure::kNoResources;
    default:
      return OpenFailure::kNone;
  }
}

// Tells why a create failed when it is a lack of resources (into
// `failure`, unless null).
void FailedCreate(OpenFailure* failure) {
  DWORD error = GetLastError();
  OpenFailure lack = LackOf(error);
  if (lack == OpenFailure::kNone && error == ERROR_ACCESS_DENIED) lack = OpenFailure::kDenied;
  if (failure != nullptr && lack != OpenFailure::kNone) *failure = lack;
}

// Why the open of a folder failed with `error`: a lack of resources is
// never absence.
OpenFailure FolderFailureOf(DWORD error) {
  if (error == ERROR_FILENAME_EXCED_RANGE) return OpenFailure::kPathTooLong;
  OpenFailure lack = LackOf(error);
  return lack != OpenFailure::kNone ? lack : OpenFailure::kNotThere;
}

// What a file opened for reading must be besides a file: with `itself`, no
// reparse point either (the name's own entry is opened, none is followed);
// with `same`, that very file.
struct Expected {
  bool itself = false;
  const FolderId* same = nullptr;
};

bool IsExpected(const BY_HANDLE_FILE_INFORMATION& data, const Expected& expected) {
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  if (expected.itself && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  if (expected.same == nullptr) return true;
  FolderId id = IdentityOf(data);
  return id.device == expected.same->device && id.inode == expected.same->inode;
}

// Opens a regular file for reading, the others sharing it in every way.
// Where the host allows it (`keep_access_time`, and the right to change the
// file's times), its access time is kept; `refused` is set when that right
// was not granted.
std::unique_ptr<BinaryFile> OpenRegular(const std::wstring& path, bool keep_access_time,
                                        OpenFailure* failure, bool* refused = nullptr,
                                        Expected expected = {}) {
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (expected.itself ? FILE_FLAG_OPEN_REPARSE_POINT : DWORD{0});
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (keep_access_time) {
    handle = CreateFileW(path.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
      keep_access_time = false;
      if (refused != nullptr) *refused = true;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    handle =
        CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    keep_access_time = false;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    FailedCreate(failure);
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION data;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &data) ||
      !IsExpected(data, expected)) {
    CloseHandle(handle);
    return nullptr;
  }
  if (keep_access_time) {
    FILETIME unchanged = {0xFFFFFFFF, 0xFFFFFFFF};  // "do not update" for this handle
    SetFileTime(handle, nullptr, &unchanged, nullptr);
  }
  FileInfo info = InfoOf(Combine(data.nFileSizeHigh, data.nFileSizeLow), data.ftLastWriteTime);
  return std::make_unique<Win32File>(handle, info);
}

// A file whose reparse point is a filter's (deduplicated, compressed): its
// data is read through the filter, only if its name is still such a point
// (never a link) and the file opened is the one it names.
std::unique_ptr<BinaryFile> OpenFiltered(const std::wstring& path, bool keep_access_time,
                                         OpenFailure* failure, bool* refused) {
  HANDLE point = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (point == INVALID_HANDLE_VALUE) {
    FailedCreate(failure);
    return nullptr;
  }
  FILE_ATTRIBUTE_TAG_INFO tag;
  BY_HANDLE_FILE_INFORMATION data;
  bool filtered = GetFileInformationByHandleEx(point, FileAttributeTagInfo, &tag, sizeof tag) &&
                  (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                  ReparseType(tag.ReparseTag) == EntryType::kFile &&
                  GetFileInformationByHandle(point, &data);
  std::unique_ptr<BinaryFile> file;
  if (filtered) {
    FolderId id = IdentityOf(data);
    file = OpenRegular(path, keep_access_time, failure, refused, {false, &id});
  }
  CloseHandle(point);  // held until then, so that its name could not go to another file
  return file;
}

// What a reparse point holds, read without following it.
struct ReparsePoint {
  bool gone = false;  // nothing has the name now
  DWORD tag = 0;      // 0 where the point gives none
  std::string data;   // as FSCTL_GET_REPARSE_POINT gives it; empty when it cannot be read
};

ReparsePoint ReadReparsePoint(const std::wstring& path) {
  ReparsePoint point;
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    point.gone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return point;
  }
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    point.tag = tag.ReparseTag;
  }
  point.data.resize(kLongestReparseData);
  DWORD got = 0;
  if (!DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, point.data.data(),
                       kLongestReparseData, &got, nullptr)) {
    got = 0;
  }
  point.data.resize(got < kLongestReparseData ? got : kLongestReparseData);
  CloseHandle(handle);
  return point;
}

// ---- Folders ----

// One entry of a folder as its listing gave it.
struct Listed {
  uint32_t name;    // offset into the folder's names
  uint32_t length;  // of the name, in bytes
  DWORD attributes;
  DWORD tag;  // of a reparse point, where the listing gives it (else 0)
  int64_t size;
  FILETIME write_time;
  uint64_t file_id;
};

bool IsDotOrDotDot(std::wstring_view name) { return name == L"." || name == L".."; }

// An open folder over its listing, with its own last write as its handle
// gave it when it was opened.
class Win32Folder : public Folder {
 public:
  Win32Folder(std::wstring path, uint64_t volume, const FILETIME& write_time)
      : path_(std::move(path)), volume_(volume), write_time_(write_time) {}

  // `tag` counts only for a reparse point.
  void Add(std::wstring_view name, DWORD attributes, DWORD tag, int64_t size,
           const FILETIME& write_time, uint64_t file_id) {
    if (IsDotOrDotDot(name)) return;
    std::string utf8 = Wtf8FromUtf16(Utf16(name));
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) tag = 0;
    entries_.push_back({static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(utf8.size()),
                        attributes, tag, size, write_time, file_id});
    names_ += utf8;
  }

  std::size_t Count() const override { return entries_.size(); }

  FolderEntry Entry(std::size_t i) const override {
    const Listed& e = entries_[i];
    unsigned attrib = ((e.attributes & FILE_ATTRIBUTE_HIDDEN) ? kAttrHidden : 0u) |
                      ((e.attributes & FILE_ATTRIBUTE_SYSTEM) ? kAttrSystem : 0u);
    return {std::string_view(names_.data() + e.name, e.length), Kind(e), attrib};
  }

  EntryKind KindOf(std::size_t i) override { return Kind(entries_[i]); }

  // A link is a file if what it leads to is one.
  bool IsFile(std::size_t i) override {
    if (Kind(entries_[i]) == EntryKind::kFile) return true;
    if (Kind(entries_[i]) != EntryKind::kLink) return false;
    HANDLE handle = CreateFileW(PathOf(i).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION data;
    bool file = GetFileInformationByHandle(handle, &data) &&
                (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(handle);
    return file;
  }

  std::unique_ptr<BinaryFile> Open(std::size_t i, OpenFailure* failure) override {
    const Listed& e = entries_[i];
    if (Kind(e) == EntryKind::kDirectory) return nullptr;
    if ((e.attributes & kNotHere) != 0) {
      return std::make_unique<ListedOnly>(InfoOf(e.size, e.write_time));
    }
    bool refused = false;
    std::unique_ptr<BinaryFile> file =
        OpenRegular(PathOf(i), !access_time_refused_, failure, &refused);
    if (refused) access_time_refused_ = true;
    return file;
  }

  // A file that is no reparse point is opened without following one; a
  // filter's file (deduplicated, compressed) is read through its filter.
  std::unique_ptr<BinaryFile> OpenItself(std::size_t i, OpenFailure* failure) override {
    const Listed& e = entries_[i];
    if (Kind(e) != EntryKind::kFile) return nullptr;
    if ((e.attributes & kNotHere) != 0) {
      return std::make_unique<ListedOnly>(InfoOf(e.size, e.write_time));
    }
    bool refused = false;
    std::unique_ptr<BinaryFile> file =
        (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0
            ? OpenRegular(PathOf(i), !access_time_refused_, failure, &refused, {true, nullptr})
            : OpenFiltered(PathOf(i), !access_time_refused_, failure, &refused);
    if (refused) access_time_refused_ = true;
    return file;
  }

  // What the listing says, but for a reparse point that is not read as a
  // file: its tag and target are read from the point itself now. Such a
  // point is a link, a socket or a FIFO, even when its own handle calls it
  // no point (as Wine's do), and a folder's point of a filter is a link
  // too, as the survey never enters it.
  bool Describe(std::size_t i, EntryState& state) override {
    const Listed& e = entries_[i];
    state = EntryState();
    state.type = Kind(e) == EntryKind::kDirectory ? EntryType::kFolder : EntryType::kFile;
    state.mtime = SecondsOf(e.write_time);
    state.date = PackedDateOf(e.write_time);
    if (Kind(e) == EntryKind::kLink) {
      ReparsePoint point = ReadReparsePoint(PathOf(i));
      if (point.gone) return false;
      const DWORD tag = point.tag != 0 ? point.tag : e.tag;
      state.type = ReparseType(tag);
      if (state.type == EntryType::kFile) state.type = EntryType::kLink;
      if (state.type == EntryType::kLink) state.target = ReparseTarget(tag, point.data);
    }
    if (state.type == EntryType::kFile) state.size = e.size;
    return true;
  }

  bool DescribeSelf(EntryState& state) override {
    state = EntryState();
    state.type = EntryType::kFolder;
    state.mtime = SecondsOf(write_time_);
    state.date = PackedDateOf(write_time_);
    return true;
  }

  FolderId IdentityOf(std::size_t i) override {
    if (Kind(entries_[i]) != EntryKind::kDirectory || entries_[i].file_id == 0) return {};
    return {volume_, entries_[i].file_id, true};
  }

 private:
  // Directories and files; a reparse point (a junction, a symbolic link, a
  // socket, one of a tag the listing does not give) is a link, never a
  // folder of this one, but for a file whose point is a filter's: that is
  // the file it holds.
  static EntryKind Kind(const Listed& e) {
    const bool directory = (e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      const bool file = !directory && ReparseType(e.tag) == EntryType::kFile;
      return file ? EntryKind::kFile : EntryKind::kLink;
    }
    return directory ? EntryKind::kDirectory : EntryKind::kFile;
  }

  std::wstring PathOf(std::size_t i) const {
    std::u16string name =
        Utf16FromWtf8(std::string_view(names_.data() + entries_[i].name, entries_[i].length));
    std::wstring path = path_;
    if (path.back() != L'\\') path += L'\\';
    return path + Wide(name);
  }

  std::wstring path_;  // in the form the calls take
  uint64_t volume_;
  FILETIME write_time_;
  std::string names_;
  std::vector<Listed> entries_;
  std::atomic<bool> access_time_refused_{false};
};

// Reads the listing through the open folder itself, so that it is the very
// folder whose identity was checked. False where the host cannot list that
// way.
bool ListThroughHandle(HANDLE handle, Win32Folder& folder) {
  alignas(8) static thread_local unsigned char buffer[65536];
  bool first = true;
  for (;;) {
    FILE_INFO_BY_HANDLE_CLASS what =
        first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
    if (!GetFileInformationByHandleEx(handle, what, buffer, sizeof buffer)) {
      DWORD error = GetLastError();
      return error == ERROR_NO_MORE_FILES || (!first && error == ERROR_FILE_NOT_FOUND);
    }
    first = false;
    for (std::size_t at = 0;;) {
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      std::wstring_view name(e->FileName, e->FileNameLength / sizeof(wchar_t));
      // Of a reparse point, the size of its attributes is its tag.
      folder.Add(name, e->FileAttributes, e->EaSize, e->EndOfFile.QuadPart,
                 AsFileTime(e->LastWriteTime), static_cast<uint64_t>(e->FileId.QuadPart));
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }
}

// The listing by name, where the host cannot list through the handle.
bool ListByName(const std::wstring& path, Win32Folder& folder) {
  std::wstring pattern = path;
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    folder.Add(data.cFileName, data.dwFileAttributes, data.dwReserved0,
               Combine(data.nFileSizeHigh, data.nFileSizeLow), data.ftLastWriteTime, 0);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return true;
}

// ---- Temporary files ----

// A temporary file beside its target, armed for removal on an interruption
// until it is renamed or removed.
class Win32TemporaryFile : public ArmedTemporaryFile {
 public:
  Win32TemporaryFile(FILE* stream, std::wstring temp, std::wstring target, int slot)
      : ArmedTemporaryFile(stream, slot), temp_(std::move(temp)), target_(std::move(target)) {}
  ~Win32TemporaryFile() override { Discard(); }

 private:
  void Remove() override { DeleteFileW(temp_.c_str()); }

  bool Move(bool replace) override {
    return replace ? Replace()
                   : MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH);
  }

  // An earlier file is replaced so that it keeps its attributes and its
  // access rights (its hidden and system attributes are put back by hand,
  // which not every host's replacement keeps); a link named like the target
  // is replaced, not written through.
  bool Replace() {
    DWORD old = GetFileAttributesW(target_.c_str());
    if (old == INVALID_FILE_ATTRIBUTES ||
        (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      return MoveFileExW(temp_.c_str(), target_.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (!ReplaceFileW(target_.c_str(), temp_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                      nullptr, nullptr)) {
      return false;
    }
    DWORD kept = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (kept != 0) SetFileAttributesW(target_.c_str(), GetFileAttributesW(target_.c_str()) | kept);
    return true;
  }

  std::wstring temp_;
  std::wstring target_;
};

// A name of the form FOLDER\.NAME.quillan-xxxxxx that is free, and its
// file, created (deletable while open, so that an interruption can remove
// it).
HANDLE CreateTemporaryFile(const std::string& target, std::string& temp) {
  std::size_t slash = target.find_last_of("/\\");
  const std::string start = (slash == std::string::npos ? "" : target.substr(0, slash + 1)) + "." +
                            (slash == std::string::npos ? target : target.substr(slash + 1)) +
                            kTemporaryMark;
  static std::atomic<unsigned> counter{0};  // the process's own: names never repeat in it
  const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t seed = GetTickCount64() * 2654435761u + GetCurrentProcessId() * 40503u + counter++;
    temp = start;
    for (int k = 0; k < 6; ++k, seed /= 36) temp += letters[seed % 36];
    HANDLE handle =
        CreateFileW(CallPath(temp).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

// Creates the temporary file and arms it for removal on an interruption, in
// one step; INVALID_HANDLE_VALUE when it cannot be created, or armed.
HANDLE CreateArmed(const std::string& target, std::string& temp, int& slot) {
  HoldInterrupts hold;
  HANDLE handle = CreateTemporaryFile(target, temp);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  slot = RemoveOnInterrupt(temp.c_str());
  if (slot >= 0) return handle;
  CloseHandle(handle);
  DeleteFileW(CallPath(temp).c_str());
  return INVALID_HANDLE_VALUE;
}

// What the handle of `path`, opened with `flags` for no more than its
// attributes, says of it; false when it cannot be opened.
bool Identify(const std::string& path, DWORD flags, BY_HANDLE_FILE_INFORMATION& data) {
  HANDLE handle = CreateFileW(CallPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(handle, &data) != 0;
  CloseHandle(handle);
  return ok;
}

// True unless nothing has the name `path` (a file being deleted has it
// until its last handle closes).
bool NameTaken(const std::string& path) {
  if (GetFileAttributesW(CallPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// A lock held on its file, deleted when its handle closes.
class Win32RunLock : public RunLock {
 public:
  explicit Win32RunLock(HANDLE handle) : handle_(handle) {}
  ~Win32RunLock() override { CloseHandle(handle_); }
  Win32RunLock(const Win32RunLock&) = delete;
  Win32RunLock& operator=(const Win32RunLock&) = delete;

 private:
  HANDLE handle_;
};

// ---- The host ----

class Win32Host : public Host {
 public:
  // A folder is opened by its whole path in the long form, the nearest the
  // calls come to opening it through its parent: up to 32767 characters.
  // Kept listings are not used: a folder's times do not tell for certain
  // that its entries are unchanged.
  std::unique_ptr<Folder> OpenFolder(const FolderPlace& place, std::shared_ptr<const FolderListing>,
                                     OpenFailure* failure) override {
    OpenFailure why = OpenFailure::kNone;
    std::unique_ptr<Folder> folder = Open(place, why);
    if (folder == nullptr && failure != nullptr) *failure = why;
    return folder;
  }
  std::unique_ptr<BinaryFile> OpenBinary(const std::string& path, OpenFailure* failure) override {
    return OpenRegular(CallPath(path), true, failure);
  }

  // The temporary file is written in text mode, so every line ends in
  // CR LF, the host's line end, unless its lines are to end in a line feed
  // alone: then in binary mode.
  // `mode` has no meaning here: files inherit the rights of their folder.
  std::unique_ptr<TemporaryFile> CreateTemporary(const std::string& target, int,
                                                 LineEnds line_ends) override {
    std::string temp;
    int slot = -1;
    HANDLE handle = CreateArmed(target, temp, slot);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const bool binary = line_ends == LineEnds::kLineFeed;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                             _O_WRONLY | (binary ? _O_BINARY : _O_TEXT));
    FILE* stream = fd < 0 ? nullptr : _fdopen(fd, binary ? "wb" : "w");
    if (stream == nullptr) {
      if (fd >= 0) {
        _close(fd);
      } else {
        CloseHandle(handle);
      }
      DeleteFileW(CallPath(temp).c_str());
      KeepOnInterrupt(slot);
      return nullptr;
    }
    return std::make_unique<Win32TemporaryFile>(stream, CallPath(temp), CallPath(target), slot);
  }

  NameRules FileNameRules() override { return {"/\\:*?\"<>|", true, true}; }

  // Times beyond what a file time holds keep their UTC dates.
  CalendarDate LocalDate(int64_t seconds) override {
    constexpr int64_t kFrom1601 = 11644473600LL;
    constexpr int64_t kMostSeconds = INT64_MAX / 10000000 - kFrom1601;
    if (seconds >= -kFrom1601 && seconds <= kMostSeconds) {
      LARGE_INTEGER ticks;
      ticks.QuadPart = (seconds + kFrom1601) * 10000000;
      FILETIME time = AsFileTime(ticks);
      SYSTEMTIME utc, local;
      if (FileTimeToSystemTime(&time, &utc)) {
        if (!SystemTimeToTzSpecificLocalTime(ZoneOf(utc.wYear), &utc, &local)) local = utc;
        return {local.wDay, local.wMonth, local.wYear};
      }
    }
    int64_t year = 0;
    int month = 0, day = 0;
    UtcDate(seconds, year, month, day);
    if (year > INT32_MAX) year = INT32_MAX;
    if (year < INT32_MIN) year = INT32_MIN;
    return {day, month, static_cast<int>(year)};
  }

  CalendarDate Today() override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wDay, now.wMonth, now.wYear};
  }

  bool Exists(const std::string& path) override {
    return GetFileAttributesW(CallPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool RemoveFile(const std::string& path) override {
    return DeleteFileW(CallPath(path).c_str()) != 0;
  }

  // The lock file is deleted when its handle closes, the process's end too.
  std::unique_ptr<RunLock> LockRun(const std::string& path, bool& held, std::string& why) override {
    held = false;
    HANDLE handle =
        CreateFileW(CallPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // Access is refused to a lock file another run is deleting, and to a
      // folder that cannot be written, where there is no lock file: there
      // the run goes on unlocked and fails where the design failed.
      DWORD error = GetLastError();
      held = error == ERROR_SHARING_VIOLATION || (error == ERROR_ACCESS_DENIED && NameTaken(path));
      if (!held) why = "error " + std::to_string(error);
      return nullptr;
    }
    OVERLAPPED at = {};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      held = true;
      CloseHandle(handle);
      return nullptr;
    }
    return std::make_unique<Win32RunLock>(handle);
  }

  // A reparse point (a junction, a link) is a link; a device name is a
  // device wherever it stands.
  NameInfo Inspect(const std::string& path) override {
    NameInfo info;
    std::string name = path;
    // A trailing separator has the last component followed.
    bool followed = false;
    for (; name.size() > 1 && (name.back() == '/' || name.back() == '\\'); followed = true) {
      name.pop_back();
    }
    std::size_t slash = name.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    info.last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (IsDeviceName(info.last)) {
      info.kind = NameInfo::Kind::kDevice;
      return info;
    }
    BY_HANDLE_FILE_INFORMATION data;
    if (Identify(folder, FILE_FLAG_BACKUP_SEMANTICS, data) &&
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      info.folder = IdentityOf(data);
    }
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followed ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    if (!Identify(name, flags, data)) {
      DWORD attributes = GetFileAttributesW(CallPath(name).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) info.kind = NameInfo::Kind::kOther;
      return info;
    }
    info.id = IdentityOf(data);
    BY_HANDLE_FILE_INFORMATION target;
    if (Identify(name, FILE_FLAG_BACKUP_SEMANTICS, target)) info.target = IdentityOf(target);
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      info.kind = NameInfo::Kind::kLink;
    } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      info.kind = NameInfo::Kind::kFolder;
    } else {
      info.kind = NameInfo::Kind::kFile;
    }
    return info;
  }

  // A mapped network drive, or a UNC path (\\server\share, and the
  // \\?\UNC\ form), lies on a server.
  bool IsRemote(const std::string& path) override {
    std::wstring call = CallPath(path);
    if (call.rfind(L"\\\\?\\UNC\\", 0) == 0) return true;
    if (call.rfind(L"\\\\?\\", 0) == 0) call = call.substr(4);
    if (call.rfind(L"\\\\", 0) == 0) return true;
    if (call.size() < 2 || call[1] != L':') return GetDriveTypeW(nullptr) == DRIVE_REMOTE;
    std::wstring root = call.substr(0, 2) + L"\\";
    return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
  }

 private:
  std::unique_ptr<Folder> Open(const FolderPlace& place, OpenFailure& failure) {
    failure = OpenFailure::kPathTooLong;
    // A UTF-8 path of more than three bytes a UTF-16 unit is too long for
    // certain: not even built.
    if (PlacePathLength(place) > 3 * kLongestPath) return nullptr;
    std::wstring call = CallPath(PlacePath(place));
    if (call.size() > kLongestPath) return nullptr;
    const FolderId& expected = place.id;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (expected.known ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE handle = CreateFileW(call.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll,
                                nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      failure = FolderFailureOf(GetLastError());
      return nullptr;
    }
    failure = OpenFailure::kNotThere;
    BY_HANDLE_FILE_INFORMATION data;
    bool folder_ok = GetFileInformationByHandle(handle, &data) &&
                     (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    uint64_t id = static_cast<uint64_t>(Combine(data.nFileIndexHigh, data.nFileIndexLow));
    if (folder_ok && expected.known) {
      folder_ok = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                  expected.device == data.dwVolumeSerialNumber && expected.inode == id;
    }
    if (!folder_ok) {
      CloseHandle(handle);
      return nullptr;
    }
    auto folder =
        std::make_unique<Win32Folder>(call, data.dwVolumeSerialNumber, data.ftLastWriteTime);
    bool listed = ListThroughHandle(handle, *folder);
    CloseHandle(handle);
    if (!listed) {
      folder = std::make_unique<Win32Folder>(call, data.dwVolumeSerialNumber, data.ftLastWriteTime);
      if (!ListByName(call, *folder)) {
        failure = FolderFailureOf(GetLastError());
        return nullptr;
      }
    }
    failure = OpenFailure::kNone;
    return folder;
  }
};

}  // namespace

Host& RealHost() {
  static Win32Host host;
  return host;
}
