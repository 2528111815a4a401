// SPDX-License-Identifier: MIT
// The bit layout of Float48, named once for every operation.
//
// The six bytes are read into the low 48 bits of a uint64_t (little-endian),
// which puts the exponent byte in bits 7-0, the 39-bit fraction in bits 46-8
// and the sign in bit 47. The operations work on that image and on the 40-bit
// significand M = 2^39 + fraction.
#pragma once

#include <cstdint>
#include <cstring>

#include <numcon/fault.hpp>
#include <numcon/float80.hpp>

namespace numcon::detail {

// The layout's own constants (f48_exponent_bias, f48_fraction_bits,
// f48_fraction_shift, f48_sign_shift, f48_sign_bit, f48_fraction_field,
// f48_image_mask) are in <numcon/float48.hpp>, with f48_image and
// f48_from_image, the way in and out.
constexpr uint64_t f48_hidden_bit = uint64_t{1} << f48_fraction_bits;
constexpr uint64_t f48_fraction_mask = f48_hidden_bit - 1;
constexpr int f48_significand_bits = f48_fraction_bits + 1; // M, 40 bits
// An operand aligned this many places down, or more, lies wholly below the
// rounding bit of the window: a sum gives the other operand unchanged.
constexpr int f48_lost_shift = f48_significand_bits + 1; // 41
// The exponent byte e of a value M * 2^(e - f48_integer_exponent): at 168 the
// significand is the value itself, and each byte below halves it.
constexpr int f48_integer_exponent = f48_exponent_bias + f48_fraction_bits;
// The significand is computed with 8 guard bits below it, in a 48-bit window.
constexpr int f48_guard_bits = 8;
constexpr uint64_t f48_round_half = uint64_t{1} << (f48_guard_bits - 1);
constexpr uint64_t f48_window_top = uint64_t{1} << 47;

constexpr uint32_t f48_exponent_of(uint64_t image) {
    return static_cast<uint32_t>(image & f48_exponent_field);
}
constexpr uint64_t f48_sign_of(uint64_t image) {
    return image >> f48_sign_shift;
}
constexpr uint64_t f48_significand_of(uint64_t image) {
    // The hidden bit over the sign, the exponent byte shifted out: a bit set
    // and a shift, no 64-bit constant.
    return (image | f48_sign_bit) >> f48_fraction_shift;
}
// M * 2^8, the significand with its 8 guard bits clear: the fraction stays
// where it is and the sign bit becomes the leading 1.
constexpr uint64_t f48_window_of(uint64_t image) {
    // The sign bit set, the exponent byte cleared: a bit set and an 8-bit
    // mask, no 64-bit constant.
    return (image | f48_window_top) & ~f48_exponent_field;
}

// `exponent` must be 1..255, `significand` in [2^39, 2^40), `sign` 0 or 1.
constexpr uint64_t f48_pack(uint64_t sign, uint32_t exponent, uint64_t significand) {
    return (sign << f48_sign_shift) | ((significand & f48_fraction_mask) << f48_fraction_shift) |
           exponent;
}

// The images of 1 and 10, for the steps that scale by them.
constexpr uint64_t f48_one_image = f48_pack(0, f48_exponent_bias, f48_hidden_bit);
constexpr uint64_t f48_ten_image =
    f48_pack(0, f48_exponent_bias + 3, uint64_t{10} << (f48_significand_bits - 4));
static_assert(f48_one_image == 0x000000000081 && f48_ten_image == 0x200000000084);

// What every Float48 kernel returns: the image of the result and the fault,
// in two registers. `image` is 0 (the canonical zero) whenever `fault` is not
// Fault::none.
struct F48Bits {
    uint64_t image;
    Fault fault;
};

constexpr F48Bits f48_exact(uint64_t image) {
    return {image, Fault::none};
}

} // namespace numcon::detail
