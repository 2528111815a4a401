// SPDX-License-Identifier: MIT
// Division: one 128-by-64-bit integer division gives the 64 quotient bits,
// the remainder decides the rounding (a quotient of two 64-bit significands is
// never exactly half way).
#include "float80/software/soft80.hpp"

namespace numcon::f80_soft {

using namespace detail;

namespace {

inline F80Result div_unpacked(bool sign, int32_t ea, uint64_t ma, int32_t eb, uint64_t mb) {
    // Without branches, which random operands would mispredict half the time:
    // the dividend one place right when it is not below the divisor.
    const uint64_t ge = ma >= mb;
    const int32_t exp = ea - eb + f80_exponent_bias - 1 + static_cast<int32_t>(ge);
    const uint64_t hi = ma >> ge;
    const uint64_t lo = ma << 63 & (0 - ge);
    uint64_t rem;
    uint64_t q = div_128_by_64(hi, lo, mb, rem);
    // The remainder against half the divisor, as bits below the quotient:
    // above a half (never exactly one), some 0.75; below it, a sticky 1.
    const uint64_t extra = (static_cast<uint64_t>(rem > mb - rem) * 0xC000000000000000ULL) |
                           static_cast<uint64_t>(rem != 0);
    return round_pack(sign, exp, q, extra);
}

[[gnu::noinline, gnu::cold]] F80Result div_special(Float80 a, Float80 b) {
    if (f80_is_unsupported(a) || f80_is_unsupported(b) || f80_is_nan_like(a) ||
        f80_is_nan_like(b)) {
        return propagate_nan(a, b);
    }
    bool sign = f80_sign(a) != f80_sign(b);
    bool a_inf = f80_exp(a) == f80_exponent_field, b_inf = f80_exp(b) == f80_exponent_field;
    bool a_zero = a.significand == 0, b_zero = b.significand == 0;
    if (a_inf) {
        if (b_inf) return {f80_indefinite, f80_flag_invalid};
        return {f80_pack(sign, f80_exponent_field, f80_integer_bit), 0};
    }
    if (b_inf) return {f80_pack(sign, 0, 0), 0};
    if (b_zero) {
        if (a_zero) return {f80_indefinite, f80_flag_invalid};
        return {f80_pack(sign, f80_exponent_field, f80_integer_bit), f80_flag_divzero};
    }
    if (a_zero) return {f80_pack(sign, 0, 0), 0};
    Unpacked ua = unpack_finite(a), ub = unpack_finite(b);
    return div_unpacked(sign, ua.exp, ua.sig, ub.exp, ub.sig);
}

} // namespace

F80Result div(Float80 a, Float80 b) {
    if (both_normal(a, b)) [[likely]] {
        return div_unpacked(f80_sign(a) != f80_sign(b), f80_exp(a), a.significand, f80_exp(b),
                            b.significand);
    }
    return div_special(a, b);
}

detail::F80ErrorResult error_div_slow(Float80 a, Float80 b) {
    return detail::f80_error_result(div(a, b));
}

} // namespace numcon::f80_soft
