// SPDX-License-Identifier: MIT
// Float80 arithmetic without a fault test on each operation, for inner loops
// that test a whole run of operations once.
//
// F80Unchecked holds a Float80 value while a run works on it; + - * / are the
// four operations of real.hpp, rounded the same way, and give the same value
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

#include <numcon/f80_config.hpp>
#include <numcon/real.hpp>

namespace numcon {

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
