// Float48 division: the quotient of the significands rounded on the exact
// remainder; see f48_div_images.
#include "f48_kernels.hpp"

namespace numcon::detail {

uint64_t f48_image_div(uint64_t a, uint64_t b, Where where) {
    return f48_div_images(a, b, where);
}

} // namespace numcon::detail
