// SPDX-License-Identifier: MIT
// Float48 as a value type: comparison by value, the arithmetic operators,
// std::numeric_limits, std::hash and the stream operators.
//
// The operators are the failing operations under another name: a + b is
// f48_add(a, b), and an overflow or a division by zero ends the program with
// its run-time error (located at this header, as an operator has no room for
// the caller's place; call f48_add and the rest directly to have the caller's
// statement named). For results with the fault instead use f48_try_add and the
// rest of fault.hpp.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>

#include <numcon/f48_convert.hpp>
#include <numcon/real.hpp>

namespace numcon {

namespace detail {

// The value as a signed integer in the order of the values: the exponent byte
// above the fraction, negated for a set sign bit, 0 for every zero.
constexpr int64_t f48_order_key(Float48 v) {
    if (v.bytes[0] == 0) return 0;
    const int64_t magnitude = int64_t{v.bytes[0]} << 39 | int64_t{v.bytes[5] & 0x7F} << 32 |
                              int64_t{v.bytes[4]} << 24 | int64_t{v.bytes[3]} << 16 |
                              int64_t{v.bytes[2]} << 8 | int64_t{v.bytes[1]};
    return (v.bytes[5] & 0x80) ? -magnitude : magnitude;
}

} // namespace detail

// By value: every zero (exponent byte 0, whatever the other bits) is equal to
// every other. Equal values can still differ in their bytes, hence a weak
// ordering; there is no value outside the order.
constexpr bool operator==(Float48 a, Float48 b) {
    return detail::f48_order_key(a) == detail::f48_order_key(b);
}
constexpr std::weak_ordering operator<=>(Float48 a, Float48 b) {
    return detail::f48_order_key(a) <=> detail::f48_order_key(b);
}

// Exact. Neither ever makes a zero with its sign bit set: every zero gives the
// canonical zero, as in the arithmetic.
constexpr Float48 operator-(Float48 a) {
    if (a.bytes[0] == 0) return Float48{};
    a.bytes[5] ^= 0x80;
    return a;
}
constexpr Float48 f48_abs(Float48 a) {
    if (a.bytes[0] == 0) return Float48{};
    a.bytes[5] &= 0x7F;
    return a;
}
constexpr Float48 operator+(Float48 a) {
    return a;
}

inline Float48 operator+(Float48 a, Float48 b) {
    return f48_add(a, b);
}
inline Float48 operator-(Float48 a, Float48 b) {
    return f48_sub(a, b);
}
inline Float48 operator*(Float48 a, Float48 b) {
    return f48_mul(a, b);
}
inline Float48 operator/(Float48 a, Float48 b) {
    return f48_div(a, b);
}
inline Float48& operator+=(Float48& a, Float48 b) {
    return a = f48_add(a, b);
}
inline Float48& operator-=(Float48& a, Float48 b) {
    return a = f48_sub(a, b);
}
inline Float48& operator*=(Float48& a, Float48 b) {
    return a = f48_mul(a, b);
}
inline Float48& operator/=(Float48& a, Float48 b) {
    return a = f48_div(a, b);
}

// The shortest form of to_chars, honouring the stream's width and fill.
std::ostream& operator<<(std::ostream& out, Float48 v);
// Skips leading white space (as any formatted input), then takes characters
// while they can continue a number in the syntax of from_chars (a '-' first,
// digits, one point, one 'e' or 'E' after a digit, a sign right after it) and
// reads them by from_chars; "1e5-3" is 1e5, then "-3". Text that is not a
// number, an exponent without digits ("1e"), and a value out of range set
// failbit and leave `v` as it was.
std::istream& operator>>(std::istream& in, Float48& v);

} // namespace numcon

template <> class std::numeric_limits<numcon::Float48> {
  public:
    static constexpr bool is_specialized = true;
    static constexpr bool is_signed = true;
    static constexpr bool is_integer = false;
    static constexpr bool is_exact = false;
    static constexpr bool has_infinity = false;
    static constexpr bool has_quiet_NaN = false;
    static constexpr bool has_signaling_NaN = false;
    static constexpr std::float_denorm_style has_denorm = std::denorm_absent;
    static constexpr bool has_denorm_loss = false;
    // Halves go away from zero, which is still rounding to the nearest value.
    static constexpr std::float_round_style round_style = std::round_to_nearest;
    static constexpr bool is_iec559 = false;
    static constexpr bool is_bounded = true;
    static constexpr bool is_modulo = false;
    static constexpr int digits = 40;
    static constexpr int digits10 = 11;
    // 13 digits are not enough for every value: above 1000 (in [1000, 1024))
    // the values lie 2^-30 apart, closer than 13 digits there (1e-9).
    static constexpr int max_digits10 = 14;
    static constexpr int radix = 2;
    static constexpr int min_exponent = -127; // min() is 2^(min_exponent - 1)
    static constexpr int min_exponent10 = -38;
    static constexpr int max_exponent = 127; // max() is below 2^max_exponent
    static constexpr int max_exponent10 = 38;
    // Overflow and division by zero end the program in the failing operations.
    static constexpr bool traps = true;
    static constexpr bool tinyness_before = false;

    static constexpr numcon::Float48 min() noexcept { return {{0x01, 0, 0, 0, 0, 0x00}}; }
    static constexpr numcon::Float48 max() noexcept {
        return {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}};
    }
    static constexpr numcon::Float48 lowest() noexcept {
        return {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    }
    static constexpr numcon::Float48 epsilon() noexcept { return {{0x5A, 0, 0, 0, 0, 0}}; } // 2^-39
    static constexpr numcon::Float48 round_error() noexcept { return {{0x80, 0, 0, 0, 0, 0}}; }
    static constexpr numcon::Float48 infinity() noexcept { return {}; }
    static constexpr numcon::Float48 quiet_NaN() noexcept { return {}; }
    static constexpr numcon::Float48 signaling_NaN() noexcept { return {}; }
    static constexpr numcon::Float48 denorm_min() noexcept { return min(); }
};

// Equal values hash equal: every zero hashes as the canonical zero.
template <> struct std::hash<numcon::Float48> {
    std::size_t operator()(numcon::Float48 v) const noexcept {
        uint64_t h = static_cast<uint64_t>(numcon::detail::f48_order_key(v));
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return static_cast<std::size_t>(h);
    }
};
