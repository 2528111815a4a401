// SPDX-License-Identifier: MIT
#include <bit>

#include "checked/checked.hpp"
#include "float48/f48_elementary.hpp"
#include "float48/f48_kernels.hpp"

namespace numcon {

namespace detail {

namespace {

// floor(2q + 1/2) for 0 <= q < 128 read off the image of q: 2q is the
// significand M times 2^(e - 167), so the rounding is a shift with a half
// added below the cut.
int32_t nearest_to_twice(uint64_t q) {
    const unsigned e = f48_exponent_of(q);
    if (e == 0) return 0;
    const unsigned shift = f48_integer_exponent - 1 - e; // at least 32 since e <= 135
    if (shift > 41) return 0;       // 2q < 1/2
    const uint64_t m = f48_significand_of(q);
    return static_cast<int32_t>((m + (uint64_t{1} << (shift - 1))) >> shift);
}

// The image of n / 2 for 0 <= n <= 256, exactly: the image of the integer n
// (its bits at the top of the significand) with the exponent byte one lower.
// Worked out here rather than by the general conversion from int, a call for
// the sign and the full 32-bit range that n never needs.
uint64_t half_of_count(int32_t n) {
    const auto m = static_cast<uint32_t>(n);
    const int k = std::bit_width(m | 1); // `| 1` keeps the count defined for n = 0
    const uint64_t image = f48_pack(0, static_cast<uint32_t>(f48_exponent_bias - 2 + k),
                                    uint64_t{m} << (f48_significand_bits - k));
    return n == 0 ? 0 : image;
}

} // namespace

// exp x = 2^(x / ln 2), split as 2^k * sqrt2^(n mod 2) * 2^r with n = 2k or
// 2k + 1 the nearest integer to 2x / ln 2, so that |r| <= 1/4. A negative
// argument is the reciprocal of the positive one, which is why a large
// negative argument overflows instead of giving zero.
F48Bits f48_exp_image(uint64_t x) {
    const bool negative = elem_negative(x);
    // Only the quotient and the scaling below fail: the other steps work on
    // q < 128, on |r| <= 1/4 and on p near 2^k. The quotient of the largest
    // arguments overflows itself.
    const F48Bits quotient = f48_div_images(elem_abs(x), ln2);
    const uint64_t q = quotient.image;
    if (quotient.fault != Fault::none || f48_exponent_of(q) >= f48_exponent_bias + 7) // q >= 128
        return {0, Fault::overflow};

    const int32_t n = nearest_to_twice(q);
    const uint64_t h = half_of_count(n);
    // r = q - n/2 of two nonnegative images: the difference of the larger
    // less the smaller, the same windows subtracted in the same order as in
    // the general sum, with the sign of the larger (equal ones, and n = 0,
    // take the general sum).
    const uint64_t r =
        elem_at_least(q, h) ? elem_reduction_sub(q, h) : elem_flip_sign(elem_reduction_sub(h, q));

    uint64_t p = f48_poly(r, exp_coeff, exp_coeff_count);
    // p = 2^r, near 1, is nonzero.
    if (n % 2 != 0) p = f48_mul_images<false>(p, sqrt2).image;

    const unsigned k = static_cast<unsigned>(n / 2);
    if (f48_exponent_of(p) + k > 255) return {0, Fault::overflow};
    p += k; // p * 2^k, exactly

    if (negative) p = f48_div_images(f48_one_image, p).image;
    return f48_exact(p);
}

} // namespace detail

namespace detail {

uint64_t f48_image_exp(uint64_t x, Where where) {
    return f48_checked(f48_exp_image(x), where);
}

} // namespace detail

namespace detail {

uint64_t f48_try_image_exp(uint64_t x) {
    return f48_packed(f48_exp_image(x));
}

} // namespace detail

} // namespace numcon
