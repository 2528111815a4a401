// The two real types of numcon and their arithmetic.
//
// Float48 is the 6-byte real: every operation is done in software with its own
// rounding (halves away from zero, no sticky bit). Float80 is the 80-bit
// double-extended type of IEEE 754, rounded to 64 bits, nearest even.
//
// A failing operation never returns: it ends the program through run_error
// with the run-time error number (200 division by zero, 205 overflow,
// 207 invalid operation). The trailing `where` parameter records the calling
// statement for the error line; callers never pass it.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>

#include <numcon/where.hpp>

namespace numcon {

static_assert(std::endian::native == std::endian::little,
              "the Float80 memory image assumes a little-endian host");

// The memory image exactly: exponent byte (bias 129, 0 = zero), then the 39-bit
// fraction least significant byte first, the sign in bit 7 of the last byte.
struct Float48 {
    uint8_t bytes[6];
};
static_assert(sizeof(Float48) == 6);

// The first ten bytes are the x87 memory image: the 64-bit significand with its
// explicit integer bit, then the sign and the 15-bit exponent (bias 16383).
struct Float80 {
    uint64_t significand;
    uint16_t sign_exponent;
};

Float48 f48_add(Float48 a, Float48 b, Where where = Where::current());
Float48 f48_sub(Float48 a, Float48 b, Where where = Where::current());
Float48 f48_mul(Float48 a, Float48 b, Where where = Where::current());
Float48 f48_div(Float48 a, Float48 b, Where where = Where::current());
Float48 f48_from_int(int32_t n);

// Elementary functions, each a fixed sequence of the operations above.
Float48 f48_sin(Float48 x, Where where = Where::current());
Float48 f48_cos(Float48 x, Where where = Where::current());
Float48 f48_exp(Float48 x, Where where = Where::current());

// Sets the Float80 environment (64-bit precision, nearest even); called once at
// program start before the first Float80 operation.
void f80_setup();

Float80 f48_to_f80(Float48 a);
Float48 f80_to_f48(Float80 v, Where where = Where::current());

Float80 f80_add(Float80 a, Float80 b, Where where = Where::current());
Float80 f80_sub(Float80 a, Float80 b, Where where = Where::current());
Float80 f80_mul(Float80 a, Float80 b, Where where = Where::current());
Float80 f80_div(Float80 a, Float80 b, Where where = Where::current());
Float80 f80_abs(Float80 a);
// Orders by value, -0 equal to +0; a NaN operand is run-time error 207, so the
// result is never unordered.
std::weak_ordering f80_compare(Float80 a, Float80 b, Where where = Where::current());

} // namespace numcon
