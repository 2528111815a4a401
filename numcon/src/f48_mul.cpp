// Float48 multiplication: the exact 80-bit product of the significands, cut to
// its top 48 bits and rounded on the 8 guard bits. The cut never changes the
// rounding, so the result is the exact product rounded half away from zero.
#include "f48_kernels.hpp"

namespace numcon::detail {

uint64_t f48_image_mul(uint64_t a, uint64_t b, Where where) {
    return f48_mul_images(a, b, where);
}

} // namespace numcon::detail
