// Every 32-bit integer fits in the 40-bit significand, so the conversion is
// exact.
#include <bit>

#include "f48_bits.hpp"

namespace numcon {

using namespace detail;

Float48 f48_from_int(int32_t n) {
    uint64_t sign = static_cast<uint32_t>(n) >> 31;
    uint32_t m = static_cast<uint32_t>(n);
    if (sign) m = 0u - m; // |n|, 2^31 included
    int k = std::bit_width(m);
    uint64_t significand = static_cast<uint64_t>(m) << (40 - k);
    uint64_t image = f48_pack(sign, static_cast<uint32_t>(128 + k), significand);
    return f48_from_image(n == 0 ? 0 : image);
}

} // namespace numcon
