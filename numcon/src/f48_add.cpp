// Float48 addition and subtraction. The programs' printed digits depend on the
// alignment that drops bits without a sticky bit; see f48_add_images.
#include "f48_kernels.hpp"

namespace numcon {

using namespace detail;

Float48 f48_add(Float48 a, Float48 b, Where where) {
    return f48_from_image(f48_add_images(f48_image(a), f48_image(b), where));
}

Float48 f48_sub(Float48 a, Float48 b, Where where) {
    return f48_from_image(f48_add_images(f48_image(a), f48_image(b) ^ f48_sign_bit, where));
}

} // namespace numcon
