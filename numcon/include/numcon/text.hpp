// SPDX-License-Identifier: MIT
// The text forms of the console, as functions: the fixed and exponent forms of
// Float48 and Float80 values, and the syntax of numbers on input.
//
// form >= 0: fixed form with `form` decimals; form < 0: exponent form with
// -form significant digits. The digits come from the value scaled by powers of
// ten in its own type: the digits of scaling in the type itself, not the
// correctly rounded decimal (for that, see to_chars in <numcon/float48.hpp>).
#pragma once

#if __cplusplus < 202002L
#error "numcon needs C++20: compile with -std=c++20 or later"
#endif

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <numcon/float48.hpp>
#include <numcon/float80.hpp>

namespace numcon {

std::string f48_to_text(Float48 v, int16_t form);
std::string f80_to_text(Float80 v, int16_t form);

// The longest texts: a negative fixed form with 39 integer digits and 11
// decimals; with 36 integer digits and 18 decimals (larger Float80 values are
// written in the exponent form).
inline constexpr std::size_t f48_text_max_length = 52;
inline constexpr std::size_t f80_text_max_length = 56;

// The same texts written into a caller's buffer, without allocating; they
// return the length. The buffers are larger than the longest text.
inline constexpr std::size_t f48_text_buffer_size = 64;
inline constexpr std::size_t f80_text_buffer_size = 72;
std::size_t f48_to_text(char (&buffer)[f48_text_buffer_size], Float48 v, int16_t form);
std::size_t f80_to_text(char (&buffer)[f80_text_buffer_size], Float80 v, int16_t form);

// The form of a write of `decimals` in `width` characters (con_write_f48 and
// con_write_f80): decimals >= 0 the fixed form with that many decimals;
// decimals < 0 the exponent form with as many digits as fill the width beside
// the sign, the point and the exponent (`overhead` characters: 6 for Float48,
// 8 for Float80), at least 2.
constexpr int16_t text_form_for_width(int16_t width, int16_t decimals, int overhead) {
    if (decimals >= 0) return decimals;
    const int digits_form = overhead - int{width};
    return static_cast<int16_t>(digits_form < -2 ? digits_form : -2);
}
inline constexpr int f48_exponent_overhead = 6;
inline constexpr int f80_exponent_overhead = 8;

// Numbers on input, one token each (no blanks), as the console's readers take
// them. A decimal number with optional point and exponent ("1.5", "-.5",
// "1e$10"); nothing for text that is not one or a value out of range.
std::optional<Float48> text_to_f48(std::string_view token);
// A decimal or "$" hexadecimal signed 32-bit integer.
std::optional<int32_t> text_to_int(std::string_view token);

} // namespace numcon
