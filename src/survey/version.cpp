// The version text embedded in a file. First the exact marker "VeRsIoN=" is
// looked for in the last 32768 bytes of the file. Failing that, the whole
// file is read chunk by chunk, looking for the word version with a capital V
// and the other letters in any case. Either way the value is the first
// digit-point-digit behind the matched text, before the next NUL byte.
//
// Both searches take their chunks from a window of the file: one read brings
// in up to 256 KB for several chunks, and a file no larger than a chunk is
// read only once in all.
#include "survey/version.h"

#include <cstring>

#include "basics/ascii.h"
#include "records/records.h"

namespace {

// The size of every chunk searched.
constexpr std::size_t kChunk = 32768;
static_assert(kVersionWindow == 8 * kChunk, "a window holds whole chunks");
constexpr std::size_t kWindow = kVersionWindow;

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
  std::string* head = nullptr;  // takes the file's first bytes when a read brings them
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
  if (offset == 0 && window.head != nullptr) {
    window.head->assign(window.bytes, window.length < kHeadBytes ? window.length : kHeadBytes);
  }
}

// The chunk of `count` bytes at `offset`, with fewer bytes when the file
// ends sooner: the same bytes a read of the chunk alone would give.
Chunk ReadChunk(Window& window, int64_t offset, std::size_t count) {
  if (!Holds(window, offset, count)) Refill(window, offset);
  std::size_t skip = static_cast<std::size_t>(offset - window.offset);
  std::size_t available = window.length - skip;
  return {window.bytes + skip, count < available ? count : available};
}

// The marker in `tail`, the file's last bytes. Only the first marker
// counts, whether or not a value follows it.
void SearchMarker(const char* tail, std::size_t length, char version[5]) {
  const char* end = tail + length;
  const char* limit = AcceptLimit(tail, length, kMarkerMargin);
  for (const char* v = NextV(tail, limit); v != nullptr; v = NextV(v + 1, limit)) {
    if (std::memcmp(v, kMarker, kMarkerLength) == 0) {
      ExtractValue(v + kMarkerLength, end, version);
      return;
    }
  }
}

// Where the marker search starts: the last 32768 bytes (the whole file if
// it is smaller).
int64_t TailOffset(int64_t size) {
  int64_t chunk = static_cast<int64_t>(kChunk);
  return size > chunk ? size - chunk : 0;
}

void FindMarker(Window& window, char version[5]) {
  int64_t offset = TailOffset(window.size);
  Chunk tail = ReadChunk(window, offset, static_cast<std::size_t>(window.size - offset));
  SearchMarker(tail.data, tail.length, version);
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

constexpr int64_t kAskForHoles = kAskForHolesAbove;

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

}  // namespace

void ReadVersion(BinaryFile& file, int64_t size, char* window, char version[5], std::string* head) {
  std::memset(version, 0, 5);
  Window bytes{file, size < 0 ? 0 : size, window};
  bytes.head = head;
  FindMarker(bytes, version);
  if (version[0] == '\0') FindWord(bytes, version);
  PadVersion(version);
}

static_assert(kVersionCarry >= kChunk, "a chunk the last piece cut short is kept whole");

// A chunk starts within the bytes at hand: the chunk before it ended there,
// and it starts less than a chunk before that end (its margin is shorter
// than a chunk), while the bytes kept before a piece are a whole chunk.
void VersionStream::SearchWord(const char* bytes, int64_t offset, std::size_t length, bool ended) {
  const int64_t end = offset + static_cast<int64_t>(length);
  while (!word_done_) {
    int64_t rest = size_ - next_;
    std::size_t wanted =
        static_cast<std::size_t>(rest < static_cast<int64_t>(kChunk) ? rest : kChunk);
    if (next_ + static_cast<int64_t>(wanted) > end && !ended) return;  // not in yet
    int64_t available = end > next_ ? end - next_ : 0;
    std::size_t got =
        available < static_cast<int64_t>(wanted) ? static_cast<std::size_t>(available) : wanted;
    const char* chunk = got > 0 ? bytes + (next_ - offset) : bytes;
    std::size_t margin = SearchChunk(chunk, got, word_);
    if (word_[0] != '\0' || got < wanted || next_ + static_cast<int64_t>(got) >= size_) {
      word_done_ = true;
      return;
    }
    next_ += static_cast<int64_t>(got - margin);
  }
}

void VersionStream::Take(const char* bytes, int64_t offset, std::size_t length) {
  std::size_t kept = offset < static_cast<int64_t>(kVersionCarry) ? static_cast<std::size_t>(offset)
                                                                  : kVersionCarry;
  last_ = bytes - kept;
  last_offset_ = offset - static_cast<int64_t>(kept);
  last_length_ = kept + length;
  SearchWord(last_, last_offset_, last_length_, false);
}

void VersionStream::Finish(char version[5]) {
  static const char kNothing[1] = {};
  if (last_ == nullptr) last_ = kNothing;
  SearchWord(last_, last_offset_, last_length_, true);
  std::memset(version, 0, 5);
  // The file's last bytes are at hand: the bytes kept before the last piece
  // are a whole chunk, and a file that ended early ends less than a chunk
  // after where its tail starts.
  int64_t tail = TailOffset(size_);
  int64_t end = last_offset_ + static_cast<int64_t>(last_length_);
  if (tail < last_offset_) tail = last_offset_;
  if (tail < end) {
    SearchMarker(last_ + (tail - last_offset_), static_cast<std::size_t>(end - tail), version);
  }
  if (version[0] == '\0') std::memcpy(version, word_, 5);
  PadVersion(version);
}
