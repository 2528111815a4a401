// SPDX-License-Identifier: MIT
// Float48 as data: exact conversions to and from double, and decimal text that
// reads back to the same value.
//
// These never end the program unless their name says so: f48_try_from_double
// returns its fault, to_chars and from_chars an error code. f48_from_double is
// the failing form, like f48_add: a fault ends the program with the run-time
// error of its number.
//
// The decimal forms here are separate from the console's text forms
// (f48_to_text) and parser (text_to_f48), which keep their own digits.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <system_error>

#include <numcon/fault.hpp>
#include <numcon/real.hpp>
#include <numcon/where.hpp>

namespace numcon {

// Exact: every Float48 is a double. A zero exponent byte gives +0.0 whatever
// the other 40 bits hold, the sign bit included: Float48 has one zero, and a
// set sign bit on it is left over from an operand, not a negative zero.
//
// Inline, on the 64-bit image, so that a loop over a file of records keeps it
// in registers: the 39 fraction bits move to the top of the double's 52, and
// the exponent range lies well inside the double's normal range.
namespace detail {
inline uint64_t f48_double_bits(uint64_t image) {
    const uint64_t e = image & 0xFF;
    const uint64_t bits = (image >> 47 << 63) | ((e + 1023 - 129) << 52) |
                          (((image >> 8) & ((uint64_t{1} << 39) - 1)) << (52 - 39));
    return e == 0 ? 0 : bits;
}
} // namespace detail
inline double f48_to_double(Float48 v) {
    return std::bit_cast<double>(detail::f48_double_bits(detail::f48_image(v)));
}

// f80_try_to_f48 of the double's exact Float80 value: the type's one narrowing
// rule (top 40 significand bits, half away from zero on the next bit, the
// bits below it not looked at). Below 2^-128 (about 2.9e-39) the result is the
// canonical zero without a fault; from (2 - 2^-40) * 2^126 up Fault::overflow;
// a NaN or an infinity Fault::invalid. Signed zeros give the canonical zero.
F48Result f48_try_from_double(double v);
// The same; a fault ends the program with run-time error 205 or 207.
Float48 f48_from_double(double v, Where where = Where::current());

// The longest text to_chars writes: a sign, 14 digits, the point and a
// four-character exponent, as in "-1.2345678901234e-38".
constexpr std::size_t f48_chars_max_length = 20;

// The shortest decimal that from_chars reads back to the same value; of
// several as short, the one nearest to the value (of two equally near, the
// larger in magnitude). Written as std::to_chars writes a double without a
// format: plain or with an exponent ("1e+20", "1e-05"), whichever is shorter,
// plain when both are as long. Every zero is "0". Too small a buffer gives
// {last, std::errc::value_too_large}.
std::to_chars_result to_chars(char* first, char* last, Float48 value);

// The syntax of std::from_chars in the general format: an optional '-', digits
// with an optional point (at least one digit), an optional exponent ('e' or
// 'E', an optional sign, digits; without digits it is not part of the number).
// No '+' in front, no blanks, no hexadecimal; "inf" and "nan" are no Float48
// values and give std::errc::invalid_argument like any other text that is not
// a number (ptr == first).
//
// The result is the Float48 nearest to the exact decimal value, halves away
// from zero as the type rounds, from any number of digits. A value that does
// not fit gives std::errc::result_out_of_range with ptr past the number and
// `value` untouched: from (2 - 2^-40) * 2^126 up, and every nonzero value
// below 2^-128 (there the type's narrowing rule gives zero, which for a
// nonzero decimal is no answer; this is the convention of std::from_chars for
// a result that underflows). Every zero decimal, "-0" too, gives the canonical
// zero.
std::from_chars_result from_chars(const char* first, const char* last, Float48& value);

} // namespace numcon
