// SPDX-License-Identifier: MIT
// Multiplication: the exact 128-bit product of the significands, rounded.
#include "float80/software/soft80.hpp"

namespace numcon::f80_soft {

using namespace detail;

namespace {

// Both significands need bit 63 set, so the product is at least 2^126 and at most one left shift
// normalizes it. The exponent first assumes a product of 2 or more.
inline F80Result mul_unpacked(bool sign, int32_t ea, uint64_t ma, int32_t eb, uint64_t mb) {
    u128 product = static_cast<u128>(ma) * mb;
    uint64_t hi = static_cast<uint64_t>(product >> 64), lo = static_cast<uint64_t>(product);
    int32_t exp = ea + eb - (f80_exponent_bias - 1);
    // 1.0 * 1.0 gives hi = 2^62, so the shift restores 2^63 and the exponent drops back to the
    // bias; 1.5 * 1.5 = 2.25 skips this.
    if ((hi & f80_integer_bit) == 0) {
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
        --exp;
    }
    return round_pack(sign, exp, hi, lo);
}

[[gnu::noinline, gnu::cold]] F80Result mul_special(Float80 a, Float80 b) {
    // Must come first: the infinity test below looks only at the exponent field, which NaNs share.
    if (f80_is_unsupported(a) || f80_is_unsupported(b) || f80_is_nan_like(a) ||
        f80_is_nan_like(b)) {
        return propagate_nan(a, b);
    }
    bool sign = f80_sign(a) != f80_sign(b);
    bool a_inf = f80_exp(a) == f80_exponent_field, b_inf = f80_exp(b) == f80_exponent_field;
    bool a_zero = a.significand == 0, b_zero = b.significand == 0;
    if (a_inf || b_inf) {
        if (a_zero || b_zero) return {f80_indefinite, f80_flag_invalid};
        return {f80_pack(sign, f80_exponent_field, f80_integer_bit), 0};
    }
    if (a_zero || b_zero) return {f80_pack(sign, 0, 0), 0};
    // Zeros have returned by now, as unpack_finite requires; denormals come back normalized, with
    // exponents possibly below 1.
    Unpacked ua = unpack_finite(a), ub = unpack_finite(b);
    return mul_unpacked(sign, ua.exp, ua.sig, ub.exp, ub.sig);
}

} // namespace

F80Result mul(Float80 a, Float80 b) {
    if (both_normal(a, b)) [[likely]] {
        return mul_unpacked(f80_sign(a) != f80_sign(b), f80_exp(a), a.significand, f80_exp(b),
                            b.significand);
    }
    return mul_special(a, b);
}

detail::F80ErrorResult error_mul_slow(Float80 a, Float80 b) {
    // error_mul lands here for non-normal operands or an exponent outside 1..7FFD before rounding.
    return detail::f80_error_result(mul(a, b));
}

} // namespace numcon::f80_soft
