// Text as names come: UTF-8 sequences, names as the report, the console and
// the messages show them, and characters counted as a terminal counts them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "basics/ascii.h"

// The length of the UTF-8 sequence at the start of `text` (1 to 4), or 0
// when no well-formed one starts there (a stray continuation byte, a
// sequence cut short, an overlong form, a value past U+10FFFF, and a
// surrogate unless `surrogates`: the encoded surrogates ED A0-BF are WTF-8,
// which Windows names may hold).
std::size_t Utf8SequenceLength(std::string_view text, bool surrogates = false);

// True if `text` holds a control character.
bool HasControl(std::string_view text);

// True if `text` holds a character a terminal may act on: a control
// character of 7-bit ASCII or a C1 control in UTF-8.
bool HasTerminalControl(std::string_view text);

// A name as the report, the console and the messages show it: every
// control character of 7-bit ASCII and every C1 control in UTF-8 as one
// '?', so that a name can neither break the layout nor reach the terminal.
// A lone byte 0x80-0x9F stays (a letter in the DOS code pages, and nothing
// a UTF-8 terminal acts on). The name itself when it holds none, else
// `scratch` (reused from one name to the next) holding the shown text.
const char* ShownName(const std::string& name, std::string& scratch);
// The same for a field of characters (a version, a product tag).
const char* ShownName(const char* name, std::string& scratch);
// The same as a string of its own.
std::string ShownName(std::string_view name);

// The number of characters in `text` as a terminal counts them: a code
// point of valid UTF-8 (WTF-8's encoded surrogates too) counts one, and so
// does every byte that is not part of such a sequence.
std::size_t CharacterCount(std::string_view text);
