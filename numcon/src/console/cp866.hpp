// SPDX-License-Identifier: MIT
// Code page 866, the character set of the programs' texts, and its picture on a
// UTF-8 terminal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace numcon::detail {

// The character a console cell shows for byte b: 80..FF as code page 866 gives
// them, the control bytes as the classic graphic characters of that console
// (smileys, arrows, ...), 00 as a blank. Returns the number of bytes written to
// `out` (1..3).
size_t cp866_to_utf8(uint8_t b, char out[4]);

// The byte 80..FF that code page 866 has for `code_point`, or -1 when it has
// none. Only the upper half is looked up: a typed character never turns into a
// control byte.
int cp866_from_unicode(uint32_t code_point);

// The one UTF-8 decoder of the console, for the text it writes and the keys it
// reads: the length of the character at p[0..available) with its code point,
// 0 for a byte that starts no character (a stray continuation byte, a byte
// UTF-8 never uses, an overlong form, a surrogate, beyond U+10FFFF), or -1
// for a start that is good so far and cut short.
int utf8_decode(const uint8_t* p, size_t available, uint32_t& code_point);
// The length that a character starting with `lead` has (1..4), 0 for a byte
// that starts none.
int utf8_length(uint8_t lead);

// The UTF-8 of every byte's picture, for the renderers' table look-up.
struct Cp866Glyph {
    uint8_t length; // 1..3
    char utf8[3];
};
struct Cp866Table {
    Cp866Glyph glyph[256];
};
extern const Cp866Table cp866_table;

} // namespace numcon::detail
