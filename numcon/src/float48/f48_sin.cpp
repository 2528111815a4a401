// SPDX-License-Identifier: MIT
#include "checked/checked.hpp"
#include "float48/f48_elementary.hpp"
#include "float48/f48_kernels.hpp"

namespace numcon {

namespace detail {

F48Bits f48_sin_image(uint64_t x) {
    // Below 2^-21 sin x rounds to x; the bytes go back untouched, so a zero
    // keeps whatever other bits it carried.
    if (f48_exponent_of(x) < 108) return f48_exact(x);

    // The reduction divides by the stored two_pi, so for large arguments the
    // result drifts from the true sine; the printed values depend on exactly
    // this drift.
    if (elem_at_least(elem_abs(x), two_pi)) {
        const uint64_t q = f48_div_images(x, two_pi).image;
        const uint64_t frac = elem_reduction_sub(q, f48_int_part_image(q));
        x = f48_mul_images(frac, two_pi).image;
    }
    // x + 2 pi for a negative x is 2 pi - |x|: the same windows subtracted in
    // the same order, with the sign of 2 pi.
    if (elem_negative(x)) x = elem_reduction_sub(two_pi, elem_abs(x));

    const bool negate = elem_at_least(x, pi);
    if (negate) x = elem_reduction_sub(x, pi);
    if (elem_at_least(x, half_pi)) x = elem_reduction_sub(pi, x);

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
