// A small streaming JSON writer: values go into a buffer that is written to
// the stream in pieces, so a run of a million files never holds its whole
// document (or, without a stream, kept for the caller: a piece of a
// document written on a worker). Every string is checked for UTF-8 and escaped so that the text
// can also stand inside an HTML page: besides quotes, backslashes and
// control characters, '<', '>', '&', U+2028 and U+2029 are written as \u
// escapes, so no string can end a <script> block or start a comment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "basics/text.h"

// True if `text` is well-formed UTF-8 throughout.
bool IsUtf8(std::string_view text);

// `bytes` in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

class JsonWriter {
 public:
  // Writes into `out`; nothing reaches it before a record ends or Flush().
  explicit JsonWriter(FILE* out);
  // Keeps the text it writes, for text().
  JsonWriter();
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The name of the next member of an object: one of ours, ASCII that needs
  // no escape, written as it is.
  void Key(std::string_view key);

  // A string value: each byte that starts no UTF-8 sequence is written as
  // U+FFFD. False when that happened.
  bool String(std::string_view text);
  void Int(int64_t value);
  // A string value of ours: ASCII that needs no escape (a date, a word),
  // written as it is.
  void Word(std::string_view text);
  void Bool(bool value);
  void Null();

  // The member `key` with the text `bytes`; when they are not UTF-8, also
  // the member `key`_base64 with the bytes themselves, so that a reader can
  // recover them.
  void TextMember(std::string_view key, std::string_view bytes);
  void IntMember(std::string_view key, int64_t value);
  // The member `key` with a string value of ours (see Word).
  void WordMember(std::string_view key, std::string_view text);

  // Ends a record (one line of JSON Lines) and writes the buffer out once it
  // has grown past a piece.
  void EndLine();
  // Writes out what the buffer holds (without a stream: keeps it).
  void Flush();
  // What is written and not yet written out.
  std::string& text() { return buffer_; }

 private:
  void BeforeValue();
  // A member of up to kShortMember bytes of key and value, that needs no
  // escape, is put together in one piece on the stack and appended at once:
  // MemberStart writes the comma before it and the key with its quotes and
  // colon into `text`, and gives the end.
  static constexpr std::size_t kShortMember = 192;
  char* MemberStart(char* text, std::string_view key);
  void ShortMember(std::string_view key, std::string_view quoted_text);
  // Appends `a`, then `b`, then `c` at once.
  void Append3(char a, std::string_view b, std::string_view c);
  void Push();
  void Pop();
  void Escaped(std::string_view text, bool& valid);

  static constexpr int kMostDepth = 64;

  FILE* out_;
  std::string buffer_;
  int depth_ = 0;
  bool has_members_[kMostDepth] = {};
  bool after_key_ = false;
};
