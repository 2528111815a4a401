// SPDX-License-Identifier: MIT
#include <bit>

#include "float48/f48_elementary.hpp"
#include "float48/f48_kernels.hpp"

namespace numcon::detail {

// The accumulator stays an image in a register from step to step. The
// polynomials are evaluated on |t| <= 2.5 with coefficients below 1, so no
// step can leave the range: the steps' faults are none and are not looked at.
// Every coefficient, and one, has an exponent byte of 41 or more, so the sums
// need no test for a zero accumulator (a zero t makes one): its exponent byte
// 0 puts it f48_lost_shift places or more below.
constexpr bool exponents_at_least_lost_shift(const uint64_t* images, int count) {
    for (int k = 0; k < count; ++k)
        if (f48_exponent_of(images[k]) < f48_lost_shift) return false;
    return true;
}
static_assert(exponents_at_least_lost_shift(sin_coeff, sin_coeff_count) &&
              exponents_at_least_lost_shift(exp_coeff, exp_coeff_count) &&
              f48_exponent_of(f48_one_image) >= f48_lost_shift);

namespace {

// The exponent byte and the window of the sum acc + c of a Horner step, the
// same sum as f48_add_images<false>(acc, c), shorter for what the steps
// almost always are: the accumulator is a power of t below the coefficient,
// so its exponent is the smaller. Then the coefficient is the operand that is
// not shifted, its window is at least 2^47 and the shifted accumulator's below
// it, so the result has the coefficient's sign and a magnitude that is the
// windows' sum or difference in that order, never zero, at most one place
// below the coefficient: the masks that order random operands, the absolute
// value and the test for cancellation are not needed. The callers send any
// other step, ea >= ec, to the general sum.
inline uint64_t horner_sum(uint64_t acc, uint64_t c, uint32_t ea, uint32_t ec) {
    const uint32_t shift = ec - ea;
    if (shift >= f48_lost_shift) return c; // the accumulator is lost below the window
    const uint64_t wa = f48_window_of(acc) >> shift;
    const uint64_t wc = f48_window_of(c);
    const uint64_t s = ((acc ^ c) & f48_sign_bit) ? wc - wa : wc + wa;
    // As in f48_add_images: the leading 1 to bit 47, then the one rounding.
    const int zeros = std::countl_zero(s);
    return f48_round_window(c & f48_sign_bit, static_cast<int64_t>(ec) + 16 - zeros,
                            (s << zeros) >> 16)
        .image;
}

inline uint64_t horner_add(uint64_t acc, uint64_t c) {
    const uint32_t ea = f48_exponent_of(acc);
    const uint32_t ec = f48_exponent_of(c);
    if (ea >= ec) [[unlikely]]
        return f48_add_images<false>(acc, c).image;
    return horner_sum(acc, c, ea, ec);
}

// (acc + c) t for a nonzero t. The sum of the short road is nonzero (its
// exponent is at least that of c less one, and c's at least 41), so the
// product needs no test for a zero operand.
//
// On the short road the sum is not packed into an image for the product to
// take apart again: it goes through the one rounding (f48_round), and its
// rounded window is the product's first operand as f48_mul_images forms it
// from an image. The product is then f48_mul_window, the steps of
// f48_mul_images from there on.
inline uint64_t horner_step(uint64_t acc, uint64_t c, uint64_t t) {
    const uint32_t ea = f48_exponent_of(acc);
    const uint32_t ec = f48_exponent_of(c);
    if (ea >= ec) [[unlikely]]
        return f48_mul_images(f48_add_images<false>(acc, c).image, t).image;
    const uint32_t shift = ec - ea;
    if (shift >= f48_lost_shift) return f48_mul_images<false>(c, t).image; // acc is lost below
    const uint64_t wa = f48_window_of(acc) >> shift;
    const uint64_t wc = f48_window_of(c);
    const uint64_t s = ((acc ^ c) & f48_sign_bit) ? wc - wa : wc + wa;
    const int zeros = std::countl_zero(s);
    const F48Rounding sum = f48_round(static_cast<int64_t>(ec) + 16 - zeros, (s << zeros) >> 16);
    // A carry out of an all-ones significand leaves 2^48, one place up.
    const uint64_t carry = sum.rounded >> 48;
    const uint64_t window = (sum.rounded >> carry) & ~f48_exponent_field;
    return f48_mul_window(c & f48_sign_bit, static_cast<uint32_t>(sum.biased), window, t).image;
}

} // namespace

uint64_t f48_poly(uint64_t t, const uint64_t* coeff, int count) {
    // A zero t makes every product zero and every sum the coefficient, so the
    // value is one; every other t is nonzero in the steps below.
    if (f48_exponent_of(t) == 0) return f48_one_image;
    uint64_t acc = f48_mul_images<false>(coeff[0], t).image;
#pragma GCC unroll 8
    for (int k = 1; k < count; ++k)
        acc = horner_step(acc, coeff[k], t);
    return horner_add(acc, f48_one_image);
}

uint64_t f48_int_part_image(uint64_t x) {
    const unsigned e = f48_exponent_of(x);
    if (e >= f48_integer_exponent) return x;
    if (e < f48_exponent_bias) return 0; // below 1
    // The value has e - 129 integer bits after the hidden one; the remaining
    // 168 - e of the 39 fraction bits, at most all of them, are cleared. The
    // sign stays.
    const uint64_t fractional = ((uint64_t{1} << (f48_integer_exponent - e)) - 1)
                                << f48_fraction_shift;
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
