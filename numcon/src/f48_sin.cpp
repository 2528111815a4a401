#include "f48_elementary.hpp"
#include "f48_kernels.hpp"

namespace numcon {

Float48 f48_sin(Float48 x, Where where) {
    // Below 2^-21 sin x rounds to x; the bytes go back untouched, so a zero
    // keeps whatever other bits it carried.
    if (elem_exponent(x) < 108) return x;

    // The reduction divides by the stored two_pi, so for large arguments the
    // result drifts from the true sine; the printed values depend on exactly
    // this drift.
    if (elem_at_least(elem_abs(x), two_pi))
        x = detail::f48_mul_inline(f48_frac_part(detail::f48_div_inline(x, two_pi, where), where),
                                   two_pi, where);
    if (elem_negative(x)) x = detail::f48_add_inline(x, two_pi, where);

    const bool negate = elem_at_least(x, pi);
    if (negate) x = detail::f48_sub_inline(x, pi, where);
    if (elem_at_least(x, half_pi)) x = detail::f48_sub_inline(pi, x, where);

    if (elem_exponent(x) >= 108)
        x = detail::f48_mul_inline(
            f48_poly(detail::f48_mul_inline(x, x, where), sin_coeff, sin_coeff_count, where), x,
            where);

    // A zero result must stay the canonical zero, not become a negative zero.
    if (negate && elem_exponent(x) != 0) x = elem_flip_sign(x);
    return x;
}

} // namespace numcon
