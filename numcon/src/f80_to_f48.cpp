// Narrowing keeps the top 40 significand bits and rounds on bit 23 alone, half
// away from zero; the lower bits are never looked at.
#include <bit>

#include "f48_bits.hpp"

namespace numcon {

using namespace detail;

namespace {

constexpr int32_t f80_bias_shift = 16383 - 129; // Float80 bias less Float48 bias
constexpr uint64_t f80_integer_bit = uint64_t{1} << 63;

// Values whose exponent lies outside the Float48 range, and the unnormal
// encodings (integer bit clear with a nonzero exponent), which no Float80
// operation produces: these are normalised first so that their value counts.
[[gnu::cold, gnu::noinline]] uint64_t f80_to_f48_slow(uint64_t m, uint32_t biased, uint64_t sign,
                                                      Where where) {
    if (biased == 0x7FFF) f48_raise(205, where); // infinities and not-a-numbers
    if (biased == 0 || m == 0) return 0;
    int32_t e = static_cast<int32_t>(biased) - f80_bias_shift;
    if (!(m & f80_integer_bit)) {
        int lz = std::countl_zero(m);
        m <<= lz;
        e -= lz;
    }
    if (e <= 0) return 0;
    if (e >= 256) f48_raise(205, where);
    uint64_t r = (m >> 24) + ((m >> 23) & 1);
    if (r >> 40) {
        r >>= 1;
        if (++e == 256) f48_raise(205, where);
    }
    return f48_pack(sign, static_cast<uint32_t>(e), r);
}

inline uint64_t f80_to_f48_image(Float80 v, Where where) {
    uint64_t m = v.significand;
    uint32_t biased = v.sign_exponent & 0x7FFFu;
    uint64_t sign = v.sign_exponent >> 15;
    int32_t e = static_cast<int32_t>(biased) - f80_bias_shift;
    if ((static_cast<uint32_t>(e - 1) >= 255) | !(m & f80_integer_bit)) [[unlikely]]
        return f80_to_f48_slow(m, biased, sign, where);

    uint64_t r = (m >> 24) + ((m >> 23) & 1);
    uint64_t carry = r >> 40;
    r >>= carry;
    e += static_cast<int32_t>(carry);
    if (e == 256) [[unlikely]]
        f48_raise(205, where);
    return f48_pack(sign, static_cast<uint32_t>(e), r);
}

} // namespace

Float48 f80_to_f48(Float80 v, Where where) { return f48_from_image(f80_to_f48_image(v, where)); }

} // namespace numcon
