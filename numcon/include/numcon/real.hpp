// SPDX-License-Identifier: MIT
// The two real types of numcon and their arithmetic.
//
// Float48 is the 6-byte real: every operation is done in software with its own
// rounding (halves away from zero, no sticky bit). Float80 is the 80-bit
// double-extended type of IEEE 754, rounded to 64 bits, nearest even.
//
// A failing operation never returns: it ends the program through run_error
// with the run-time error number (200 division by zero, 205 overflow,
// 207 invalid operation). The trailing `where` parameter records the calling
// statement for the error line; callers never pass it. <numcon/fault.hpp> has
// the same Float48 operations returning their fault instead.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>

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

namespace detail {

// The six bytes in the low 48 bits of a uint64_t and back, as a 32-bit and a
// 16-bit word copied with memcpy: both compilers keep the value in a register
// that way.
inline uint64_t f48_image(Float48 a) {
    uint32_t low;
    uint16_t high;
    std::memcpy(&low, &a.bytes[0], sizeof low);
    std::memcpy(&high, &a.bytes[4], sizeof high);
    return low | (uint64_t{high} << 32);
}

inline Float48 f48_from_image(uint64_t image) {
    const uint32_t low = static_cast<uint32_t>(image);
    const uint16_t high = static_cast<uint16_t>(image >> 32);
    Float48 r;
    std::memcpy(&r.bytes[0], &low, sizeof low);
    std::memcpy(&r.bytes[4], &high, sizeof high);
    return r;
}

// The operations themselves, in the library, on images.
uint64_t f48_image_add(uint64_t a, uint64_t b, Where where);
uint64_t f48_image_sub(uint64_t a, uint64_t b, Where where);
uint64_t f48_image_mul(uint64_t a, uint64_t b, Where where);
uint64_t f48_image_div(uint64_t a, uint64_t b, Where where);
uint64_t f48_image_from_int(int32_t n);
uint64_t f48_image_sin(uint64_t x, Where where);
uint64_t f48_image_cos(uint64_t x, Where where);
uint64_t f48_image_exp(uint64_t x, Where where);

} // namespace detail

// Inline only to pass the value in and out as one 64-bit word: a Float48
// passed and returned as it is is six bytes to GCC, which stores a result
// byte by byte and reads it back as wider words, a store-forwarding stall on
// every call that costs more than the arithmetic.
inline Float48 f48_add(Float48 a, Float48 b, Where where = Where::current()) {
    return detail::f48_from_image(
        detail::f48_image_add(detail::f48_image(a), detail::f48_image(b), where));
}
inline Float48 f48_sub(Float48 a, Float48 b, Where where = Where::current()) {
    return detail::f48_from_image(
        detail::f48_image_sub(detail::f48_image(a), detail::f48_image(b), where));
}
inline Float48 f48_mul(Float48 a, Float48 b, Where where = Where::current()) {
    return detail::f48_from_image(
        detail::f48_image_mul(detail::f48_image(a), detail::f48_image(b), where));
}
inline Float48 f48_div(Float48 a, Float48 b, Where where = Where::current()) {
    return detail::f48_from_image(
        detail::f48_image_div(detail::f48_image(a), detail::f48_image(b), where));
}
inline Float48 f48_from_int(int32_t n) {
    return detail::f48_from_image(detail::f48_image_from_int(n));
}

// Elementary functions, each a fixed sequence of the operations above.
inline Float48 f48_sin(Float48 x, Where where = Where::current()) {
    return detail::f48_from_image(detail::f48_image_sin(detail::f48_image(x), where));
}
inline Float48 f48_cos(Float48 x, Where where = Where::current()) {
    return detail::f48_from_image(detail::f48_image_cos(detail::f48_image(x), where));
}
inline Float48 f48_exp(Float48 x, Where where = Where::current()) {
    return detail::f48_from_image(detail::f48_image_exp(detail::f48_image(x), where));
}

// Sets the Float80 environment (64-bit precision, nearest even); called once at
// program start before the first Float80 operation.
void f80_setup();

// Widening is exact: the 40-bit significand moves to the top of the 64-bit one,
// and a zero of any bit pattern, a signed one included, widens to +0. Inline:
// it is a handful of bit operations, fewer than a call.
inline Float80 f48_to_f80(Float48 a) {
    const uint64_t image = detail::f48_image(a);
    const uint32_t exponent = static_cast<uint32_t>(image) & 0xFFu;
    if (exponent == 0) return Float80{0, 0};
    // The image moved up 16 places puts the fraction (bits 46-8) at bits 62-24;
    // the integer bit replaces the sign and the exponent byte drops out.
    const uint64_t significand = ((image << 16) | (uint64_t{1} << 63)) & 0xFFFFFFFFFF000000ULL;
    // The sign, bit 47, lands on bit 15 of the upper half.
    const uint32_t sign = static_cast<uint32_t>(image >> 32) & 0x8000u;
    return Float80{significand, static_cast<uint16_t>(sign | (exponent + (16383 - 129)))};
}
namespace detail {
uint64_t f48_image_from_f80(Float80 v, Where where);
} // namespace detail
inline Float48 f80_to_f48(Float80 v, Where where = Where::current()) {
    return detail::f48_from_image(detail::f48_image_from_f80(v, where));
}

Float80 f80_add(const Float80& a, const Float80& b, Where where = Where::current());
Float80 f80_sub(const Float80& a, const Float80& b, Where where = Where::current());
Float80 f80_mul(const Float80& a, const Float80& b, Where where = Where::current());
Float80 f80_div(const Float80& a, const Float80& b, Where where = Where::current());
inline Float80 f80_abs(Float80 a) {
    a.sign_exponent &= 0x7FFF;
    return a;
}

namespace detail {
// Every comparison with an operand that is not a normal value.
std::weak_ordering f80_compare_slow(Float80 a, Float80 b, Where where);
} // namespace detail

// Orders by value, -0 equal to +0; a NaN operand is run-time error 207, so the
// result is never unordered. Two normal values (neither zero, denormal,
// infinite nor a NaN) order as sign and magnitude, the magnitude as the pair
// (exponent, significand), inline; the rest out of line.
inline std::weak_ordering f80_compare(Float80 a, Float80 b, Where where = Where::current()) {
    const uint32_t ea = a.sign_exponent & 0x7FFFu, eb = b.sign_exponent & 0x7FFFu;
    if ((ea - 1 < 0x7FFEu) & (eb - 1 < 0x7FFEu) & ((a.significand & b.significand) >> 63 != 0))
        [[likely]] {
        if (a.sign_exponent == b.sign_exponent && a.significand == b.significand)
            return std::weak_ordering::equivalent;
        const bool a_negative = (a.sign_exponent >> 15) != 0;
        if (a_negative != ((b.sign_exponent >> 15) != 0))
            return a_negative ? std::weak_ordering::less : std::weak_ordering::greater;
        const bool above = ea != eb ? ea > eb : a.significand > b.significand;
        return above != a_negative ? std::weak_ordering::greater : std::weak_ordering::less;
    }
    return detail::f80_compare_slow(a, b, where);
}

} // namespace numcon
