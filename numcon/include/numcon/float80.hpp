// SPDX-License-Identifier: MIT
// Float80, the 80-bit double-extended real of IEEE 754 (the x87's own), with
// the four operations rounded to 64 bits, nearest even, its comparison, and
// the conversions to and from Float48.
//
// It is the x87 itself where the compiler's long double is that type (x86),
// and the same format in software elsewhere: the results are the same bits
// either way. A failing operation (invalid operation 207, division by zero
// 200, overflow 205) hands its fault to the fault handler (<numcon/fault.hpp>).
//
// F80Unchecked: Float80 arithmetic without a fault test on each operation, for
// inner loops that test a whole run of operations once.
//
// F80Unchecked holds a Float80 value while a run works on it; + - * / are the
// four operations above, rounded the same way, and give the same value
// whenever the checked operation would not fail. Where it would, they give
// an infinity or a NaN instead, the result with every exception masked. Such
// a value stays an infinity or a NaN through every later sum, difference,
// product and quotient in which it is not the divisor, so a run built of
// those steps can be tested once at its end (a narrowing to Float48 reports
// it as an overflow; f80_unchecked_finite tests it directly) and, when the
// test fails, be done again with the checked operations, which then end the
// program at the statement that failed.
//
// The values are exact only in the Float80 environment that f80_setup makes
// (on the x87, its control word): test f80_unchecked_ready() before a run and
// take the checked operations when it is false. Nothing inside the run may
// change the environment.
//
// On the x87 the operations are inline and keep their values in the
// floating-point registers, written as the instructions themselves so that
// no compiler option (-ffast-math and the like) can reorder or fuse them. In
// software they are the library's operations without their check.
//
//     if (f80_unchecked_ready()) {
//         const F80Unchecked s = f80_unchecked(a) + f80_unchecked(b) + f80_unchecked(c);
//         const F48Result r = f80_try_to_f48(f80_from_unchecked(s));
//         if (r.fault == Fault::none) return r.value;
//     }
//     return f80_to_f48(f80_add(f80_add(a, b), c)); // fails where the run did
#pragma once

#if __cplusplus < 202002L
#error "numcon needs C++20: compile with -std=c++20 or later"
#endif

#include <bit>
#include <compare>
#include <cstdint>

#include <numcon/f80_config.hpp>
#include <numcon/fault.hpp>
#include <numcon/float48.hpp>

