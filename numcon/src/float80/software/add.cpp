// SPDX-License-Identifier: MIT
// Addition and subtraction. A subtraction is an addition with the sign of b
// inverted, except that a NaN keeps its own sign, as on the x87.
#include <bit>
#include <utility>

#include "float80/software/soft80.hpp"

namespace numcon::f80_soft {

using namespace detail;

namespace {

F80Result add_mags(bool sign, int32_t ea, uint64_t ma, int32_t eb, uint64_t mb) {
    if (ea < eb) {
        std::swap(ea, eb);
        std::swap(ma, mb);
    }
    uint32_t d = static_cast<uint32_t>(ea - eb);
    if (d == 0) {
        // Both integer bits are set, so the sum carries.
        uint64_t sum = ma + mb;
        return round_pack(sign, ea + 1, (sum >> 1) | f80_integer_bit, sum << 63);
    }
    uint64_t extra;
    if (d < 64) {
        extra = mb << (64 - d);
        mb >>= d;
    } else if (d == 64) {
        extra = mb;
        mb = 0;
    } else {
        // Less than half a unit: only its presence counts.
        return round_pack(sign, ea, ma, 1);
    }
    uint64_t sum = ma + mb;
    if (sum < ma) {
        extra = (extra >> 1) | (extra & 1) | (sum << 63);
        return round_pack(sign, ea + 1, (sum >> 1) | f80_integer_bit, extra);
    }
    return round_pack(sign, ea, sum, extra);
}

// |a| - |b| with the sign of a, or the sign of b when |b| is larger.
F80Result sub_mags(bool sign, int32_t ea, uint64_t ma, int32_t eb, uint64_t mb) {
    if (ea < eb || (ea == eb && ma < mb)) {
        std::swap(ea, eb);
        std::swap(ma, mb);
        sign = !sign;
    }
    uint32_t d = static_cast<uint32_t>(ea - eb);
    if (d == 0) {
        uint64_t diff = ma - mb;
        if (diff == 0) return {f80_pack(false, 0, 0), 0};
        int shift = std::countl_zero(diff);
        return round_pack(sign, ea - shift, diff << shift, 0);
    }
    u128 wb;
    if (d < 64) {
        wb = static_cast<u128>(mb) << (64 - d);
    } else if (d == 64) {
        wb = mb;
    } else if (d < 128) {
        wb = (mb >> (d - 64)) | ((mb << (128 - d)) != 0);
    } else {
        wb = 1;
    }
    u128 diff = (static_cast<u128>(ma) << 64) - wb;
    uint64_t hi = static_cast<uint64_t>(diff >> 64);
    // Only d = 1 can cancel more than one bit, and it loses nothing.
    int shift = hi != 0 ? std::countl_zero(hi) : 64 + std::countl_zero(static_cast<uint64_t>(diff));
    diff <<= shift;
    return round_pack(sign, ea - shift, static_cast<uint64_t>(diff >> 64),
                      static_cast<uint64_t>(diff));
}

F80Result add_unpacked(bool sa, int32_t ea, uint64_t ma, bool sb, int32_t eb, uint64_t mb) {
    if (sa == sb) return add_mags(sa, ea, ma, eb, mb);
    return sub_mags(sa, ea, ma, eb, mb);
}

[[gnu::noinline, gnu::cold]] F80Result add_special(Float80 a, Float80 b, bool sb) {
    if (f80_is_unsupported(a) || f80_is_unsupported(b) || f80_is_nan_like(a) ||
        f80_is_nan_like(b)) {
        return propagate_nan(a, b);
    }
    bool sa = f80_sign(a);
    if (f80_exp(a) == f80_exponent_field) {
        if (f80_exp(b) == f80_exponent_field && sa != sb) return {f80_indefinite, f80_flag_invalid};
        return {f80_pack(sa, f80_exponent_field, f80_integer_bit), 0};
    }
    if (f80_exp(b) == f80_exponent_field)
        return {f80_pack(sb, f80_exponent_field, f80_integer_bit), 0};
    bool a_zero = a.significand == 0, b_zero = b.significand == 0;
    if (a_zero && b_zero) return {f80_pack(sa && sb, 0, 0), 0};
    Unpacked ua = a_zero ? Unpacked{} : unpack_finite(a);
    Unpacked ub = b_zero ? Unpacked{} : unpack_finite(b);
    // A zero operand leaves the other exact; the repacking turns a
    // pseudo-denormal into its normal form as the x87 does.
    if (a_zero) return round_pack(sb, ub.exp, ub.sig, 0);
    if (b_zero) return round_pack(sa, ua.exp, ua.sig, 0);
    return add_unpacked(sa, ua.exp, ua.sig, sb, ub.exp, ub.sig);
}

inline F80Result add_signed(Float80 a, Float80 b, bool invert_b) {
    bool sb = f80_sign(b) != invert_b;
    if (both_normal(a, b)) [[likely]] {
        return add_unpacked(f80_sign(a), f80_exp(a), a.significand, sb, f80_exp(b), b.significand);
    }
    return add_special(a, b, sb);
}

} // namespace

F80Result add(Float80 a, Float80 b) {
    return add_signed(a, b, false);
}

F80Result sub(Float80 a, Float80 b) {
    return add_signed(a, b, true);
}

detail::F80ErrorResult error_add_slow(Float80 a, Float80 b) {
    return detail::f80_error_result(add(a, b));
}

detail::F80ErrorResult error_sub_slow(Float80 a, Float80 b) {
    return detail::f80_error_result(sub(a, b));
}

} // namespace numcon::f80_soft
