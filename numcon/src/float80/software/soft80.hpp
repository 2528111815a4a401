// SPDX-License-Identifier: MIT
// Float80 in software: the x87's arithmetic with precision control 64 bits,
// round to nearest even and every exception masked, bit for bit, the NaNs it
// delivers and the flags it raises included (the denormal-operand flag has no
// counterpart). Modelled on Berkeley SoftFloat: one operation to a file,
// 128-bit integer intermediates, a fast path for two normal operands and the
// rest (zeros, denormals, infinities, NaNs, unsupported encodings) out of line.
//
// The operations live in f80_soft so that a build for an x87 host can link
// them beside the hardware backend and compare the two.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "float80/f80_backend.hpp"
#include "float80/f80_layout.hpp"

namespace numcon::f80_soft {

using detail::F80Result;
__extension__ typedef unsigned __int128 u128;

F80Result add(Float80 a, Float80 b);
F80Result sub(Float80 a, Float80 b);
F80Result mul(Float80 a, Float80 b);
F80Result div(Float80 a, Float80 b);
F80Result round_int(Float80 a);

// Both exponent fields 1..7FFE and both integer bits set.
inline bool both_normal(Float80 a, Float80 b) {
    uint32_t ea = detail::f80_exp(a), eb = detail::f80_exp(b);
    return ea - 1 < 0x7FFEu && eb - 1 < 0x7FFEu &&
           (a.significand & b.significand & detail::f80_int_bit) != 0;
}

// A finite nonzero operand with its significand normalized (bit 63 set) and
// an exponent that may lie below 1 for a denormal.
struct Unpacked {
    int32_t exp;
    uint64_t sig;
};

// Only for finite nonzero values of a supported encoding.
Unpacked unpack_finite(Float80 v);

// The result of an operation with an operand that is a NaN or an unsupported
// encoding: "real indefinite" for the latter, else the NaN the x87 picks,
// quieted; always invalid. Used with b = a for a single operand.
F80Result propagate_nan(Float80 a, Float80 b);

F80Result round_pack_cold(bool sign, int32_t exp, uint64_t sig, uint64_t extra);

// The one rounding rule: the increment that rounds sig.extra (extra the 64
// bits below sig, any lower bits jammed into its lowest bit) to nearest, ties
// to even. It is 1 when extra is above a half, or exactly a half and sig odd.
inline uint64_t round_increment(uint64_t sig, uint64_t extra) {
    return (extra >> 63) & ((extra << 1) != 0 ? 1 : sig);
}

// Rounds sig.extra (sig normalized, extra the 64 bits below it with any lower
// bits jammed into its lowest bit) to 64 bits, nearest even, and packs it with
// the biased exponent exp. Results that underflow or overflow take the cold
// path.
inline F80Result round_pack(bool sign, int32_t exp, uint64_t sig, uint64_t extra) {
    if (static_cast<uint32_t>(exp - 1) < 0x7FFDu) [[likely]] {
        sig += round_increment(sig, extra);
        if (sig == 0) [[unlikely]] {
            sig = detail::f80_int_bit;
            ++exp;
        }
        uint8_t flags = 0;
        if (extra != 0) flags = detail::f80_flag_inexact;
        return {detail::f80_pack(sign, static_cast<uint32_t>(exp), sig), flags};
    }
    return round_pack_cold(sign, exp, sig, extra);
}

// --- The error-only operations behind the public f80_* ---
//
// For two normal operands whose result is normal, each is one straight path
// with the result in registers (F80ErrorResult: no flags beyond the three
// errors are reported, and none of those can arise here, so inexact is not
// computed). Products and quotients are selections, not branches, for the
// choices that depend on the operands' values (a product below 2, a dividend
// below the divisor); sums and differences branch on the order of the
// operands and on a carry, which costs fewer instructions where operands are
// alike. The tests that remain are for the rare roads, which take the full
// operation out of line.

// The full operation's result as an error-only one, for the rare roads.
[[gnu::noinline, gnu::cold]] detail::F80ErrorResult error_add_slow(Float80 a, Float80 b);
[[gnu::noinline, gnu::cold]] detail::F80ErrorResult error_sub_slow(Float80 a, Float80 b);
[[gnu::noinline, gnu::cold]] detail::F80ErrorResult error_mul_slow(Float80 a, Float80 b);
[[gnu::noinline, gnu::cold]] detail::F80ErrorResult error_div_slow(Float80 a, Float80 b);

// Both exponent fields 1..7FFE and both integer bits set, as both_normal, on
// fields the caller has already taken apart.
[[gnu::always_inline]] inline bool both_normal_fields(uint32_t ea, uint64_t ma, uint32_t eb,
                                                      uint64_t mb) {
    return ea - 1 < 0x7FFEu && eb - 1 < 0x7FFEu && (ma & mb & detail::f80_int_bit) != 0;
}

// sig.extra rounded to 64 bits, nearest even (round_increment), at an
// exponent of 1..7FFD: a carry out of an all-ones significand gives 2^63 at
// the next exponent, still normal.
[[gnu::always_inline]] inline detail::F80ErrorResult round_normal(uint32_t sign, uint32_t exp,
                                                                  uint64_t sig, uint64_t extra) {
    sig += round_increment(sig, extra);
    const uint64_t carry = sig == 0;
    return {sig | carry << 63, static_cast<uint16_t>(sign | (exp + static_cast<uint32_t>(carry))),
            0};
}

// |a| + |b| with the sign of a, for two normal operands of the same sign (b's
// already folded in by the caller) whose exponents are less than 64 apart.
// Mirrors add_mags. `handled` false: the slow road.
[[gnu::always_inline]] inline detail::F80ErrorResult add_same_sign(Float80 a, Float80 b,
                                                                   bool& handled) {
    using namespace detail;
    handled = false;
    uint32_t ea = f80_exp(a), eb = f80_exp(b);
    uint64_t ma = a.significand, mb = b.significand;
    if (ea < eb) {
        std::swap(ea, eb);
        std::swap(ma, mb);
    }
    const uint32_t d = ea - eb;
    if (d >= 64) return {};
    // mb shifted d places right, and the bits that fall below the significand
    // (the left shift in two steps, so that d = 0 gives none without a test).
    const uint64_t shifted = mb >> d;
    uint64_t low = (mb << 1) << (63 - d);
    uint64_t sig = ma + shifted;
    uint32_t e = ea;
    if (sig < ma) { // carry out: one place right
        low = (low >> 1) | (low & 1) | (sig << 63);
        sig = (sig >> 1) | f80_int_bit;
        ++e;
    }
    if (e >= 0x7FFEu) return {}; // at the top of the range: rounding may overflow
    sig += round_increment(sig, low);
    if (sig == 0) return {}; // a carry out of all ones: the slow road
    handled = true;
    return {sig, static_cast<uint16_t>((a.sign_exponent & f80_sign_mask) | e), 0};
}

// |a| - |b| for two normal operands of different signs (b's already folded
// in), with the sign of the larger magnitude. Mirrors sub_mags for exponents
// less than 64 apart; a cancellation to zero takes the slow road.
[[gnu::always_inline]] inline detail::F80ErrorResult
sub_other_sign(Float80 a, Float80 b, bool b_negative, bool& handled) {
    using namespace detail;
    handled = false;
    int32_t ea = f80_exp(a), eb = f80_exp(b);
    uint64_t ma = a.significand, mb = b.significand;
    bool sign = f80_sign(a);
    if (ea < eb || (ea == eb && ma < mb)) {
        std::swap(ea, eb);
        std::swap(ma, mb);
        sign = b_negative;
    }
    const uint32_t d = static_cast<uint32_t>(ea - eb);
    if (d >= 64) return {};
    const uint64_t shifted = mb >> d;
    const uint64_t extra = (mb << 1) << (63 - d);
    // (ma:0) - (shifted:extra), then normalised.
    uint64_t low = 0 - extra;
    uint64_t sig = ma - shifted - (extra != 0);
    if (sig == 0) return {}; // a deep cancellation (d <= 1): the slow road
    const int shift = std::countl_zero(sig);
    int32_t e = ea;
    if (shift != 0) {
        sig = (sig << shift) | (low >> (64 - shift));
        low <<= shift;
        e -= shift;
    }
    if (static_cast<uint32_t>(e - 1) >= 0x7FFDu) return {};
    sig += round_increment(sig, low);
    if (sig == 0) return {}; // a carry out of all ones: the slow road
    handled = true;
    return {sig, static_cast<uint16_t>((sign ? f80_sign_mask : 0) | static_cast<uint32_t>(e)), 0};
}

[[gnu::always_inline]] inline detail::F80ErrorResult add_normal(Float80 a, Float80 b,
                                                                bool b_negative, bool& handled) {
    if (detail::f80_sign(a) == b_negative) return add_same_sign(a, b, handled);
    return sub_other_sign(a, b, b_negative, handled);
}

[[gnu::always_inline]] inline detail::F80ErrorResult error_add(Float80 a, Float80 b) {
    if (both_normal(a, b)) [[likely]] {
        bool handled;
        const detail::F80ErrorResult r = add_normal(a, b, detail::f80_sign(b), handled);
        if (handled) [[likely]]
            return r;
    }
    return error_add_slow(a, b);
}

[[gnu::always_inline]] inline detail::F80ErrorResult error_sub(Float80 a, Float80 b) {
    if (both_normal(a, b)) [[likely]] {
        bool handled;
        const detail::F80ErrorResult r = add_normal(a, b, !detail::f80_sign(b), handled);
        if (handled) [[likely]]
            return r;
    }
    return error_sub_slow(a, b);
}

// The exact 128-bit product, one place left when its top bit is clear.
[[gnu::always_inline]] inline detail::F80ErrorResult error_mul(Float80 a, Float80 b) {
    using namespace detail;
    const uint32_t sa = a.sign_exponent, sb = b.sign_exponent;
    const uint32_t ea = sa & f80_exp_mask, eb = sb & f80_exp_mask;
    const uint64_t ma = a.significand, mb = b.significand;
    if (!both_normal_fields(ea, ma, eb, mb)) [[unlikely]]
        return error_mul_slow(a, b);
    const u128 product = static_cast<u128>(ma) * mb;
    uint64_t sig = static_cast<uint64_t>(product >> 64), low = static_cast<uint64_t>(product);
    const uint64_t shift = ~sig >> 63;
    sig = (sig << shift) | (low >> 63 & shift);
    low <<= shift;
    const uint32_t exp =
        ea + eb - static_cast<uint32_t>(f80_bias - 1) - static_cast<uint32_t>(shift);
    if (exp - 1 >= 0x7FFDu) [[unlikely]]
        return error_mul_slow(a, b);
    return round_normal((sa ^ sb) & f80_sign_mask, exp, sig, low);
}

// (hi:lo) / d for a normalized d (bit 63 set) and hi < d, by 32-bit digits:
// two steps of schoolbook division (Knuth's algorithm D), each estimate from a
// 64-by-32-bit hardware division, corrected at most twice. The division where
// the processor has no 128-by-64-bit one; compiled on every host, so that the
// tests can check its corrections everywhere.
[[gnu::always_inline]] inline uint64_t div_128_by_64_digits(uint64_t hi, uint64_t lo, uint64_t d,
                                                            uint64_t& rem) {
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
}

// (hi:lo) / d for a normalized d (bit 63 set) and hi < d, so the quotient
// fits in 64 bits.
[[gnu::always_inline]] inline uint64_t div_128_by_64(uint64_t hi, uint64_t lo, uint64_t d,
                                                     uint64_t& rem) {
#if defined(__x86_64__)
    uint64_t q;
    asm("divq %[d]" : "=a"(q), "=d"(rem) : [d] "r"(d), "a"(lo), "d"(hi) : "cc");
    return q;
#else
    return div_128_by_64_digits(hi, lo, d, rem);
#endif
}

// One 128-by-64-bit division gives the 64 quotient bits (the dividend one
// place right when it is not below the divisor); the remainder against half
// the divisor rounds them, never exactly half way.
[[gnu::always_inline]] inline detail::F80ErrorResult error_div(Float80 a, Float80 b) {
    using namespace detail;
    const uint32_t sa = a.sign_exponent, sb = b.sign_exponent;
    const uint32_t ea = sa & f80_exp_mask, eb = sb & f80_exp_mask;
    const uint64_t ma = a.significand, mb = b.significand;
    if (!both_normal_fields(ea, ma, eb, mb)) [[unlikely]]
        return error_div_slow(a, b);
    const uint64_t ge = ma >= mb;
    const uint32_t exp = ea - eb + static_cast<uint32_t>(f80_bias - 1) + static_cast<uint32_t>(ge);
    if (exp - 1 >= 0x7FFDu) [[unlikely]]
        return error_div_slow(a, b);
    // A divisor that is a power of two leaves the significand as it is (ge
    // is then 1, the quotient ma exactly), without the slow division.
    if (mb == f80_int_bit) return {ma, static_cast<uint16_t>(((sa ^ sb) & f80_sign_mask) | exp), 0};
    uint64_t rem;
    uint64_t q = div_128_by_64(ma >> ge, ma << 63 & (0 - ge), mb, rem);
    q += static_cast<uint64_t>(rem > mb - rem);
    // An all-ones quotient rounded up: the slow road, off the chain of a
    // dependent division.
    if (q == 0) [[unlikely]]
        return error_div_slow(a, b);
    return {q, static_cast<uint16_t>(((sa ^ sb) & f80_sign_mask) | exp), 0};
}

} // namespace numcon::f80_soft
