// SPDX-License-Identifier: MIT
// Float48 multiplication: the exact 80-bit product of the significands, cut to
// its top 48 bits and rounded on the 8 guard bits. The cut never changes the
// rounding, so the result is the exact product rounded half away from zero.
#include "checked/checked.hpp"
#include "float48/f48_kernels.hpp"

namespace numcon {

namespace detail {

uint64_t f48_image_mul(uint64_t a, uint64_t b, Where where) {
    return f48_checked(f48_mul_images(a, b), where);
}

} // namespace detail

namespace detail {

uint64_t f48_try_image_mul(uint64_t a, uint64_t b) {
    return f48_packed(f48_mul_images(a, b));
}

} // namespace detail

} // namespace numcon
