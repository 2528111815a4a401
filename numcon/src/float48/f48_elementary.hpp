// SPDX-License-Identifier: MIT
// Internal to the sine, cosine and exponential: their stored constants, the
// steps they share, and the few manipulations they make on the image itself
// (exponent byte, sign bit, an unsigned comparison) without rounding. Each
// function is a fixed sequence of the kernels of f48_kernels.hpp on images,
// returning its result with the first fault of that sequence.
#pragma once

#include <bit>
#include <cstdint>

#include <numcon/float80.hpp>

#include "float48/f48_bits.hpp"
#include "float48/f48_kernels.hpp"

namespace numcon::detail {

// The constants as images (f48_bits.hpp): the exponent byte is the low byte.
// Namespace-scope constants have internal linkage, so each source file has its
// own copy and no other header's names can collide at link time.
constexpr uint64_t two_pi = 0x490FDAA22183;
// pi and half_pi are exact halvings of two_pi, not the values nearest to pi
// and pi/2, so that the reduction steps agree with each other.
constexpr uint64_t pi = 0x490FDAA22182;
constexpr uint64_t half_pi = 0x490FDAA22181;
constexpr uint64_t neg_half_pi = 0xC90FDAA22181;
constexpr uint64_t ln2 = 0x317217F7D280;
// One unit above the nearest value to sqrt 2; the results depend on it.
constexpr uint64_t sqrt2 = 0x3504F333FB81;

// Odd polynomial for sin: c0 belongs to the highest power. The images are the
// ones the printed results depend on, not the nearest values of 1/k!.
constexpr int sin_coeff_count = 7;
constexpr uint64_t sin_coeff[sin_coeff_count] = {
    0xD73F9F399D58, 0x3092309D4360, 0xD732283FAA67, 0x38EF1D2AB66E,
    0xD00D00D00D74, 0x08888888887A, 0xAAAAAAAAAB7E,
};

// Polynomial for 2^r on |r| <= 1/4, c0 for the highest power; c7 is ln2.
constexpr int exp_coeff_count = 8;
constexpr uint64_t exp_coeff[exp_coeff_count] = {
    0x3160111D2E6D, 0x7FE5FE2C4670, 0x2184897C3674, 0x2EC3FF3C5377,
    0x1D955B7DD27A, 0x635846B8257C, 0x75FDEFFC167E, 0x317217F7D280,
};

// 1 + c[n-1] t + ... + c[0] t^n in Horner form, every step rounded, for the
// arguments of the sine and the exponential, where no step can fail.
uint64_t f48_poly(uint64_t t, const uint64_t* coeff, int count);
// Integer part toward zero, by clearing fraction bits: exact, never fails.
uint64_t f48_int_part_image(uint64_t x);

// The functions on images, with their faults. No step of the sine can fail:
// the reduction divides by 2 pi and multiplies a fraction by it, the
// polynomial runs on at most (pi / 2)^2.
F48Bits f48_sin_image(uint64_t x);
F48Bits f48_exp_image(uint64_t x);

inline bool elem_negative(uint64_t x) {
    return f48_sign_of(x) != 0;
}
inline uint64_t elem_flip_sign(uint64_t x) {
    return x ^ f48_sign_bit;
}
inline uint64_t elem_abs(uint64_t x) {
    return x & ~f48_sign_bit;
}
// y >= c for a y with its sign bit clear and a positive c. The exponent byte
// sits below the fraction in the image, so the comparison is on the two parts
// in turn. A zero y has the lowest exponent byte.
inline bool elem_at_least(uint64_t y, uint64_t c) {
    if (f48_exponent_of(y) != f48_exponent_of(c)) return f48_exponent_of(y) > f48_exponent_of(c);
    return (y >> f48_fraction_shift) >= (c >> f48_fraction_shift);
}

// a - b, the same difference as f48_add_images(a, b ^ f48_sign_bit), shorter
// for what the reduction's differences are: a and b nonzero, of the same
// sign, |a| > |b|. Then b is the operand that is shifted, the windows'
// difference is positive and the result has a's sign: the masks that order
// random operands, the absolute value and the test for cancellation are not
// needed. Any other pair takes the general sum. The sine's reduction and
// the cosine's shift by pi/2 use it.
inline uint64_t elem_reduction_sub(uint64_t a, uint64_t b) {
    const uint32_t ea = f48_exponent_of(a);
    const uint32_t eb = f48_exponent_of(b);
    if ((eb == 0) | (ea < eb) | (((a ^ b) & f48_sign_bit) != 0)) [[unlikely]]
        return f48_add_images(a, b ^ f48_sign_bit).image;
    const uint32_t shift = ea - eb;
    if (shift >= f48_lost_shift) return a; // b is lost below the window
    const uint64_t wa = f48_window_of(a);
    const uint64_t wb = f48_window_of(b) >> shift;
    if (wa <= wb) [[unlikely]]
        return f48_add_images(a, b ^ f48_sign_bit).image;
    // As in f48_add_images: the leading 1 to bit 47, then the one rounding.
    const uint64_t d = wa - wb;
    const int zeros = std::countl_zero(d);
    return f48_round_window(a & f48_sign_bit, static_cast<int64_t>(ea) + 16 - zeros,
                            (d << zeros) >> 16)
        .image;
}

} // namespace numcon::detail

