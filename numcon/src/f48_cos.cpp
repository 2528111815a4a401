#include "f48_elementary.hpp"
#include "f48_kernels.hpp"

namespace numcon {

// cos x = sin(pi/2 - x), with pi/2 - x formed as -(x + (-pi/2)): the sign flip
// is exact, and a zero sum stays the canonical zero.
Float48 f48_cos(Float48 x, Where where) {
    Float48 y = detail::f48_add_inline(x, neg_half_pi, where);
    if (elem_exponent(y) != 0) y = elem_flip_sign(y);
    return f48_sin(y, where);
}

} // namespace numcon
