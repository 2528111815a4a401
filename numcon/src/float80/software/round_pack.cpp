// SPDX-License-Identifier: MIT
// Results outside the normal range. The x87 with underflow masked delivers the
// denormal rounded once, at its own precision, and raises underflow only when
// that result is inexact and tiny after rounding (below 2^-16382 when rounded
// to 64 bits with an unbounded exponent). Overflow in round to nearest gives
// the infinity, with overflow and inexact.
#include "float80/software/soft80.hpp"

namespace numcon::f80_soft {

using namespace detail;

F80Result round_pack_cold(bool sign, int32_t exp, uint64_t sig, uint64_t extra) {
    if (exp <= 0) {
        // Only a significand of all ones that rounds up can leave exponent 0
        // for 1 before the shift.
        bool tiny = exp < 0 || sig != ~0ULL || extra < f80_integer_bit;
        uint32_t shift = static_cast<uint32_t>(1 - exp);
        if (shift < 64) {
            extra = (sig << (64 - shift)) | (extra >> shift) | ((extra << (64 - shift)) != 0);
            sig >>= shift;
        } else if (shift == 64) {
            extra = sig | (extra != 0);
            sig = 0;
        } else if (shift < 128) {
            extra = (sig >> (shift - 64)) | (((sig << (128 - shift)) | extra) != 0);
            sig = 0;
        } else {
            extra = (sig | extra) != 0;
            sig = 0;
        }
        uint8_t flags = 0;
        if (extra != 0) {
            flags = f80_flag_inexact;
            if (tiny) flags |= f80_flag_underflow;
        }
        sig += round_increment(sig, extra);
        // A denormal that rounds up to 2^-16382 comes out normal.
        return {f80_pack(sign, static_cast<uint32_t>(sig >> 63), sig), flags};
    }
    if (exp == 0x7FFE) {
        uint64_t rounded = sig + round_increment(sig, extra);
        if (rounded != 0) {
            uint8_t flags = 0;
            if (extra != 0) flags = f80_flag_inexact;
            return {f80_pack(sign, 0x7FFE, rounded), flags};
        }
    }
    uint8_t flags = f80_flag_overflow;
    flags |= f80_flag_inexact;
    return {f80_pack(sign, f80_exponent_field, f80_integer_bit), flags};
}

} // namespace numcon::f80_soft
