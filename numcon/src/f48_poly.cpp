#include "f48_elementary.hpp"

namespace numcon {

Float48 f48_poly(Float48 t, const Float48* coeff, int count, Where where) {
    Float48 acc = f48_mul(coeff[0], t, where);
    for (int k = 1; k < count; ++k)
        acc = f48_mul(f48_add(acc, coeff[k], where), t, where);
    return f48_add(acc, one, where);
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
    return f48_sub(x, f48_int_part(x), where);
}

} // namespace numcon
