// Float48 division: the quotient of the significands rounded on the exact
// remainder; see f48_div_images.
#include "f48_kernels.hpp"

namespace numcon {

Float48 f48_div(Float48 a, Float48 b, Where where) {
    using namespace detail;
    return f48_from_image(f48_div_images(f48_image(a), f48_image(b), where));
}

} // namespace numcon
