// SPDX-License-Identifier: MIT
#include "console/cp866.hpp"

namespace numcon::detail {

namespace {

// Glyphs of the control bytes 00..1F; 7F is the house.
constexpr uint16_t low_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
// Kept apart from the two tables because 7F lies between their ranges, 00..1F and 80..FF.
constexpr uint16_t house_glyph = 0x2302;

// 80..FF. The Cyrillic letters are contiguous runs; the box-drawing middle is
// the same as in the older Latin console code page.
constexpr uint16_t high_glyphs[128] = {
    // 80..9F: capital letters
    0x0410,
    0x0411,
    0x0412,
    0x0413,
    0x0414,
    0x0415,
    0x0416,
    0x0417,
    0x0418,
    0x0419,
    0x041A,
    0x041B,
    0x041C,
    0x041D,
    0x041E,
    0x041F,
    0x0420,
    0x0421,
    0x0422,
    0x0423,
    0x0424,
    0x0425,
    0x0426,
    0x0427,
    0x0428,
    0x0429,
    0x042A,
    0x042B,
    0x042C,
    0x042D,
    0x042E,
    0x042F,
    // A0..AF: small letters a..p
    0x0430,
    0x0431,
    0x0432,
    0x0433,
    0x0434,
    0x0435,
    0x0436,
    0x0437,
    0x0438,
    0x0439,
    0x043A,
    0x043B,
    0x043C,
    0x043D,
    0x043E,
    0x043F,
    // B0..DF: shades, box drawing, blocks
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    // E0..EF: small letters r..ya
    0x0440,
    0x0441,
    0x0442,
    0x0443,
    0x0444,
    0x0445,
    0x0446,
    0x0447,
    0x0448,
    0x0449,
    0x044A,
    0x044B,
    0x044C,
    0x044D,
    0x044E,
    0x044F,
    // F0..FF
    0x0401,
    0x0451,
    0x0404,
    0x0454,
    0x0407,
    0x0457,
    0x040E,
    0x045E,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x2116,
    0x00A4,
    0x25A0,
    0x00A0,
};

// Writes one to three bytes and no terminator. There is no four-byte form, so cp must be below
// 0x10000; the 16-bit glyph tables guarantee that. For 0x2302 the bytes are E2 8C 82.
constexpr size_t encode_utf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

// Bytes 20..7E are in neither table and are their own code points.
constexpr uint32_t picture_of(uint8_t b) {
    if (b < 0x20) return low_glyphs[b];
    if (b == 0x7F) return house_glyph;
    if (b >= 0x80) return high_glyphs[b - 0x80];
    return b;
}

constexpr Cp866Table glyph_table() {
    Cp866Table t{};
    // The counter is wider than a byte: a uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (unsigned b = 0; b < 256; ++b) {
        char out[4] = {};
        t.glyph[b].length =
            static_cast<uint8_t>(encode_utf8(picture_of(static_cast<uint8_t>(b)), out));
        // All three bytes are copied whatever the length; those past it are zero from the
        // initializer of out.
        for (int i = 0; i < 3; ++i)
            t.glyph[b].utf8[i] = out[i];
    }
    return t;
}

} // namespace

// The extern declaration in the header gives this constant external linkage; without it a
// constexpr variable would be local to this source.
constexpr Cp866Table cp866_table = glyph_table();

// Sets out[0..2] for every b and leaves out[3] alone, so the caller must go by the returned
// length, not by a terminator.
size_t cp866_to_utf8(uint8_t b, char out[4]) {
    const Cp866Glyph& g = cp866_table.glyph[b];
    for (int i = 0; i < 3; ++i)
        out[i] = g.utf8[i];
    return g.length;
}

int cp866_from_unicode(uint32_t code_point) {
    // Typed characters are rare and the table is small: a linear search keeps
    // one table as the only truth.
    for (int i = 0; i < 128; ++i) {
        // The index is the byte less 80 hex: 0x0416 is found at 6 and gives 86.
        if (high_glyphs[i] == code_point) return 0x80 + i;
    }
    return -1;
}

int utf8_length(uint8_t lead) {
    if (lead < 0x80) return 1;
    // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Reads p[0] before looking at `available`, so at least one byte must be there. `code_point` is
// set only when the result is positive. D0 96 gives 0x10 << 6 | 0x16 = 0x0416 and length 2.
int utf8_decode(const uint8_t* p, size_t available, uint32_t& code_point) {
    const int length = utf8_length(p[0]);
    if (length == 0) return 0;
    // Indexed by length: the bits of the lead byte that belong to the code point.
    static const uint8_t lead_bits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t cp = p[0] & lead_bits[length];
    for (int i = 1; i < length; ++i) {
        // Tested before each read, so a bad byte that is present gives 0 even when the character
        // is also cut short.
        if (static_cast<size_t>(i) >= available) return -1;
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3Fu);
    }
    // Two-byte overlong forms need no test here, as utf8_length already refuses their leads. E0 80
    // 80 decodes to 0, below 0x800, and is refused.
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    code_point = cp;
    return length;
}

} // namespace numcon::detail
