// Float48 addition and subtraction.
//
// The smaller operand is shifted into a 48-bit window (40 significand bits and
// 8 guard bits) and whatever falls below the window is lost: there is no sticky
// bit, so a difference of operands of different signs may come out one unit
// away from the correctly rounded one. The programs' printed digits depend on
// exactly this behaviour.
#include <bit>

#include "f48_bits.hpp"

namespace numcon {

namespace {

using namespace detail;

// Works on images and returns one (0 is the canonical zero). `b` carries the sign it is added with (already inverted for a subtraction).
inline uint64_t f48_add_images(uint64_t a, uint64_t b, Where where) {
    uint32_t ea = f48_exponent_of(a);
    uint32_t eb = f48_exponent_of(b);
    // A zero operand leaves the other one as it is, bytes and all.
    if (eb == 0) return a;
    if (ea == 0) return b;

    // X has the smaller exponent; on a tie X is the first operand.
    // Masks rather than a branch: the order of random operands is unpredictable.
    uint64_t swap = uint64_t{0} - (eb < ea);
    uint64_t x = a ^ ((a ^ b) & swap);
    uint64_t y = b ^ ((a ^ b) & swap);
    uint32_t ex = f48_exponent_of(x);
    uint32_t ey = f48_exponent_of(y);
    uint32_t d = ey - ex;
    if (d >= 41) return y;

    uint64_t wy = f48_significand_of(y) << f48_guard_bits;
    uint64_t wx = (f48_significand_of(x) << f48_guard_bits) >> d;
    uint64_t sx = f48_sign_of(x);
    uint64_t sy = f48_sign_of(y);

    // One signed sum serves both cases: WY + WX for equal signs, WY - WX
    // otherwise. Its magnitude is below 2^49, its sign picks the result's.
    uint64_t differ = uint64_t{0} - (sx ^ sy);
    int64_t t = static_cast<int64_t>(wy + ((wx ^ differ) - differ));
    uint64_t negative = static_cast<uint64_t>(t >> 63);
    uint64_t s = (static_cast<uint64_t>(t) ^ negative) - negative;
    uint64_t sign = negative ? sx : sy;

    // Bring the leading 1 to bit 47: one place right after a carry out of an
    // equal-sign sum (the bit shifted out is lost), any number of places left
    // after a cancellation (zeros enter at the bottom). `s | 1` only keeps the
    // count defined for s = 0, which is caught below.
    int lz = std::countl_zero(s | 1);
    int32_t e = static_cast<int32_t>(ey) + 16 - lz;
    s = (s << lz) >> 16;

    uint64_t r = (s + f48_round_half) >> f48_guard_bits;
    uint64_t carry = r >> 40;
    r >>= carry;
    int32_t e_rounded = e + static_cast<int32_t>(carry);

    // The underflow test looks at the exponent before rounding; an overflow
    // can only come from an equal-sign sum.
    if ((s == 0) | (e <= 0) | (e_rounded >= 256)) [[unlikely]] {
        if (e_rounded >= 256 && s != 0) f48_raise(205, where);
        return 0;
    }
    return f48_pack(sign, static_cast<uint32_t>(e_rounded), r);
}

} // namespace

Float48 f48_add(Float48 a, Float48 b, Where where) {
    return f48_from_image(f48_add_images(f48_image(a), f48_image(b), where));
}

Float48 f48_sub(Float48 a, Float48 b, Where where) {
    return f48_from_image(f48_add_images(f48_image(a), f48_image(b) ^ f48_sign_bit, where));
}

} // namespace numcon
