// SPDX-License-Identifier: MIT
#include <bit>

#include "checked/checked.hpp"
#include "float48/f48_elementary.hpp"
#include "float48/f48_kernels.hpp"

namespace numcon {

namespace detail {

namespace {

// a - b, the same difference as f48_add_images(a, b ^ f48_sign_bit), shorter
// for what the reduction's differences are: a and b nonzero, of the same
// sign, |a| > |b|. Then b is the operand that is shifted, the windows'
// difference is positive and the result has a's sign: the masks that order
// random operands, the absolute value and the test for cancellation are not
// needed. Any other pair takes the general sum.
inline uint64_t reduction_sub(uint64_t a, uint64_t b) {
    const uint32_t ea = f48_exponent_of(a);
    const uint32_t eb = f48_exponent_of(b);
    if ((eb == 0) | (ea < eb) | (((a ^ b) & f48_sign_bit) != 0)) [[unlikely]]
        return f48_add_images(a, b ^ f48_sign_bit).image;
    const uint32_t shift = ea - eb;
    if (shift >= 41) return a; // b is lost below the window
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

} // namespace

F48Bits f48_sin_image(uint64_t x) {
    // Below 2^-21 sin x rounds to x; the bytes go back untouched, so a zero
    // keeps whatever other bits it carried.
    if (f48_exponent_of(x) < 108) return f48_exact(x);

    // The reduction divides by the stored two_pi, so for large arguments the
    // result drifts from the true sine; the printed values depend on exactly
    // this drift.
    if (elem_at_least(elem_abs(x), two_pi)) {
        const uint64_t q = f48_div_images(x, two_pi).image;
        const uint64_t frac = reduction_sub(q, f48_int_part_image(q));
        x = f48_mul_images(frac, two_pi).image;
    }
    if (elem_negative(x)) x = f48_add_images(x, two_pi).image;

    const bool negate = elem_at_least(x, pi);
    if (negate) x = reduction_sub(x, pi);
    if (elem_at_least(x, half_pi)) x = reduction_sub(pi, x);

    // x is nonzero here, and so is the polynomial (1 less at most (pi/2)^2 / 6
    // and a little), so the products need no zero tests.
    if (f48_exponent_of(x) >= 108) {
        const uint64_t square = f48_mul_images<false>(x, x).image;
        x = f48_mul_images<false>(f48_poly(square, sin_coeff, sin_coeff_count), x).image;
    }

    // A zero result must stay the canonical zero, not become a negative zero.
    if (negate && f48_exponent_of(x) != 0) x = elem_flip_sign(x);
    return f48_exact(x);
}

} // namespace detail

namespace detail {

uint64_t f48_image_sin(uint64_t x, Where where) {
    return f48_checked(f48_sin_image(x), where);
}

} // namespace detail

namespace detail {

uint64_t f48_try_image_sin(uint64_t x) {
    return f48_packed(f48_sin_image(x));
}

} // namespace detail

} // namespace numcon
