// Internal to the sine, cosine and exponential: their stored constants, the
// three steps they share, and the few manipulations they make on the image
// itself (exponent byte, sign bit, an unsigned comparison) without rounding.
#pragma once

#include <cstdint>

#include <numcon/real.hpp>

#include "f48_bits.hpp"

namespace numcon {

// Constants at namespace scope have internal linkage, so each source file has
// its own copy and no other header's names can collide at link time.
constexpr Float48 two_pi{{0x83, 0x21, 0xA2, 0xDA, 0x0F, 0x49}};
// pi and half_pi are exact halvings of two_pi, not the values nearest to pi
// and pi/2, so that the reduction steps agree with each other.
constexpr Float48 pi{{0x82, 0x21, 0xA2, 0xDA, 0x0F, 0x49}};
constexpr Float48 half_pi{{0x81, 0x21, 0xA2, 0xDA, 0x0F, 0x49}};
constexpr Float48 neg_half_pi{{0x81, 0x21, 0xA2, 0xDA, 0x0F, 0xC9}};
constexpr Float48 ln2{{0x80, 0xD2, 0xF7, 0x17, 0x72, 0x31}};
// One unit above the nearest value to sqrt 2; the results depend on it.
constexpr Float48 sqrt2{{0x81, 0xFB, 0x33, 0xF3, 0x04, 0x35}};
constexpr Float48 one{{0x81, 0x00, 0x00, 0x00, 0x00, 0x00}};

// Odd polynomial for sin: c0 belongs to the highest power. The images are the
// ones the printed results depend on, not the nearest values of 1/k!.
constexpr int sin_coeff_count = 7;
constexpr Float48 sin_coeff[sin_coeff_count] = {
    {{0x58, 0x9D, 0x39, 0x9F, 0x3F, 0xD7}}, {{0x60, 0x43, 0x9D, 0x30, 0x92, 0x30}},
    {{0x67, 0xAA, 0x3F, 0x28, 0x32, 0xD7}}, {{0x6E, 0xB6, 0x2A, 0x1D, 0xEF, 0x38}},
    {{0x74, 0x0D, 0xD0, 0x00, 0x0D, 0xD0}}, {{0x7A, 0x88, 0x88, 0x88, 0x88, 0x08}},
    {{0x7E, 0xAB, 0xAA, 0xAA, 0xAA, 0xAA}},
};

// Polynomial for 2^r on |r| <= 1/4, c0 for the highest power; c7 is ln2.
constexpr int exp_coeff_count = 8;
constexpr Float48 exp_coeff[exp_coeff_count] = {
    {{0x6D, 0x2E, 0x1D, 0x11, 0x60, 0x31}}, {{0x70, 0x46, 0x2C, 0xFE, 0xE5, 0x7F}},
    {{0x74, 0x36, 0x7C, 0x89, 0x84, 0x21}}, {{0x77, 0x53, 0x3C, 0xFF, 0xC3, 0x2E}},
    {{0x7A, 0xD2, 0x7D, 0x5B, 0x95, 0x1D}}, {{0x7C, 0x25, 0xB8, 0x46, 0x58, 0x63}},
    {{0x7E, 0x16, 0xFC, 0xEF, 0xFD, 0x75}}, {{0x80, 0xD2, 0xF7, 0x17, 0x72, 0x31}},
};

// 1 + c[n-1] t + ... + c[0] t^n in Horner form, every step rounded.
Float48 f48_poly(Float48 t, const Float48* coeff, int count, Where where = Where::current());
// Integer part toward zero, by clearing fraction bits: exact, never fails.
Float48 f48_int_part(Float48 x);
// x - int_part(x): the sign of x, or zero.
Float48 f48_frac_part(Float48 x, Where where = Where::current());

inline uint32_t elem_exponent(Float48 x) {
    return detail::f48_exponent_of(detail::f48_image(x));
}
inline bool elem_negative(Float48 x) {
    return detail::f48_sign_of(detail::f48_image(x)) != 0;
}
inline Float48 elem_flip_sign(Float48 x) {
    return detail::f48_from_image(detail::f48_image(x) ^ detail::f48_sign_bit);
}
inline Float48 elem_abs(Float48 x) {
    return detail::f48_from_image(detail::f48_image(x) & ~detail::f48_sign_bit);
}
// y >= c for a y with its sign bit clear and a positive c. The exponent byte
// sits below the fraction in the image, so the comparison is on the two parts
// in turn. A zero y has the lowest exponent byte.
inline bool elem_at_least(Float48 y, Float48 c) {
    const uint64_t iy = detail::f48_image(y);
    const uint64_t ic = detail::f48_image(c);
    if (detail::f48_exponent_of(iy) != detail::f48_exponent_of(ic))
        return detail::f48_exponent_of(iy) > detail::f48_exponent_of(ic);
    return (iy >> detail::f48_fraction_shift) >= (ic >> detail::f48_fraction_shift);
}

} // namespace numcon
