#include "float48/f48_elementary.hpp"
#include "float48/f48_kernels.hpp"

namespace numcon::detail {

// The accumulator stays an image in a register from step to step. The
// polynomials are evaluated on |t| <= 2.5 with coefficients below 1, so no
// step can leave the range: the steps' faults are none and are not looked at.
// Every coefficient, and one, has an exponent byte above 41, so the sums need
// no test for a zero accumulator (a zero t makes one).
constexpr bool exponents_at_least_41(const uint64_t* images, int count) {
    for (int k = 0; k < count; ++k)
        if (f48_exponent_of(images[k]) < 41) return false;
    return true;
}
static_assert(exponents_at_least_41(sin_coeff, sin_coeff_count) &&
              exponents_at_least_41(exp_coeff, exp_coeff_count) && f48_exponent_of(one) >= 41);

uint64_t f48_poly(uint64_t t, const uint64_t* coeff, int count) {
    uint64_t acc = f48_mul_images(coeff[0], t).image;
    for (int k = 1; k < count; ++k)
        acc = f48_mul_images(f48_add_images<false>(acc, coeff[k]).image, t).image;
    return f48_add_images<false>(acc, one).image;
}

uint64_t f48_int_part_image(uint64_t x) {
    const unsigned e = f48_exponent_of(x);
    if (e >= 168) return x;
    if (e <= 128) return 0;
    // The value has e - 129 integer bits after the hidden one; the remaining
    // 168 - e of the 39 fraction bits, at most all of them, are cleared. The
    // sign stays.
    const uint64_t fractional = ((uint64_t{1} << (168 - e)) - 1) << f48_fraction_shift;
    return x & ~fractional;
}

} // namespace numcon::detail

namespace numcon {

Float48 f48_int_part(Float48 x) {
    return detail::f48_from_image(detail::f48_int_part_image(detail::f48_image(x)));
}

Float48 f48_frac_part(Float48 x) {
    const uint64_t ix = detail::f48_image(x);
    return detail::f48_from_image(
        detail::f48_add_images(ix, detail::f48_int_part_image(ix) ^ detail::f48_sign_bit).image);
}

} // namespace numcon
