// SPDX-License-Identifier: MIT
#include "checked/checked.hpp"
#include "float48/f48_elementary.hpp"
#include "float48/f48_kernels.hpp"

namespace numcon {

namespace {

// cos x = sin(pi/2 - x), with pi/2 - x formed as -(x + (-pi/2)): the sign flip
// is exact, and a zero sum stays the canonical zero.
detail::F48Bits f48_cos_image(uint64_t x) {
    using namespace detail;
    uint64_t y;
    if (!elem_negative(x) && elem_at_least(x, half_pi)) {
        // x + (-pi/2) is the difference x - pi/2 of the shorter road, with
        // x's sign (zero for x = pi/2 itself).
        y = elem_reduction_sub(x, half_pi);
        if (f48_exponent_of(y) != 0) y = elem_flip_sign(y);
    } else if (!elem_negative(x) && f48_exponent_of(x) != 0) {
        // 0 < x < pi/2: the sum is -(pi/2 - x), so its negation is that
        // difference, the same windows subtracted in the same order.
        y = elem_reduction_sub(half_pi, x);
    } else {
        // A negative x or a zero: the general sum. |x + (-pi/2)| cannot
        // overflow: a sum with pi/2 so small against a value near the top of
        // the range that it is lost.
        y = f48_add_images(x, neg_half_pi).image;
        if (f48_exponent_of(y) != 0) y = elem_flip_sign(y);
    }
    return f48_sin_image(y);
}

} // namespace

namespace detail {

uint64_t f48_image_cos(uint64_t x, Where where) {
    return f48_checked(f48_cos_image(x), where);
}

} // namespace detail

namespace detail {

uint64_t f48_try_image_cos(uint64_t x) {
    return f48_packed(f48_cos_image(x));
}

} // namespace detail

} // namespace numcon
