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

#include <algorithm>
#include <bit>
#include <cstdint>

#include "float48/f48_bits.hpp"

namespace numcon::detail {

__extension__ typedef unsigned __int128 f48_u128;

// The one rounding of Float48. `w` holds the significand in the window
// scale, bits 47-8 (its leading 1 at bit 47), and guard bits below; it is
// rounded half up at bit 7, which on the magnitude is half away from zero. A
// carry out of an all-ones significand reaches bit 48: the significand bits
// 47-8 are then 0, as they must be, and the exponent `e` grows by one.
// `biased` is the exponent after rounding; the range is judged on it
// (f48_in_range).
struct F48Rounding {
    uint64_t rounded; // the rounded significand in bits 47-8, a carry in bit 48
    uint64_t biased;
};
constexpr F48Rounding f48_round(int64_t e, uint64_t w) {
    const uint64_t rounded = w + f48_round_half;
    // Below the range e wraps to a huge value, so one unsigned test sees both
    // ends.
    return {rounded, static_cast<uint64_t>(e) + (rounded >> 48)};
}
constexpr bool f48_in_range(uint64_t biased) {
    return biased - 1 < 255;
}

// The result of a rounding whose exponent left the range: the canonical zero
// without a fault below it, an overflow above it.
constexpr F48Bits f48_out_of_range(uint64_t biased) {
    return {0, static_cast<int64_t>(biased) > 0 ? Fault::overflow : Fault::none};
}

// The rounding packed with `sign` (the sign already in its place, bit 47):
// the fraction is then in its place as it stands, with no shift. Below the
// range the result is the canonical zero without a fault, above it an
// overflow.
//
// Only a carry moves the exponent, and it leaves the fraction 0. So a nonzero
// fraction, nearly every result, takes `e` as it stands, and the sign and the
// exponent are joined before the rounding is done: the fraction's mask and one
// or end the chain. A zero fraction, a carry or a significand that is a power
// of two, takes the branch that adds the carry.
constexpr F48Bits f48_round_window(uint64_t sign, int64_t e, uint64_t w) {
    const F48Rounding r = f48_round(e, w);
    const uint64_t fraction = r.rounded & f48_fraction_field;
    if (fraction == 0) [[unlikely]] {
        if (!f48_in_range(r.biased)) [[unlikely]]
            return f48_out_of_range(r.biased);
        return f48_exact(sign | r.biased);
    }
    const uint64_t biased = static_cast<uint64_t>(e); // no carry: r.biased
    if (!f48_in_range(biased)) [[unlikely]]
        return f48_out_of_range(biased);
    return f48_exact(fraction | (sign | biased));
}

// The same rounding for a significand in bits 62-23 (its leading 1 at bit 62):
// the bits below bit 22 never count, so moving it down to the window scale
// loses nothing.
constexpr F48Bits f48_round_pack(uint64_t sign, int64_t e, uint64_t n) {
    return f48_round_window(sign, e, n >> 15);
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
    // swap would lengthen the chain of dependent steps. Each count is a
    // maximum, which the compilers make a conditional move on the flags of
    // the exponents' difference (a selection written otherwise becomes a
    // branch here, and the order of random operands is unpredictable); both
    // differences are taken at once, so the counts are two steps from the
    // exponent bytes.
    const int32_t delta = static_cast<int32_t>(eb) - static_cast<int32_t>(ea);
    if (static_cast<uint32_t>(delta + f48_significand_bits) > 2 * f48_significand_bits)
        return f48_exact(delta > 0 ? b : a); // Y, unchanged
    const uint32_t shift_a = static_cast<uint32_t>(std::max(delta, 0));
    const uint32_t shift_b = static_cast<uint32_t>(std::max(-delta, 0));
    const uint32_t ey = ea + shift_a;
    const uint64_t wa = f48_window_of(a) >> shift_a; // the bits of X below the window
    const uint64_t wb = f48_window_of(b) >> shift_b; // are lost here

    // A sum has the operands' common sign. A difference is WY - WX with Y's
    // sign, except that with equal exponents X (a) may be the larger: then it
    // is WX - WY with X's sign. Either way it is |WA - WB| with the sign of the
    // larger one. The three candidates are formed side by side and two moves
    // on their flags pick one, rather than a negation waiting for the
    // difference.
    const uint64_t differ = (a ^ b) & f48_sign_bit;
    const uint64_t t = wa - wb;
    const uint64_t magnitude = static_cast<int64_t>(t) < 0 ? wb - wa : t; // both below 2^48
    const uint64_t s = differ ? magnitude : wa + wb;
    // When B is the larger, bit 63 of t, moved to the sign's place, turns
    // a's sign into b's.
    const uint64_t sign = (a & f48_sign_bit) ^ ((t >> 16) & differ);
    // Exact cancellation.
    if (s == 0) [[unlikely]]
        return f48_exact(0);

    // Bring the leading 1 back to bit 47, the top of the window: up to bit
    // 63 and 16 places down. One place right after a carry out of an
    // equal-sign sum, any number of places left after a cancellation. The
    // bit that the right shift drops then lies below the window; rounding at
    // bit 7 ignores it, as floor((floor(S / 2) + 128) / 256) =
    // floor((S / 2 + 128) / 256). A cancellation of more than one place
    // loses no bit, so it never rounds up, and an underflow judged after
    // rounding is one judged before it.
    int zeros = std::countl_zero(s);
    uint64_t w = (s << zeros) >> 16;
    int64_t e = static_cast<int64_t>(ey) + 16 - zeros;
    return f48_round_window(sign, e, w);
}

// a * b: the exact product of the significands rounded half up at its 40th
// bit, which is what cutting it to 48 bits and rounding on the guard byte
// gives (the cut bits lie below the rounding position).
//
// `zero_tests` false drops the test for a zero operand, for callers whose
// operands are both nonzero.
// The product from the first operand's window on: `a` its significand in
// the window scale (bits 47-8, the leading 1 at bit 47, nothing below), `ea`
// its exponent byte and `sa` its sign in bit 47, times the nonzero image
// `ib`. For callers that hold the first operand taken apart already.
constexpr F48Bits f48_mul_window(uint64_t sa, uint32_t ea, uint64_t a, uint64_t ib) {
    const uint32_t eb = f48_exponent_of(ib);
    // M_a * 2^8 times M_b * 2^24: the high word is floor(M_a M_b / 2^32), in
    // [2^46, 2^48), with the product's leading 1 at bit 47 when
    // M_a M_b >= 2^79 and at bit 46 otherwise; the 41 bits from there down
    // hold the rounding bit, and what lies below it never counts. The first
    // operand comes as its window (it is the one a chain x = x * v waits
    // for), the second takes the shift that brings the product up.
    const uint64_t b = ((ib << 16) | (uint64_t{1} << 63)) & ~uint64_t{0xFFFFFF};
    const uint64_t h = static_cast<uint64_t>((static_cast<f48_u128>(a) * b) >> 64);

    // Moved up one place and back one when the product is 2 or more, so
    // that the significand is bits 47-8 (a shift rather than a branch: half
    // of all products are below 2; the shift by `high` waits for one step
    // where one by 1 - high would wait for two). The bit shifted out lies
    // below the rounding bit.
    const uint64_t high = h >> 47;
    const int64_t e = static_cast<int64_t>(ea + eb) - f48_exponent_bias + static_cast<int64_t>(high);
    return f48_round_window((sa ^ ib) & f48_sign_bit, e, (h << 1) >> high);
}

template <bool zero_tests = true> constexpr F48Bits f48_mul_images(uint64_t ia, uint64_t ib) {
    const uint32_t ea = f48_exponent_of(ia);
    if constexpr (zero_tests) {
        const uint32_t eb = f48_exponent_of(ib);
        if ((ea == 0) | (eb == 0)) return f48_exact(0);
    }
    return f48_mul_window(ia & f48_sign_bit, ea, f48_window_of(ia), ib);
}

// a / b: the quotient of the significands rounded half away from zero, which
// is the exact quotient rounded that way.
//
// Let Q' = ma * 2^41 / mb, in [2^40, 2^42): 41 bits in its integer part when
// ma < mb, 42 otherwise. Its floor Q moved so that its leading 1 is at bit
// 47 is rounded by f48_round_window, which adds half a unit of the 40th bit:
// floor((Q + 1) / 2) (or floor((Q + 2) / 4)) is the exact quotient rounded
// half up, as the floor of a real divided by an integer is that of its floor.
// The result stays below 2^40 - 1/2, so the rounding never carries.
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
    int64_t e = static_cast<int64_t>(ea) - static_cast<int64_t>(eb) + (f48_exponent_bias - 1) +
                static_cast<int64_t>(ge);
    int shift = 7 - static_cast<int>(ge);
#if defined(__x86_64__)
    // Only the divisor is divided, and in double: 2^97 / mb (both exact
    // doubles) comes out within one unit of its 53 bits, 32, of the exact
    // reciprocal in whatever rounding direction, so R, that less 64, lies
    // between 96 and 32 below 2^97 / mb, in [2^57, 2^58). The double divide
    // takes a fraction of the time of a 128-by-64-bit integer one and
    // overlaps the next, and in a chain x = x / v the divides of the next
    // links run beside this one: the dividend waits for one multiplication,
    // ma * 2^8 * R / 2^64, which is below Q' by less than 2^-9.
    const double reciprocal = 0x1p97 / static_cast<double>(static_cast<int64_t>(mb));
    uint64_t r = static_cast<uint64_t>(static_cast<int64_t>(reciprocal)) - 64;
    f48_u128 p = static_cast<f48_u128>(f48_window_of(ia)) * r;
    uint64_t q = static_cast<uint64_t>(p >> 64);
    // Q is q, or q + 1 when the estimate lies within 2^-9 below q + 1; the
    // two round apart only when q + 1 is a rounding boundary. A quotient is
    // never exactly on one (no tie: the odd part of mb divides ma * 2^41 with
    // a power of two to spare), so this is as rare as a random remainder
    // that close to it, and the exact remainder then decides.
    if (static_cast<uint64_t>(p) >= ~uint64_t{0} - (uint64_t{1} << 55) + 1 &&
        (((q + 1) << shift) & 0xFF) == 0x80) [[unlikely]] {
        uint64_t rem = (ma << 41) - q * mb; // below 2^41: the wrapping cancels
        q += rem >= mb;
    }
#else
    uint64_t q = static_cast<uint64_t>((static_cast<f48_u128>(ma) << 41) / mb);
#endif
    return f48_round_window((ia ^ ib) & f48_sign_bit, e, q << shift);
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
