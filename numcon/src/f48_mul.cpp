// Float48 multiplication: the exact 80-bit product of the significands, cut to
// its top 48 bits and rounded on the 8 guard bits. The cut never changes the
// rounding, so the result is the exact product rounded half away from zero.
#include "f48_bits.hpp"

namespace numcon {

using namespace detail;

namespace {

// Images in and out, so that the result is assembled in a register once.
inline uint64_t f48_mul_images(uint64_t ia, uint64_t ib, Where where) {
    uint32_t ea = f48_exponent_of(ia);
    uint32_t eb = f48_exponent_of(ib);
    if ((ea == 0) | (eb == 0)) return 0;

    unsigned __int128 p =
        static_cast<unsigned __int128>(f48_significand_of(ia)) * f48_significand_of(ib);
    uint64_t s = static_cast<uint64_t>(p >> 32); // in [2^46, 2^48)
    uint64_t low = 1 - (s >> 47);                // 1 when the product is below 2
    s <<= low;
    int32_t e = static_cast<int32_t>(ea + eb) - 128 - static_cast<int32_t>(low);

    uint64_t r = (s + f48_round_half) >> f48_guard_bits;
    uint64_t carry = r >> 40;
    r >>= carry;
    e += static_cast<int32_t>(carry);

    // The range is judged after rounding: a product that rounds up to 2^-128
    // is kept.
    if (static_cast<uint32_t>(e - 1) >= 255) [[unlikely]] {
        if (e <= 0) return 0;
        f48_raise(205, where);
    }
    return f48_pack(f48_sign_of(ia) ^ f48_sign_of(ib), static_cast<uint32_t>(e), r);
}

} // namespace

Float48 f48_mul(Float48 a, Float48 b, Where where) {
    return f48_from_image(f48_mul_images(f48_image(a), f48_image(b), where));
}

} // namespace numcon
