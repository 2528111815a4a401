// Float80 in software: the x87's arithmetic with precision control 64 bits,
// round to nearest even and every exception masked, bit for bit, the NaNs it
// delivers and the flags it raises included (the denormal-operand flag has no
// counterpart). Modelled on Berkeley SoftFloat: one operation to a file,
// 128-bit integer intermediates, a fast path for two normal operands and the
// rest (zeros, denormals, infinities, NaNs, unsupported encodings) out of line.
//
// The operations live in f80_soft so that a build for an x87 host can link
// them beside the hardware backend and compare the two.
#pragma once

#include <cstdint>

#include "float80/f80_backend.hpp"
#include "float80/f80_layout.hpp"

namespace numcon::f80_soft {

using detail::F80Result;
__extension__ typedef unsigned __int128 u128;

F80Result add(Float80 a, Float80 b);
F80Result sub(Float80 a, Float80 b);
F80Result mul(Float80 a, Float80 b);
F80Result div(Float80 a, Float80 b);
F80Result round_int(Float80 a);

// Both exponent fields 1..7FFE and both integer bits set.
inline bool both_normal(Float80 a, Float80 b) {
    uint32_t ea = detail::f80_exp(a), eb = detail::f80_exp(b);
    return ea - 1 < 0x7FFEu && eb - 1 < 0x7FFEu &&
           (a.significand & b.significand & detail::f80_int_bit) != 0;
}

// A finite nonzero operand with its significand normalized (bit 63 set) and
// an exponent that may lie below 1 for a denormal.
struct Unpacked {
    int32_t exp;
    uint64_t sig;
};

// Only for finite nonzero values of a supported encoding.
Unpacked unpack_finite(Float80 v);

// The result of an operation with an operand that is a NaN or an unsupported
// encoding: "real indefinite" for the latter, else the NaN the x87 picks,
// quieted; always invalid. Used with b = a for a single operand.
F80Result propagate_nan(Float80 a, Float80 b);

F80Result round_pack_cold(bool sign, int32_t exp, uint64_t sig, uint64_t extra);

// Rounds sig.extra (sig normalized, extra the 64 bits below it with any lower
// bits jammed into its lowest bit) to 64 bits, nearest even, and packs it with
// the biased exponent exp. Results that underflow or overflow take the cold
// path.
inline F80Result round_pack(bool sign, int32_t exp, uint64_t sig, uint64_t extra) {
    if (static_cast<uint32_t>(exp - 1) < 0x7FFDu) [[likely]] {
        uint64_t increment = (extra >> 63) & ((extra << 1) != 0 ? 1 : sig);
        sig += increment;
        if (sig == 0) [[unlikely]] {
            sig = detail::f80_int_bit;
            ++exp;
        }
        uint8_t flags = 0;
        if (extra != 0) flags = detail::f80_flag_inexact;
        return {detail::f80_pack(sign, static_cast<uint32_t>(exp), sig), flags};
    }
    return round_pack_cold(sign, exp, sig, extra);
}

} // namespace numcon::f80_soft
