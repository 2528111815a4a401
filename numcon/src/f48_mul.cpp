// Float48 multiplication: the exact 80-bit product of the significands, cut to
// its top 48 bits and rounded on the 8 guard bits. The cut never changes the
// rounding, so the result is the exact product rounded half away from zero.
#include "f48_kernels.hpp"

namespace numcon {

Float48 f48_mul(Float48 a, Float48 b, Where where) {
    using namespace detail;
    return f48_from_image(f48_mul_images(f48_image(a), f48_image(b), where));
}

} // namespace numcon
