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
    // |x + (-pi/2)| cannot overflow: a sum of different signs, or a sum with
    // pi/2 so small against a value near the top of the range that it is lost.
    uint64_t y = f48_add_images(x, neg_half_pi).image;
    if (f48_exponent_of(y) != 0) y = elem_flip_sign(y);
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
