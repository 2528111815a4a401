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

// `b` carries the sign it is added with (already inverted for a subtraction).
inline Float48 f48_add_images(uint64_t a, uint64_t b, Where where) {
    uint32_t ea = f48_exponent_of(a);
    uint32_t eb = f48_exponent_of(b);
    // A zero operand leaves the other one as it is, bytes and all.
    if (eb == 0) return f48_from_image(a);
    if (ea == 0) return f48_from_image(b);

    // X has the smaller exponent; on a tie X is the first operand.
    bool swap = eb < ea;
    uint64_t x = swap ? b : a;
    uint64_t y = swap ? a : b;
    uint32_t ex = swap ? eb : ea;
    uint32_t ey = swap ? ea : eb;
    uint32_t d = ey - ex;
    if (d >= 41) return f48_from_image(y);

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
        return f48_canonical_zero();
    }
    return f48_from_image(f48_pack(sign, static_cast<uint32_t>(e_rounded), r));
}

} // namespace

Float48 f48_add(Float48 a, Float48 b, Where where) {
    return f48_add_images(f48_image(a), f48_image(b), where);
}

Float48 f48_sub(Float48 a, Float48 b, Where where) {
    return f48_add_images(f48_image(a), f48_image(b) ^ f48_sign_bit, where);
}

} // namespace numcon
