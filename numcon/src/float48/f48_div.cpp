// SPDX-License-Identifier: MIT
// Float48 division: the quotient of the significands rounded on the exact
// remainder; see f48_div_images.
#include "checked/checked.hpp"
#include "float48/f48_kernels.hpp"

namespace numcon {

namespace detail {

uint64_t f48_image_div(uint64_t a, uint64_t b, Where where) {
    return f48_checked(f48_div_images(a, b), where);
}

} // namespace detail

namespace detail {

uint64_t f48_try_image_div(uint64_t a, uint64_t b) {
    return f48_packed(f48_div_images(a, b));
}

} // namespace detail

} // namespace numcon
