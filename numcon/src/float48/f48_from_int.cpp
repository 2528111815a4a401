// SPDX-License-Identifier: MIT
// Every 32-bit integer fits in the 40-bit significand, so the conversion is
// exact.
#include <bit>

#include "float48/f48_bits.hpp"

namespace numcon::detail {

uint64_t f48_image_from_int(int32_t n) {
    // |n| without a branch on the sign (2^31 included). `m | 1` keeps the
    // count defined for n = 0, whose image is then masked to the zero.
    uint32_t negative = static_cast<uint32_t>(n) >> 31;
    uint32_t m = (static_cast<uint32_t>(n) ^ (0u - negative)) + negative;
    int k = std::bit_width(m | 1);
    // A k-bit integer lies in [2^(k - 1), 2^k).
    uint64_t significand = static_cast<uint64_t>(m) << (f48_significand_bits - k);
    uint64_t image =
        f48_pack(negative, static_cast<uint32_t>(f48_exponent_bias - 1 + k), significand);
    return image & (uint64_t{0} - (n != 0));
}

} // namespace numcon::detail
