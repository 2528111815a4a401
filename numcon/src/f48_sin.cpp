#include "f48_elementary.hpp"

namespace numcon {

Float48 f48_sin(Float48 x, Where where) {
    // Below 2^-21 sin x rounds to x; the bytes go back untouched, so a zero
    // keeps whatever other bits it carried.
    if (elem_exponent(x) < 108) return x;

    // The reduction divides by the stored two_pi, so for large arguments the
    // result drifts from the true sine; the printed values depend on exactly
    // this drift.
    if (elem_at_least(elem_abs(x), two_pi))
        x = f48_mul(f48_frac_part(f48_div(x, two_pi, where), where), two_pi, where);
    if (elem_negative(x)) x = f48_add(x, two_pi, where);

    const bool negate = elem_at_least(x, pi);
    if (negate) x = f48_sub(x, pi, where);
    if (elem_at_least(x, half_pi)) x = f48_sub(pi, x, where);

    if (elem_exponent(x) >= 108)
        x = f48_mul(f48_poly(f48_mul(x, x, where), sin_coeff, sin_coeff_count, where), x, where);

    // A zero result must stay the canonical zero, not become a negative zero.
    if (negate && elem_exponent(x) != 0) x = elem_flip_sign(x);
    return x;
}

} // namespace numcon
