// SPDX-License-Identifier: MIT
// What the Float48 and Float80 text forms share: a decimal digit string with
// its decimal exponent, its rounding, and the fixed and exponent layouts.
// Texts are built in fixed buffers so that the console writes allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include <numcon/text.hpp>
#include <numcon/float80.hpp>

namespace numcon::detail {

// |v| ~ d0.d1d2... x 10^exponent. Digits at or beyond `count` read as 0.
struct DigitString {
    uint8_t digit[18];
    int count;
    int exponent;
};

inline int digit_at(const DigitString& s, int i) {
    return i < s.count ? s.digit[i] : 0;
}

// Keeps the first `keep` digits, rounding half up on the digit string itself:
// digit `keep` >= 5 adds one to the kept number. A carry out of d0 leaves the
// single digit 1 and raises the exponent. keep < 0 keeps nothing, unrounded.
void digits_round(DigitString& s, int keep);

// Small appender into a caller's buffer; a write past its end is cut off
// rather than run over.
struct TextBuffer {
    char* data;
    std::size_t capacity;
    std::size_t length;
    void put(char c) {
        if (length < capacity) data[length++] = c;
    }
};

// "-" for a set sign bit, the integer part ("0" when exponent < 0), and when
// decimals > 0 the point and exactly `decimals` digits.
void text_fixed(TextBuffer& out, const DigitString& s, bool negative, int decimals);
// "-" or a blank, one digit, the point and digits - 1 more when digits > 1,
// "E", the exponent's sign and |exponent| in exactly exponent_digits digits.
void text_exponent(TextBuffer& out, const DigitString& s, bool negative, int digits,
                   int exponent_digits);

// The text forms written into a caller's buffer (the sizes are public, in
// numtext.hpp), larger than the longest text so that an overlong text would
// show in the length; they return the length.
using numcon::f48_text_buffer_size;
using numcon::f80_text_buffer_size;
// The Float48 one takes the value's image (f48_bits.hpp) across the call.
std::size_t f48_text_into_image(char (&buffer)[f48_text_buffer_size], uint64_t image, int16_t form);
inline std::size_t f48_text_into(char (&buffer)[f48_text_buffer_size], Float48 v, int16_t form) {
    return f48_text_into_image(buffer, f48_image(v), form);
}
std::size_t f80_text_into(char (&buffer)[f80_text_buffer_size], Float80 v, int16_t form);

} // namespace numcon::detail