namespace numcon {

// The first ten bytes are the x87 memory image: the 64-bit significand with its
// explicit integer bit, then the sign and the 15-bit exponent (bias 16383).
struct Float80 {
    uint64_t significand;
    uint16_t sign_exponent;
};

namespace detail {
// The layout's constants, named here once for the library and the inline
// functions below: the exponent's bias, its field and the sign in
// sign_exponent, the explicit integer bit of the significand.
inline constexpr int f80_exponent_bias = 16383;
inline constexpr uint16_t f80_exponent_field = 0x7FFF;
inline constexpr uint16_t f80_sign_bit = 0x8000;
inline constexpr uint64_t f80_integer_bit = uint64_t{1} << 63;
} // namespace detail

// Sets the Float80 environment (64-bit precision, nearest even); called once at
// program start before the first Float80 operation.
void f80_setup();

// Widening is exact: the 40-bit significand moves to the top of the 64-bit one,
// and a zero of any bit pattern, a signed one included, widens to +0. Inline:
// it is a handful of bit operations, fewer than a call.
inline Float80 f48_to_f80(Float48 a) {
    const uint64_t image = detail::f48_image(a);
    const uint32_t exponent = static_cast<uint32_t>(image & detail::f48_exponent_field);
    if (exponent == 0) return Float80{0, 0};
    // The image moved up 16 places puts the fraction (bits 46-8) at bits 62-24;
    // the integer bit replaces the sign and the exponent byte drops out. The
    // mask of the top 40 bits stays a literal: g++ 12 makes a named one a
    // 64-bit constant load, an instruction more in every widening.
    const uint64_t significand = ((image << 16) | detail::f80_integer_bit) & 0xFFFFFFFFFF000000ULL;
    // The sign, bit 47, lands on bit 15 of the upper half.
    const uint32_t sign = static_cast<uint32_t>(image >> 32) & detail::f80_sign_bit;
    return Float80{significand, static_cast<uint16_t>(sign | (exponent + (detail::f80_exponent_bias - detail::f48_exponent_bias)))};
}
namespace detail {
uint64_t f48_image_from_f80(Float80 v, Where where);
} // namespace detail
inline Float48 f80_to_f48(Float80 v, Where where = Where::current()) {
    return detail::f48_from_image(detail::f48_image_from_f80(v, where));
}

// Narrowing: the top 40 significand bits, rounded on bit 23 half away from
// zero; below the Float48 range 0, above it (infinities and NaNs included)
// Fault::overflow.
namespace detail {
uint64_t f48_try_image_from_f80(Float80 v);
} // namespace detail
inline F48Result f80_try_to_f48(Float80 v) {
    return detail::f48_result_of(detail::f48_try_image_from_f80(v));
}

// Narrowing and widening back in one step, for a Float80 variable that holds
// Float48 values: f48_to_f80 of f80_try_to_f48(v).value, with its fault,
// without forming the six bytes in between.
struct F80Narrowed {
    Float80 value; // +0 whenever `fault` is not Fault::none
    Fault fault;
};
F80Narrowed f80_try_narrow(Float80 v);

Float80 f80_add(const Float80& a, const Float80& b, Where where = Where::current());
Float80 f80_sub(const Float80& a, const Float80& b, Where where = Where::current());
Float80 f80_mul(const Float80& a, const Float80& b, Where where = Where::current());
Float80 f80_div(const Float80& a, const Float80& b, Where where = Where::current());
inline Float80 f80_abs(Float80 a) {
    a.sign_exponent &= detail::f80_exponent_field;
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

// True when the unchecked operations give the checked ones' values: always in
// software; on the x87 when the control word is the one f80_setup loads.
bool f80_unchecked_ready();

#if NUMCON_FLOAT80_X87

struct F80Unchecked {
    long double value;
};

inline F80Unchecked f80_unchecked(const Float80& v) {
    return {std::bit_cast<long double>(v)};
}
inline Float80 f80_from_unchecked(F80Unchecked v) {
    return std::bit_cast<Float80>(v.value);
}

// `a` goes to st(1) and `b` to st(0); each instruction leaves st(1) op st(0)
// in st(0) and pops the other register (GNU mnemonics: fsubrp and fdivrp
// compute st(1) - st(0) and st(1) / st(0)).
#define NUMCON_X87_RUN_STEP(instruction)                                                           \
    long double r;                                                                                 \
    asm(instruction : "=t"(r) : "0"(b.value), "u"(a.value) : "st(1)");                             \
    return {                                                                                       \
        r                                                                                          \
    }

inline F80Unchecked operator+(F80Unchecked a, F80Unchecked b) {
    NUMCON_X87_RUN_STEP("faddp");
}
inline F80Unchecked operator-(F80Unchecked a, F80Unchecked b) {
    NUMCON_X87_RUN_STEP("fsubrp");
}
inline F80Unchecked operator*(F80Unchecked a, F80Unchecked b) {
    NUMCON_X87_RUN_STEP("fmulp");
}
inline F80Unchecked operator/(F80Unchecked a, F80Unchecked b) {
    NUMCON_X87_RUN_STEP("fdivrp");
}

#undef NUMCON_X87_RUN_STEP

inline F80Unchecked f80_abs(F80Unchecked a) {
    long double r;
    asm("fabs" : "=t"(r) : "0"(a.value));
    return {r};
}

// The order of the values, -0 equal to +0; false when either is a NaN (the
// checked f80_compare makes that run-time error 207 instead).
inline bool operator<(F80Unchecked a, F80Unchecked b) {
    return a.value < b.value;
}
inline bool operator>(F80Unchecked a, F80Unchecked b) {
    return a.value > b.value;
}

#else

struct F80Unchecked {
    Float80 value;
};

inline F80Unchecked f80_unchecked(const Float80& v) {
    return {v};
}
inline Float80 f80_from_unchecked(F80Unchecked v) {
    return v.value;
}

namespace detail {
Float80 f80_add_unchecked(const Float80& a, const Float80& b);
Float80 f80_sub_unchecked(const Float80& a, const Float80& b);
Float80 f80_mul_unchecked(const Float80& a, const Float80& b);
Float80 f80_div_unchecked(const Float80& a, const Float80& b);
} // namespace detail

inline F80Unchecked operator+(F80Unchecked a, F80Unchecked b) {
    return {detail::f80_add_unchecked(a.value, b.value)};
}
inline F80Unchecked operator-(F80Unchecked a, F80Unchecked b) {
    return {detail::f80_sub_unchecked(a.value, b.value)};
}
inline F80Unchecked operator*(F80Unchecked a, F80Unchecked b) {
    return {detail::f80_mul_unchecked(a.value, b.value)};
}
inline F80Unchecked operator/(F80Unchecked a, F80Unchecked b) {
    return {detail::f80_div_unchecked(a.value, b.value)};
}
inline F80Unchecked f80_abs(F80Unchecked a) {
    return {f80_abs(a.value)};
}

namespace detail {
bool f80_less_unchecked(const Float80& a, const Float80& b);
} // namespace detail

inline bool operator<(F80Unchecked a, F80Unchecked b) {
    return detail::f80_less_unchecked(a.value, b.value);
}
inline bool operator>(F80Unchecked a, F80Unchecked b) {
    return detail::f80_less_unchecked(b.value, a.value);
}

#endif

} // namespace numcon
