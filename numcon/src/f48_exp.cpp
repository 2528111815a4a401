#include <numcon/console.hpp>

#include "f48_elementary.hpp"
#include "f48_kernels.hpp"

namespace numcon {

namespace {

// floor(2q + 1/2) for 0 <= q < 128 read off the image of q: 2q is the
// significand M times 2^(e - 167), so the rounding is a shift with a half
// added below the cut.
int32_t nearest_to_twice(Float48 q) {
    const unsigned e = elem_exponent(q);
    if (e == 0) return 0;
    const unsigned shift = 167 - e; // at least 32 since e <= 135
    if (shift > 41) return 0;       // 2q < 1/2
    const uint64_t m = detail::f48_significand_of(detail::f48_image(q));
    return static_cast<int32_t>((m + (uint64_t{1} << (shift - 1))) >> shift);
}

} // namespace

// exp x = 2^(x / ln 2), split as 2^k * sqrt2^(n mod 2) * 2^r with n = 2k or
// 2k + 1 the nearest integer to 2x / ln 2, so that |r| <= 1/4. A negative
// argument is the reciprocal of the positive one, which is why a large
// negative argument overflows instead of giving zero.
Float48 f48_exp(Float48 x, Where where) {
    const bool negative = elem_negative(x);
    const Float48 q = detail::f48_div_inline(elem_abs(x), ln2, where);
    if (elem_exponent(q) >= 136) run_error(205, where); // q >= 128

    const int32_t n = nearest_to_twice(q);
    Float48 h = f48_from_int(n);
    if (elem_exponent(h) != 0) --h.bytes[0]; // n / 2, exactly
    const Float48 r = detail::f48_sub_inline(q, h, where);

    Float48 p = f48_poly(r, exp_coeff, exp_coeff_count, where);
    if (n % 2 != 0) p = detail::f48_mul_inline(p, sqrt2, where);

    const unsigned k = static_cast<unsigned>(n / 2);
    if (elem_exponent(p) + k > 255) run_error(205, where);
    p.bytes[0] = static_cast<uint8_t>(elem_exponent(p) + k); // p * 2^k, exactly

    if (negative) p = detail::f48_div_inline(one, p, where);
    return p;
}

} // namespace numcon
