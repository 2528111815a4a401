// SPDX-License-Identifier: MIT
// Rounding to an integral value, ties to even, like frndint.
#include "float80/software/soft80.hpp"

namespace numcon::f80_soft {

using namespace detail;

F80Result round_int(Float80 a) {
    if (f80_is_unsupported(a) || f80_is_nan_like(a)) return propagate_nan(a, a);
    uint32_t exp = f80_exp(a);
    bool sign = f80_sign(a);
    // Infinities, zeros and values of 2^63 and more are integral already.
    if (exp >= f80_exponent_bias + 63 || a.significand == 0) return {a, 0};
    if (exp < f80_exponent_bias) {
        bool to_one = exp == f80_exponent_bias - 1 && a.significand > f80_integer_bit;
        Float80 r =
            to_one ? f80_pack(sign, f80_exponent_bias, f80_integer_bit) : f80_pack(sign, 0, 0);
        return {r, f80_flag_inexact};
    }
    uint32_t fraction_bits = f80_exponent_bias + 63 - exp;
    uint64_t unit = 1ULL << fraction_bits;
    uint64_t fraction = a.significand & (unit - 1);
    if (fraction == 0) return {a, 0};
    uint64_t sig = a.significand - fraction;
    uint64_t half = unit >> 1;
    if (fraction > half || (fraction == half && (sig & unit) != 0)) {
        sig += unit;
        if (sig == 0) {
            sig = f80_integer_bit;
            ++exp;
        }
    }
    return {f80_pack(sign, exp, sig), f80_flag_inexact};
}

} // namespace numcon::f80_soft
