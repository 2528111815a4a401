// SPDX-License-Identifier: MIT
// The Float48 operations on images (f48_bits.hpp), each returning its result
// with its fault (F48Bits). They are inline so that the elementary functions
// and the text forms, which run long chains of them, pay no call and no
// repacking between steps; the public f48_add, f48_sub, f48_mul and f48_div
// are these kernels and the check of the fault (checked/checked.hpp).
//
// For two nonzero operands whose result is in range each kernel is one path
// without a branch that random operands would mispredict; zero operands take
// an early exit, zero results and faults a branch that is almost never taken.
#pragma once

#include <bit>
#include <cstdint>

#include "float48/f48_bits.hpp"

namespace numcon::detail {

__extension__ typedef unsigned __int128 f48_u128;

// The one rounding of Float48. `n` holds the significand in bits 62-23 (its
// leading 1 at bit 62) and guard bits below; it is rounded half up at bit 22,
// which on the magnitude is half away from zero. A carry out of an all-ones
// significand reaches bit 63: the significand bits 62-23 are then 0, as they
// must be, and the exponent `e` grows by one. `biased` is the exponent after
// rounding; the range is judged on it (f48_round_pack).
struct F48Rounding {
    uint64_t rounded; // the rounded significand in bits 62-23, as `n` had it
    uint64_t biased;
};
constexpr F48Rounding f48_round(int64_t e, uint64_t n) {
    const uint64_t rounded = n + (f48_round_half << 15);
    // Below the range e wraps to a huge value, so one unsigned test sees both
    // ends.
    return {rounded, static_cast<uint64_t>(e) + (rounded >> 63)};
}
constexpr bool f48_in_range(uint64_t biased) {
    return biased - 1 < 255;
}

// The rounding packed with `sign` (the sign already in its place, bit 47):
// below the range the result is the canonical zero without a fault, above it
// an overflow.
constexpr F48Bits f48_round_pack(uint64_t sign, int64_t e, uint64_t n) {
    const F48Rounding r = f48_round(e, n);
    if (!f48_in_range(r.biased)) [[unlikely]]
        return {0, static_cast<int64_t>(r.biased) > 0 ? Fault::overflow : Fault::none};
    return f48_exact(((r.rounded >> 15) & f48_fraction_field) | sign | r.biased);
}

// a + b, `b` with the sign it is added with (already inverted for a
// subtraction). The smaller operand is shifted into a 48-bit window
// (40 significand bits and 8 guard bits) and whatever falls below the window
// is lost: there is no sticky bit, so a difference of operands of different
// signs may come out one unit away from the correctly rounded one.
//
// `zero_tests` false drops the tests for a zero operand, for callers that add
// to a nonzero value whose exponent byte is at least 41: a zero operand (its
// exponent byte 0) is then 41 or more places below it, and the alignment
// below gives the other operand back unchanged, as the tests would.
template <bool zero_tests = true> inline F48Bits f48_add_images(uint64_t a, uint64_t b) {
    uint32_t ea = f48_exponent_of(a);
    uint32_t eb = f48_exponent_of(b);
    // A zero operand leaves the other one as it is, bytes and all.
    if constexpr (zero_tests) {
        if (eb == 0) return f48_exact(a);
        if (ea == 0) return f48_exact(b);
    }

    // X has the smaller exponent and Y the larger; on a tie X is the first
    // operand. Shifting each operand by how far the other's exponent exceeds
    // its own (so Y by 0) aligns X without putting the two in order first: a
    // swap would lengthen the chain of dependent steps. Masks, not selections,
    // which the compilers turn into branches here, and the order of random
    // operands is unpredictable.
    int32_t delta = static_cast<int32_t>(eb) - static_cast<int32_t>(ea);
    uint32_t b_below = static_cast<uint32_t>(delta >> 31); // all ones when eb < ea
    uint32_t shift_a = static_cast<uint32_t>(delta) & ~b_below;
    uint32_t shift_b = (0u - static_cast<uint32_t>(delta)) & b_below;
    if (shift_a + shift_b >= 41) return f48_exact(delta > 0 ? b : a); // Y, unchanged
    uint32_t ey = ea + shift_a;
    uint64_t wa = f48_window_of(a) >> shift_a; // the bits of X below the window
    uint64_t wb = f48_window_of(b) >> shift_b; // are lost here

    // A sum has the operands' common sign. A difference is WY - WX with Y's
    // sign, except that with equal exponents X (a) may be the larger: then it
    // is WX - WY with X's sign. Either way it is |WA - WB| with the sign of the
    // larger one.
    uint64_t differ = (a ^ b) & f48_sign_bit;
    int64_t t = static_cast<int64_t>(wa - wb);
    // |t| fits: both windows are below 2^48.
    uint64_t magnitude = static_cast<uint64_t>(t < 0 ? -t : t);
    uint64_t s = differ ? magnitude : wa + wb;
    // When B is the larger, bit 63 of t, moved to the sign's place, turns
    // a's sign into b's.
    uint64_t sign = (a & f48_sign_bit) ^ ((static_cast<uint64_t>(t) >> 16) & differ);
    // Exact cancellation.
    if (s == 0) [[unlikely]]
        return f48_exact(0);

    // Bring the leading 1 to bit 62: the 48-bit window is then bits 62-15.
    // One place right after a carry out of an equal-sign sum, any number of
    // places left after a cancellation. The bit that a right shift would
    // drop still sits below the window; rounding at bit 22 ignores it, as
    // floor((floor(S / 2) + 128) / 256) = floor((S / 2 + 128) / 256).
    // A cancellation of more than one place loses no bit, so it never rounds
    // up, and an underflow judged after rounding is one judged before it.
    int zeros = std::countl_zero(s);
    uint64_t n = s << (zeros - 1);
    int64_t e = static_cast<int64_t>(ey) + 16 - zeros;
    return f48_round_pack(sign, e, n);
}

// a * b: the exact product of the significands rounded half up at its 40th
// bit, which is what cutting it to 48 bits and rounding on the guard byte
// gives (the cut bits lie below the rounding position).
//
// `zero_tests` false drops the test for a zero operand, for callers whose
// operands are both nonzero.
template <bool zero_tests = true> constexpr F48Bits f48_mul_images(uint64_t ia, uint64_t ib) {
    uint32_t ea = f48_exponent_of(ia);
    uint32_t eb = f48_exponent_of(ib);
    if constexpr (zero_tests) {
        if ((ea == 0) | (eb == 0)) return f48_exact(0);
    }

    // M_a * 2^23 times M_b * 2^24: the high word is floor(M_a M_b / 2^17), in
    // [2^61, 2^63), with the product's leading 1 at bit 62 when M_a M_b >= 2^79
    // and at bit 61 otherwise.
    // Shifted first, so that the hidden bit is one bit set and the exponent
    // byte is cleared with a 32-bit mask: no 64-bit constants.
    uint64_t a = ((ia << 15) | (uint64_t{1} << 62)) & ~uint64_t{0x7FFFFF};
    uint64_t b = ((ib << 16) | (uint64_t{1} << 63)) & ~uint64_t{0xFFFFFF};
    uint64_t h = static_cast<uint64_t>((static_cast<f48_u128>(a) * b) >> 64);

    // One place left when the product is below 2, so that the significand is
    // bits 62-23 (a shift rather than a branch: half of all products are below
    // 2).
    uint64_t high = h >> 62;
    int64_t e = static_cast<int64_t>(ea + eb) - 129 + static_cast<int64_t>(high);
    return f48_round_pack((ia ^ ib) & f48_sign_bit, e, h << (1 - high));
}

// floor(n / d + 1/2) for n = ma * 2^k, with n / d in [2^39, 2^40).
inline uint64_t f48_rounded_quotient(uint64_t ma, uint64_t mb, int k) {
#if defined(__x86_64__)
    // A single 128-by-64-bit divide; the high half (below 2^17) is less than
    // the divisor, so the quotient fits and the divide cannot trap. The
    // compilers call a library routine for the general 128-bit division.
    uint64_t lo = ma << k;
    uint64_t hi = ma >> (64 - k);
    uint64_t q;
    uint64_t rem;
    asm("divq %4" : "=a"(q), "=d"(rem) : "a"(lo), "d"(hi), "rm"(mb) : "cc");
#else
    f48_u128 n = static_cast<f48_u128>(ma) << k;
    uint64_t q = static_cast<uint64_t>(n / mb);
    uint64_t rem = static_cast<uint64_t>(n % mb);
#endif
    return q + (2 * rem >= mb);
}

// a / b: the quotient of the significands to 40 bits, rounded half away from
// zero on the exact remainder, so the result is the exact quotient rounded
// that way.
inline F48Bits f48_div_images(uint64_t ia, uint64_t ib) {
    uint32_t ea = f48_exponent_of(ia);
    uint32_t eb = f48_exponent_of(ib);
    // Tested first, so 0 / 0 is a division by zero too.
    if (eb == 0) [[unlikely]]
        return {0, Fault::division_by_zero};
    if (ea == 0) return f48_exact(0);

    uint64_t ma = f48_significand_of(ia);
    uint64_t mb = f48_significand_of(ib);
    uint32_t ge = ma >= mb;
    int64_t e =
        static_cast<int64_t>(ea) - static_cast<int64_t>(eb) + 128 + static_cast<int64_t>(ge);
    // Already rounded, and below 2^40 - 1/2, so the rounding of
    // f48_round_pack adds nothing below bit 23 and cannot carry.
    uint64_t r = f48_rounded_quotient(ma, mb, 40 - static_cast<int>(ge));
    return f48_round_pack((ia ^ ib) & f48_sign_bit, e, r << 23);
}

// The first fault of a chain of kernels: the chain runs on (a failed step
// gives zero) and reports the fault of the step that failed first, the one
// that the checked form would have ended the program with.
struct F48Chain {
    Fault fault = Fault::none;
    uint64_t operator()(F48Bits r) {
        fail(r.fault);
        return r.image;
    }
    void fail(Fault f) {
        if (fault == Fault::none) fault = f;
    }
    F48Bits result(uint64_t image) const { return {fault == Fault::none ? image : 0, fault}; }
};

} // namespace numcon::detail
