// SPDX-License-Identifier: MIT
// Division: one 128-by-64-bit integer division gives the 64 quotient bits,
// the remainder decides the rounding (a quotient of two 64-bit significands is
// never exactly half way).
#include "float80/software/soft80.hpp"

namespace numcon::f80_soft {

using namespace detail;

namespace {

// (hi:lo) / d for a normalized d (bit 63 set) and hi < d, so the quotient
// fits in 64 bits.
inline uint64_t div_128_by_64(uint64_t hi, uint64_t lo, uint64_t d, uint64_t& rem) {
#if defined(__x86_64__)
    uint64_t q;
    asm("divq %[d]" : "=a"(q), "=d"(rem) : [d] "r"(d), "a"(lo), "d"(hi) : "cc");
    return q;
#else
    // Two steps of schoolbook division by 32-bit digits (Knuth's algorithm D),
    // each estimate from a 64-by-32-bit hardware division, corrected at most
    // twice.
    constexpr uint64_t b = 1ULL << 32;
    uint64_t d1 = d >> 32, d0 = d & 0xFFFFFFFFu;
    uint64_t n1 = lo >> 32, n0 = lo & 0xFFFFFFFFu;
    uint64_t q1 = hi / d1, r = hi - q1 * d1;
    while (q1 >= b || q1 * d0 > ((r << 32) | n1)) {
        --q1;
        r += d1;
        if (r >= b) break;
    }
    uint64_t mid = ((hi << 32) | n1) - q1 * d;
    uint64_t q0 = mid / d1;
    r = mid - q0 * d1;
    while (q0 >= b || q0 * d0 > ((r << 32) | n0)) {
        --q0;
        r += d1;
        if (r >= b) break;
    }
    rem = ((mid << 32) | n0) - q0 * d;
    return (q1 << 32) | q0;
#endif
}

inline F80Result div_unpacked(bool sign, int32_t ea, uint64_t ma, int32_t eb, uint64_t mb) {
    // Without branches, which random operands would mispredict half the time:
    // the dividend one place right when it is not below the divisor.
    const uint64_t ge = ma >= mb;
    const int32_t exp = ea - eb + f80_bias - 1 + static_cast<int32_t>(ge);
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
    bool a_inf = f80_exp(a) == f80_exp_mask, b_inf = f80_exp(b) == f80_exp_mask;
    bool a_zero = a.significand == 0, b_zero = b.significand == 0;
    if (a_inf) {
        if (b_inf) return {f80_indefinite, f80_flag_invalid};
        return {f80_pack(sign, f80_exp_mask, f80_int_bit), 0};
    }
    if (b_inf) return {f80_pack(sign, 0, 0), 0};
    if (b_zero) {
        if (a_zero) return {f80_indefinite, f80_flag_invalid};
        return {f80_pack(sign, f80_exp_mask, f80_int_bit), f80_flag_divzero};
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

} // namespace numcon::f80_soft
