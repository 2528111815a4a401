// SPDX-License-Identifier: MIT
// Narrowing keeps the top 40 significand bits and rounds on bit 23 alone, half
// away from zero; the lower bits are never looked at.
#include <bit>

#include "checked/checked.hpp"
#include "float48/f48_kernels.hpp"

namespace numcon {

namespace detail {

namespace {

constexpr int32_t f80_bias_shift = f80_exponent_bias - f48_exponent_bias;

// Values whose exponent lies outside the Float48 range, and the unnormal
// encodings (integer bit clear with a nonzero exponent), which no Float80
// operation produces: these are normalised first so that their value counts.
// Below the range is judged before rounding: a value that would round up to
// the smallest Float48 is 0 all the same.
[[gnu::cold, gnu::noinline]] F48Bits f80_to_f48_slow(uint64_t m, uint32_t biased, uint64_t sign) {
    if (biased == f80_exponent_field) return {0, Fault::overflow}; // infinities and not-a-numbers
    if (biased == 0 || m == 0) return f48_exact(0);
    int32_t e = static_cast<int32_t>(biased) - f80_bias_shift;
    if (!(m & f80_integer_bit)) {
        int lz = std::countl_zero(m);
        m <<= lz;
        e -= lz;
    }
    if (e <= 0) return f48_exact(0);
    if (e >= 256) return {0, Fault::overflow};
    return f48_round_pack(sign, e, m >> 1);
}

} // namespace

// The significand moves one place right, so that its top 40 bits are bits
// 62-23 as f48_round_pack takes them and bit 23, the one that rounds, is its
// bit 22.
F48Bits f80_to_f48_image(Float80 v) {
    uint64_t m = v.significand;
    uint32_t biased = v.sign_exponent & f80_exponent_field;
    uint64_t sign = static_cast<uint64_t>(v.sign_exponent >> 15) << f48_sign_shift;
    int32_t e = static_cast<int32_t>(biased) - f80_bias_shift;
    if ((static_cast<uint32_t>(e - 1) >= 255) | !(m & f80_integer_bit)) [[unlikely]]
        return f80_to_f48_slow(m, biased, sign);
    return f48_round_pack(sign, e, m >> 1);
}

} // namespace detail

// The same steps with the rounded significand put straight into the Float80:
// its window bits 47-8 become bits 63-24 there, the leading 1 the integer
// bit. The
// rare cases (outside the range before or after rounding, unnormals) go the
// whole way through the six bytes.
F80Narrowed f80_try_narrow(Float80 v) {
    using namespace detail;
    const uint64_t m = v.significand;
    const uint32_t biased = v.sign_exponent & f80_exponent_field;
    const int32_t e = static_cast<int32_t>(biased) - f80_bias_shift;
    if ((static_cast<uint32_t>(e - 1) < 255) & ((m & f80_integer_bit) != 0)) [[likely]] {
        const F48Rounding r = f48_round(e, m >> 16);
        if (f48_in_range(r.biased)) [[likely]] {
            const uint64_t significand =
                ((r.rounded << 16) | f80_integer_bit) & 0xFFFFFFFFFF000000ULL; // as f48_to_f80
            const uint32_t sign = v.sign_exponent & f80_sign_bit;
            return {Float80{significand, static_cast<uint16_t>(sign | (r.biased + f80_bias_shift))},
                    Fault::none};
        }
    }
    const F48Bits narrowed = f80_to_f48_image(v);
    return {f48_to_f80(f48_from_image(narrowed.image)), narrowed.fault};
}

namespace detail {

uint64_t f48_image_from_f80(Float80 v, Where where) {
    return f48_checked(f80_to_f48_image(v), where);
}

} // namespace detail

namespace detail {

uint64_t f48_try_image_from_f80(Float80 v) {
    return f48_packed(f80_to_f48_image(v));
}

} // namespace detail

} // namespace numcon
