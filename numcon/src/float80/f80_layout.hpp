// SPDX-License-Identifier: MIT
// The bit layout of Float80, named once for both backends and the operations
// built on them: the x87 memory image, a 64-bit significand with an explicit
// integer bit (bit 63) and a 16-bit word holding the sign (bit 15) and the
// exponent biased by 16383 (bits 14-0).
#pragma once

#include <cstdint>

#include <numcon/float80.hpp>

namespace numcon::detail {

// f80_exponent_bias, f80_exponent_field, f80_sign_bit and f80_integer_bit are
// in <numcon/float80.hpp>.
constexpr uint64_t f80_quiet_bit = f80_integer_bit >> 1;

// The x87's default result of an invalid operation, "real indefinite".
constexpr Float80 f80_indefinite{0xC000000000000000ULL, 0xFFFF};

inline uint16_t f80_exp(Float80 v) {
    return v.sign_exponent & f80_exponent_field;
}
inline bool f80_sign(Float80 v) {
    return (v.sign_exponent & f80_sign_bit) != 0;
}

inline Float80 f80_pack(bool sign, uint32_t exp, uint64_t sig) {
    return Float80{sig, static_cast<uint16_t>((sign ? f80_sign_bit : 0) | exp)};
}

// Exponent all ones with anything but the bare integer bit: a NaN, or one of
// the pseudo-NaN/pseudo-infinity encodings the x87 rejects as invalid.
inline bool f80_is_nan_like(Float80 v) {
    return f80_exp(v) == f80_exponent_field && v.significand != f80_integer_bit;
}

// Encodings the x87 (387 and later) refuses as operands: an unnormal (exponent
// 1..7FFE with the integer bit clear, pseudo-zeros included), and exponent all
// ones with the integer bit clear (pseudo-infinity, pseudo-NaN).
inline bool f80_is_unsupported(Float80 v) {
    return f80_exp(v) != 0 && (v.significand & f80_integer_bit) == 0;
}

} // namespace numcon::detail
