// SPDX-License-Identifier: MIT
// Float48 addition and subtraction. The programs' printed digits depend on the
// alignment that drops bits without a sticky bit; see f48_add_images.
#include "checked/checked.hpp"
#include "float48/f48_kernels.hpp"

namespace numcon::detail {

uint64_t f48_image_add(uint64_t a, uint64_t b, Where where) {
    return f48_checked(f48_add_images(a, b), where);
}

uint64_t f48_image_sub(uint64_t a, uint64_t b, Where where) {
    return f48_checked(f48_add_images(a, b ^ f48_sign_bit), where);
}

uint64_t f48_try_image_add(uint64_t a, uint64_t b) {
    return f48_packed(f48_add_images(a, b));
}

uint64_t f48_try_image_sub(uint64_t a, uint64_t b) {
    return f48_packed(f48_add_images(a, b ^ f48_sign_bit));
}

} // namespace numcon::detail
