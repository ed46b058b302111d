// The JSON writer.
#include "outputs/json_writer.h"

#include <charconv>
#include <cstring>

namespace {

constexpr std::size_t kPiece = 64 * 1024;

// The bytes that stand in a string as they are: printable ASCII but for
// the quote, the backslash, '<', '>' and '&'.
struct PlainTable {
  bool plain[256] = {};
  constexpr PlainTable() {
    for (int c = 0x20; c < 0x7F; ++c)
      plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  }
};
constexpr PlainTable kPlain;

bool PlainAscii(unsigned char c) { return kPlain.plain[c]; }

void AppendEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  static const char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    std::size_t length = Utf8SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string Base64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                 static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // One or two bytes are left, filled up with zero bits to whole groups of six. The single byte
  // 0x4D gives 19 and 16, so "TQ=="; with two bytes the third character carries data and one '='
  // follows.
  uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
  if (rest == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  out += kAlphabet[v >> 18];
  out += kAlphabet[(v >> 12) & 63];
  out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  out += '=';
  return out;
}

// The 4096 bytes over a piece leave room for the line that crosses the threshold, as EndLine looks
// at the size only when a line is complete.
JsonWriter::JsonWriter(FILE* out) : out_(out) { buffer_.reserve(kPiece + 4096); }

JsonWriter::JsonWriter() : out_(nullptr) {}

// Sends out what is left below a piece, so the stream must still be open when the writer goes
// away.
JsonWriter::~JsonWriter() { Flush(); }

void JsonWriter::Append3(char a, std::string_view b, std::string_view c) {
  char text[96];
  // The leading character takes a byte too, hence >=: 95 bytes of b and c together fill the 96
  // exactly.
  if (b.size() + c.size() >= sizeof text) {
    buffer_ += a;
    buffer_ += b;
    buffer_ += c;
    return;
  }
  text[0] = a;
  std::memcpy(text + 1, b.data(), b.size());
  std::memcpy(text + 1 + b.size(), c.data(), c.size());
  buffer_.append(text, 1 + b.size() + c.size());
}

// Puts the comma between siblings. A value right after its key takes none and uses up the flag;
// otherwise it depends on whether the innermost open container has a member yet. At depth 0 no
// comma is written, so only EndLine parts the records.
void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ > 0 && has_members_[depth_ - 1]) buffer_ += ',';
  if (depth_ > 0) has_members_[depth_ - 1] = true;
}

void JsonWriter::Push() {
  if (depth_ < kMostDepth) has_members_[depth_] = false;
  ++depth_;
}

void JsonWriter::Pop() {
  if (depth_ > 0) --depth_;
}

void JsonWriter::BeginObject() {
  // Must come before Push: it marks the new object as a member of the container around it, so that
  // after Pop the next sibling there gets its comma.
  BeforeValue();
  buffer_ += '{';
  Push();
}

void JsonWriter::EndObject() {
  Pop();
  buffer_ += '}';
}

void JsonWriter::BeginArray() {
  BeforeValue();
  buffer_ += '[';
  Push();
}

void JsonWriter::EndArray() {
  Pop();
  buffer_ += ']';
}

void JsonWriter::Key(std::string_view key) {
  BeforeValue();
  Append3('"', key, "\":");
  after_key_ = true;
}

// Copies runs of plain bytes at once and treats singly only what stops a run. `valid` is cleared
// here but never set, so the caller starts it as true.
void JsonWriter::Escaped(std::string_view text, bool& valid) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && PlainAscii(static_cast<unsigned char>(text[i]))) ++i;
    buffer_.append(text.data() + start, i - start);
    if (i == text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      AppendEscape(buffer_, c);
      ++i;
      continue;
    }
    std::size_t length = Utf8SequenceLength(text.substr(i));
    if (length == 0) {
      buffer_ += kReplacement;
      valid = false;
      ++i;
    } else if (length == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      // U+2028 and U+2029 are E2 80 A8 and E2 80 A9; the mask above drops the lowest bit, so one
      // test catches both.
      buffer_ += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 3;
    } else {
      buffer_.append(text.data() + i, length);
      i += length;
    }
  }
}

bool JsonWriter::String(std::string_view text) {
  BeforeValue();
  bool valid = true;
  buffer_ += '"';
  Escaped(text, valid);
  buffer_ += '"';
  return valid;
}

void JsonWriter::Int(int64_t value) {
  BeforeValue();
  char digits[24];
  std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  buffer_.append(digits, end.ptr);
}

void JsonWriter::Word(std::string_view text) {
  BeforeValue();
  Append3('"', text, "\"");
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  buffer_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  buffer_ += "null";
}

// Does not look at after_key_ and does not check the room in `text`: callers see to both before
// they come here.
char* JsonWriter::MemberStart(char* text, std::string_view key) {
  if (depth_ > 0) {
    if (has_members_[depth_ - 1]) *text++ = ',';
    has_members_[depth_ - 1] = true;
  }
  *text++ = '"';
  std::memcpy(text, key.data(), key.size());
  text += key.size();
  *text++ = '"';
  *text++ = ':';
  return text;
}

void JsonWriter::ShortMember(std::string_view key, std::string_view quoted_text) {
  // Room for key and value of at most kShortMember bytes together, plus six: a comma, four quotes
  // and a colon.
  char text[kShortMember + 8];
  char* p = MemberStart(text, key);
  *p++ = '"';
  std::memcpy(p, quoted_text.data(), quoted_text.size());
  p += quoted_text.size();
  *p++ = '"';
  buffer_.append(text, p);
}

void JsonWriter::TextMember(std::string_view key, std::string_view bytes) {
  if (!after_key_ && key.size() + bytes.size() <= kShortMember) {
    // Nothing is written until the whole value has proved plain, so the slower way below can start
    // afresh.
    std::size_t plain = 0;
    while (plain < bytes.size() && PlainAscii(static_cast<unsigned char>(bytes[plain]))) ++plain;
    if (plain == bytes.size()) {
      ShortMember(key, bytes);
      return;
    }
  }
  Key(key);
  // Whether the bytes are UTF-8 is known only once they are written, so the base64 member follows.
  // The byte 0xFF under "path" gives a string of one U+FFFD, then "path_base64" with "/w==".
  if (String(bytes)) return;
  std::string base64_key(key);
  base64_key += "_base64";
  Key(base64_key);
  String(Base64(bytes));
}

void JsonWriter::IntMember(std::string_view key, int64_t value) {
  if (after_key_ || key.size() > kShortMember) {
    Key(key);
    Int(value);
    return;
  }
  // The 32 bytes over the key hold a comma, two quotes, a colon and the at most 20 characters of
  // an int64_t.
  char text[kShortMember + 32];
  char* p = MemberStart(text, key);
  p = std::to_chars(p, text + sizeof text, value).ptr;
  buffer_.append(text, p);
}

void JsonWriter::WordMember(std::string_view key, std::string_view text) {
  if (after_key_ || key.size() + text.size() > kShortMember) {
    Key(key);
    Word(text);
    return;
  }
  ShortMember(key, text);
}

void JsonWriter::EndLine() {
  buffer_ += '\n';
  if (out_ != nullptr && buffer_.size() >= kPiece) Flush();
}

void JsonWriter::Flush() {
  if (buffer_.empty() || out_ == nullptr) return;
  std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
  buffer_.clear();
}
