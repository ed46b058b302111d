// Names between the program's UTF-8 and the UTF-16 of hosts that store names
// that way. Inside, names are WTF-8: UTF-8 that also carries an unpaired
// surrogate (as the three bytes UTF-8 would give it), so that any name such a
// host gives can be given back to it unchanged.
#pragma once

#include <string>
#include <string_view>

// UTF-16 to WTF-8: pairs become their character, an unpaired surrogate its
// own three bytes.
std::string Wtf8FromUtf16(std::u16string_view text);

// WTF-8 to UTF-16. A byte that begins no well-formed sequence becomes U+FFFD
// (the name cannot then be found on such a host, as it could not be named
// there).
std::u16string Utf16FromWtf8(std::string_view text);
