// The survey of one folder entry: whether it is a file, and the version
// text embedded in it.
//
// A version is found in one of two ways. First the exact marker "VeRsIoN="
// is looked for in the last 32768 bytes of the file. Failing that, the whole
// file is read chunk by chunk, looking for the word version with a capital V
// and the other letters in any case. Either way the value is the first
// digit-point-digit behind the matched text, before the next NUL byte.
//
// Both searches take their chunks from a window of the file: one read brings
// in up to 256 KB for several chunks, and a file no larger than a chunk is
// read only once in all.
#include "survey/entry.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "basics/text.h"
#include "host/console.h"
#include "host/digest.h"
#include "host/host.h"
#include "records/lists.h"
#include "records/path_list.h"

namespace {

// The size of every chunk searched.
constexpr std::size_t kChunk = 32768;
// The content buffer: the most one read brings in.
constexpr std::size_t kWindow = 8 * kChunk;

constexpr char kMarker[] = "VeRsIoN=";
constexpr std::size_t kMarkerLength = 8;
// A marker is accepted only if at least this many bytes follow its 'V'.
constexpr std::size_t kMarkerMargin = 9;

constexpr char kWordTail[] = "ersion";  // behind the capital V
constexpr std::size_t kWordLength = 7;
// A word is accepted only if at least this many bytes of its chunk follow
// its 'V', one more for every earlier word of the chunk that gave no value.
constexpr std::size_t kWordMargin = 69;

// The first 'V' in [from, limit), or null.
const char* NextV(const char* from, const char* limit) {
  if (from >= limit) return nullptr;
  return static_cast<const char*>(std::memchr(from, 'V', static_cast<std::size_t>(limit - from)));
}

// The end of the positions in `data` that have at least `margin` bytes
// behind them.
const char* AcceptLimit(const char* data, std::size_t length, std::size_t margin) {
  return length > margin ? data + (length - margin) : data;
}

// Searches from `from` for the anchor of a value: a digit directly followed
// by '.' and a digit. The search stops at a NUL byte and at `end`. Returns
// the anchor, or the NUL or `end` where the search stopped.
const char* FindAnchor(const char* from, const char* end) {
  const char* p = from;
  for (; p < end && *p != '\0'; ++p) {
    if (end - p >= 3 && IsAsciiDigit(p[0]) && p[1] == '.' && IsAsciiDigit(p[2])) break;
  }
  return p;
}

// Takes the value whose search starts at `from` into `version`: up to 4
// characters from the anchor, stopping at a NUL and at `end`; a fourth
// character that is no letter, digit or blank becomes a blank. `version`
// is left empty when there is no anchor. Returns where the search stopped
// when there is none.
const char* ExtractValue(const char* from, const char* end, char version[5]) {
  const char* anchor = FindAnchor(from, end);
  if (anchor == end || *anchor == '\0') return anchor;
  std::memset(version, 0, 5);
  for (int i = 0; i < 4 && anchor + i < end && anchor[i] != '\0'; ++i) version[i] = anchor[i];
  char fourth = version[3];
  if (!IsAsciiLetter(fourth) && !IsAsciiDigit(fourth) && fourth != ' ') version[3] = ' ';
  return anchor;
}

// The last read of one file: its bytes [offset, offset + length) at
// `bytes`. A read that brought fewer bytes than it asked for found the end
// of the file there.
struct Window {
  BinaryFile& file;
  int64_t size;  // as listed: no chunk reaches beyond it
  char* bytes;
  int64_t offset = 0;
  std::size_t length = 0;
  bool at_end = false;
};

// The bytes of the file from `offset` on, at most `count` of them.
struct Chunk {
  const char* data;
  std::size_t length;
};

// True if the window holds the chunk, or all of it the file still has.
bool Holds(const Window& window, int64_t offset, std::size_t count) {
  int64_t end = window.offset + static_cast<int64_t>(window.length);
  if (offset < window.offset || offset > end) return false;
  return window.at_end || offset + static_cast<int64_t>(count) <= end;
}

// Reads the window anew from `offset`, as far as it goes or the file does.
void Refill(Window& window, int64_t offset) {
  int64_t rest = window.size - offset;
  std::size_t wanted =
      rest < static_cast<int64_t>(kWindow) ? static_cast<std::size_t>(rest) : kWindow;
  window.offset = offset;
  window.length = window.file.ReadAt(offset, window.bytes, wanted);
  window.at_end = window.length < wanted;
}

// The chunk of `count` bytes at `offset`, with fewer bytes when the file
// ends sooner: the same bytes a read of the chunk alone would give.
Chunk ReadChunk(Window& window, int64_t offset, std::size_t count) {
  if (!Holds(window, offset, count)) Refill(window, offset);
  std::size_t skip = static_cast<std::size_t>(offset - window.offset);
  std::size_t available = window.length - skip;
  return {window.bytes + skip, count < available ? count : available};
}

// The marker in the last 32768 bytes (the whole file if it is smaller).
// Only the first marker counts, whether or not a value follows it.
void FindMarker(Window& window, char version[5]) {
  int64_t chunk = static_cast<int64_t>(kChunk);
  int64_t offset = window.size > chunk ? window.size - chunk : 0;
  Chunk tail = ReadChunk(window, offset, static_cast<std::size_t>(window.size - offset));
  const char* end = tail.data + tail.length;
  const char* limit = AcceptLimit(tail.data, tail.length, kMarkerMargin);
  for (const char* v = NextV(tail.data, limit); v != nullptr; v = NextV(v + 1, limit)) {
    if (std::memcmp(v, kMarker, kMarkerLength) == 0) {
      ExtractValue(v + kMarkerLength, end, version);
      return;
    }
  }
}

// True if the 7 bytes at `v` (a capital V) spell the word version in any case.
bool IsWord(const char* v) {
  for (std::size_t i = 1; i < kWordLength; ++i) {
    if ((v[i] | 0x20) != kWordTail[i - 1]) return false;
  }
  return true;
}

// Looks for the word in one chunk. Returns the margin in force at the
// chunk's end; `version` is filled when a value was found.
std::size_t SearchChunk(const char* chunk, std::size_t length, char version[5]) {
  const char* end = chunk + length;
  std::size_t margin = kWordMargin;
  // Value searches that found nothing got as far as here: a later one that
  // starts no further on would stop at the same place.
  const char* searched = chunk;
  for (const char* v = NextV(chunk, AcceptLimit(chunk, length, margin)); v != nullptr;
       v = NextV(v + 1, AcceptLimit(chunk, length, margin))) {
    if (!IsWord(v)) continue;
    const char* from = v + kWordLength;
    if (from > searched) searched = ExtractValue(from, end, version);
    if (version[0] != '\0') break;
    ++margin;
  }
  return margin;
}

// Files larger than this many bytes have their holes asked for before they
// are read: a file of a few windows costs no extra call.
constexpr int64_t kAskForHoles = 4 * static_cast<int64_t>(kWindow);

// The offset of the first chunk from `offset` on that is not wholly inside
// the hole before `data_start`. A chunk of a hole holds only zero bytes: it
// has no candidate, so the chunk after it starts by the margin of 69 short of
// its end, exactly where a read of it would have put it.
int64_t PastHole(int64_t offset, int64_t data_start) {
  const int64_t chunk = static_cast<int64_t>(kChunk);
  if (offset + chunk > data_start) return offset;
  const int64_t step = chunk - static_cast<int64_t>(kWordMargin);
  return offset + ((data_start - chunk - offset) / step + 1) * step;
}

// The word anywhere in the file. Each chunk after the first starts at the
// first byte the chunk before it could not accept, so no position is
// missed but the margin at the very end of the file. A file no larger than
// a chunk is searched in the bytes the marker search read; the chunks of a
// large file that lie wholly in its holes are not read.
void FindWord(Window& window, char version[5]) {
  int64_t size = window.size;
  int64_t chunk = static_cast<int64_t>(kChunk);
  bool ask_for_holes = size > kAskForHoles;
  BinaryFile::Extent data{0, 0};
  for (int64_t offset = 0;;) {
    if (ask_for_holes) {
      if (offset >= data.stop) data = window.file.DataAt(offset, size);
      if (data.start >= size) return;  // nothing but zero bytes from here on
      offset = PastHole(offset, data.start);
    }
    std::size_t wanted = static_cast<std::size_t>(size - offset < chunk ? size - offset : chunk);
    Chunk part = ReadChunk(window, offset, wanted);
    std::size_t margin = SearchChunk(part.data, part.length, version);
    if (version[0] != '\0') return;
    if (part.length < wanted || offset + static_cast<int64_t>(part.length) >= size) return;
    offset += static_cast<int64_t>(part.length - margin);
  }
}

void PadVersion(char version[5]) {
  for (std::size_t i = std::strlen(version); i < 4; ++i) version[i] = ' ';
  version[4] = '\0';
}

// The version of an open file of `size` bytes, read through `buffer`.
void ReadVersion(BinaryFile& file, int64_t size, char* buffer, char version[5]) {
  std::memset(version, 0, 5);
  Window window{file, size < 0 ? 0 : size, buffer};
  FindMarker(window, version);
  if (version[0] == '\0') FindWord(window, version);
  PadVersion(version);
}

// ---- Details and digests ----

SurveyDetails wanted_details;

bool WantsDigest(const Dir* dir, std::string_view name) {
  if (wanted_details.all_digests) return true;
  const std::unordered_set<std::string>* paths = wanted_details.digest_paths;
  if (paths == nullptr || paths->empty() || dir == nullptr) return false;
  return paths->count(MatchPath(*dir, name)) != 0;
}

// Zero bytes, for the holes of sparse files: they go into a digest unread.
const char kZeros[kWindow] = {};

// The SHA-256 of the `size` bytes of an open file, read through `buffer`
// in reads of a window each; the holes of a large file are taken as the
// zero bytes they hold. False when the file could not be read in full.
bool DigestOf(BinaryFile& file, int64_t size, char* buffer, uint8_t digest[kDigestSize]) {
  Sha256 sha;
  if (!sha.Ready()) return false;
  const bool ask_for_holes = size > kAskForHoles;
  BinaryFile::Extent data{0, 0};
  for (int64_t offset = 0; offset < size;) {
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
void GatherDetails(BinaryFile& file, const Dir* dir, std::string_view name, char* buffer,
                   SurveyedEntry& surveyed) {
  const FileInfo& info = surveyed.info;
  bool digest = WantsDigest(dir, name);
  if (!wanted_details.details && !digest) return;
  surveyed.has_details = true;
  FileDetails& details = surveyed.details;
  details.has_mode = info.has_mode;
  details.mode = info.mode;
  details.owner = info.owner;
  details.group = info.group;
  if (!digest) return;
  details.has_digest = DigestOf(file, info.size, buffer, details.digest);
  details.digest_failed = !details.has_digest;
}

}  // namespace

ContentBuffer::ContentBuffer() : bytes_(new (std::nothrow) char[kWindow]) {}

void SetSurveyDetails(const SurveyDetails& details) { wanted_details = details; }

SurveyedEntry SurveyEntry(Folder& folder, std::size_t i, char* buffer, const Dir* dir) {
  SurveyedEntry surveyed;
  EntryKind kind = folder.Entry(i).kind;
  if (kind == EntryKind::kDirectory || kind == EntryKind::kOther) return surveyed;
  // A link or an entry of unknown kind is a file only if it leads to one.
  if (kind != EntryKind::kFile && !folder.IsFile(i)) return surveyed;
  ClearOpenFailure();
  std::unique_ptr<BinaryFile> file = folder.Open(i);
  if (file == nullptr) {
    // Found and left out, unless it could not be opened for want of
    // resources: then it is to be surveyed again.
    bool lacking = LacksResources(LastOpenFailure());
    surveyed.result = lacking ? SurveyedEntry::kNoResources : SurveyedEntry::kUnreadable;
    return surveyed;
  }
  surveyed.info = file->Info();
  ReadVersion(*file, surveyed.info.size, buffer, surveyed.version);
  GatherDetails(*file, dir, folder.Entry(i).name, buffer, surveyed);
  surveyed.result = SurveyedEntry::kRead;
  return surveyed;
}

void PairProgress::Counted() {
  if (first_) {
    first_ = false;
    return;
  }
  if (++counter_ % 16 == 0) ProgressDot();
}

void AddFile(const Dir* dir, std::string&& name, const SurveyedEntry& surveyed) {
  FoundFile* file = AppendFound();
  file->dir = dir;
  file->name = std::move(name);
  const char* version = surveyed.version;
  for (int i = 0; i < 4 && version[i] != '\0'; ++i) file->version[i] = version[i];
  file->size = surveyed.info.size;
  file->date = surveyed.info.date;
  file->mtime = surveyed.info.mtime;
  if (!surveyed.has_details) return;
  NewDetails(*file) = surveyed.details;
  if (surveyed.details.digest_failed) {
    std::string path = dir != nullptr ? MatchPath(*dir, file->name) : file->name;
    SurveySays(("Could not read " + ShownName(path) + " in full: no digest\n").c_str());
  }
}
