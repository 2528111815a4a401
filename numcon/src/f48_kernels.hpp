// The Float48 operations on images (f48_bits.hpp), inline so that the
// elementary functions and the text forms, which run long chains of them, pay
// no call and no repacking between steps. The public f48_add, f48_sub, f48_mul
// and f48_div are these kernels and nothing else.
//
// For two nonzero operands whose result is in range each kernel is one path
// without a branch that random operands would mispredict; zero operands take
// an early exit, and zero results and failures an out-of-line call.
#pragma once

#include <bit>
#include <cstdint>

#include "f48_bits.hpp"

namespace numcon::detail {

__extension__ typedef unsigned __int128 f48_u128;

// A result of an addition that is not delivered as it stands: zero (exact
// cancellation or underflow, both without error) or an overflow.
[[gnu::cold, gnu::noinline]] uint64_t f48_add_cold(uint64_t s, int32_t e, Where where);
// A product or quotient whose exponent is out of range: zero below, 205 above.
[[gnu::cold, gnu::noinline]] uint64_t f48_range_cold(int32_t e, Where where);

// a + b, `b` with the sign it is added with (already inverted for a
// subtraction). The smaller operand is shifted into a 48-bit window
// (40 significand bits and 8 guard bits) and whatever falls below the window
// is lost: there is no sticky bit, so a difference of operands of different
// signs may come out one unit away from the correctly rounded one.
inline uint64_t f48_add_images(uint64_t a, uint64_t b, Where where) {
    uint32_t ea = f48_exponent_of(a);
    uint32_t eb = f48_exponent_of(b);
    // A zero operand leaves the other one as it is, bytes and all.
    if (eb == 0) return a;
    if (ea == 0) return b;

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
    if (shift_a + shift_b >= 41) return delta > 0 ? b : a; // Y, unchanged
    uint32_t ey = ea + shift_a;
    uint64_t wa = f48_window_of(a) >> shift_a; // the bits of X below the window
    uint64_t wb = f48_window_of(b) >> shift_b; // are lost here

    // A sum has the operands' common sign. A difference is WY - WX with Y's
    // sign, except that with equal exponents X (a) may be the larger: then it
    // is WX - WY with X's sign. Either way it is |WA - WB| with the sign of the
    // larger one.
    uint64_t differ = (a ^ b) & f48_sign_bit;
    int64_t t = static_cast<int64_t>(wa - wb);
    // Both differences at once, one step shorter than negating t.
    uint64_t magnitude = wa >= wb ? wa - wb : wb - wa;
    uint64_t s = differ ? magnitude : wa + wb;
    // When B is the larger, bit 63 of t, moved to the sign's place, turns
    // a's sign into b's.
    uint64_t sign = (a & f48_sign_bit) ^ ((static_cast<uint64_t>(t) >> 16) & differ);

    // Bring the leading 1 to bit 62: the 48-bit window is then bits 62-15.
    // One place right after a carry out of an equal-sign sum, any number of
    // places left after a cancellation. The bit that a right shift would
    // drop still sits below the window; rounding at bit 22 ignores it, as
    // floor((floor(S / 2) + 128) / 256) = floor((S / 2 + 128) / 256).
    // (s = 0, caught below, shifts by 63.)
    int zeros = std::countl_zero(s);
    uint64_t n = s << (zeros - 1);
    int32_t e = static_cast<int32_t>(ey) + 16 - zeros;

    // Round half up at the guard byte. A carry out of an all-ones significand
    // reaches bit 63: the fraction field is then 0, as it must be, and the
    // exponent grows by one.
    uint64_t rounded = n + (f48_round_half << 15);
    uint64_t fraction = (rounded >> 15) & f48_fraction_field;
    int32_t e_rounded = e + static_cast<int32_t>(rounded >> 63);

    // The underflow test looks at the exponent before rounding; an overflow
    // can only come from an equal-sign sum.
    if ((s == 0) | (e <= 0) | (e_rounded >= 256)) [[unlikely]]
        return f48_add_cold(s, e, where);
    // e is 1..255 here, so sign + e is sign | e, ready before the carry.
    return fraction | ((sign + static_cast<uint32_t>(e)) + (rounded >> 63));
}

// a * b: the exact product of the significands rounded half up at its 40th
// bit, which is what cutting it to 48 bits and rounding on the guard byte
// gives (the cut bits lie below the rounding position).
inline uint64_t f48_mul_images(uint64_t ia, uint64_t ib, Where where) {
    uint32_t ea = f48_exponent_of(ia);
    uint32_t eb = f48_exponent_of(ib);
    if ((ea == 0) | (eb == 0)) return 0;

    // M_a * 2^23 times M_b * 2^24: the high word is floor(M_a M_b / 2^17), in
    // [2^61, 2^63), with the product's leading 1 at bit 62 when M_a M_b >= 2^79
    // and at bit 61 otherwise.
    uint64_t a = f48_window_of(ia) << 15;
    uint64_t b = f48_window_of(ib) << 16;
    uint64_t h = static_cast<uint64_t>((static_cast<f48_u128>(a) * b) >> 64);

    // One place left when the product is below 2, so that the significand is
    // bits 62-23 (a shift rather than a branch: half of all products are below
    // 2). Rounding at bit 22 of 2h is rounding at bit 21 of h. A carry out of
    // an all-ones significand leaves the fraction field 0 and sets bit 63.
    uint64_t high = h >> 62;
    uint64_t rounded = (h << (1 - high)) + (f48_round_half << 15);
    uint64_t fraction = (rounded >> 15) & f48_fraction_field;
    uint64_t carry = rounded >> 63;
    int32_t e = static_cast<int32_t>(ea + eb) - 129 + static_cast<int32_t>(high + carry);

    // The range is judged after rounding: a product that rounds up to 2^-128
    // is kept.
    if (static_cast<uint32_t>(e - 1) >= 255) [[unlikely]]
        return f48_range_cold(e, where);
    return fraction | ((ia ^ ib) & f48_sign_bit) | static_cast<uint32_t>(e);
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
inline uint64_t f48_div_images(uint64_t ia, uint64_t ib, Where where) {
    uint32_t ea = f48_exponent_of(ia);
    uint32_t eb = f48_exponent_of(ib);
    // Tested first, so 0 / 0 is a division by zero too.
    if (eb == 0) [[unlikely]]
        f48_raise(200, where);
    if (ea == 0) return 0;

    uint64_t ma = f48_significand_of(ia);
    uint64_t mb = f48_significand_of(ib);
    uint32_t ge = ma >= mb;
    int32_t e =
        static_cast<int32_t>(ea) - static_cast<int32_t>(eb) + 128 + static_cast<int32_t>(ge);
    // A rounding carry cannot happen: the quotient is below 2^40 - 1/2.
    uint64_t r = f48_rounded_quotient(ma, mb, 40 - static_cast<int>(ge));

    if (static_cast<uint32_t>(e - 1) >= 255) [[unlikely]]
        return f48_range_cold(e, where);
    return ((r << f48_fraction_shift) & f48_fraction_field) | ((ia ^ ib) & f48_sign_bit) |
           static_cast<uint32_t>(e);
}

// The same on Float48 values, for the library's own chains of operations.
inline Float48 f48_add_inline(Float48 a, Float48 b, Where where) {
    return f48_from_image(f48_add_images(f48_image(a), f48_image(b), where));
}
inline Float48 f48_sub_inline(Float48 a, Float48 b, Where where) {
    return f48_from_image(f48_add_images(f48_image(a), f48_image(b) ^ f48_sign_bit, where));
}
inline Float48 f48_mul_inline(Float48 a, Float48 b, Where where) {
    return f48_from_image(f48_mul_images(f48_image(a), f48_image(b), where));
}
inline Float48 f48_div_inline(Float48 a, Float48 b, Where where) {
    return f48_from_image(f48_div_images(f48_image(a), f48_image(b), where));
}

} // namespace numcon::detail
