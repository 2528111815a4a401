#include "f48_elementary.hpp"
#include "f48_kernels.hpp"

namespace numcon {

// The accumulator stays an image in a register from step to step.
Float48 f48_poly(Float48 t, const Float48* coeff, int count, Where where) {
    using namespace detail;
    const uint64_t it = f48_image(t);
    uint64_t acc = f48_mul_images(f48_image(coeff[0]), it, where);
    for (int k = 1; k < count; ++k)
        acc = f48_mul_images(f48_add_images(acc, f48_image(coeff[k]), where), it, where);
    return f48_from_image(f48_add_images(acc, f48_image(one), where));
}

Float48 f48_int_part(Float48 x) {
    const unsigned e = elem_exponent(x);
    if (e >= 168) return x;
    if (e <= 128) return Float48{};
    // The value has e - 129 integer bits after the hidden one; the remaining
    // 168 - e of the 39 fraction bits, at most all of them, are cleared. The
    // sign stays.
    const uint64_t fractional = ((uint64_t{1} << (168 - e)) - 1) << detail::f48_fraction_shift;
    return detail::f48_from_image(detail::f48_image(x) & ~fractional);
}

Float48 f48_frac_part(Float48 x, Where where) {
    return detail::f48_sub_inline(x, f48_int_part(x), where);
}

} // namespace numcon
