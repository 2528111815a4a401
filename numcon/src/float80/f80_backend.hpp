// SPDX-License-Identifier: MIT
// What each Float80 backend (hardware x87 or software) provides: the four
// operations rounded to 64 bits, nearest even, with every exception masked,
// reporting the IEEE exception flags they raised. The public f80_* operations
// turn the flags into run-time errors; the Float80 text form uses these
// directly because it must never fail.
#pragma once

#include <cstdint>

#include <numcon/float80.hpp>

namespace numcon::detail {

enum F80Flags : uint8_t {
    f80_flag_invalid = 1,
    f80_flag_divzero = 2,
    f80_flag_overflow = 4,
    f80_flag_underflow = 8,
    f80_flag_inexact = 16,
};

struct F80Result {
    Float80 value;
    uint8_t flags;
};

// NaN operands of either kind raise f80_flag_invalid here, quiet ones included.
F80Result f80_masked_add(Float80 a, Float80 b);
F80Result f80_masked_sub(Float80 a, Float80 b);
F80Result f80_masked_mul(Float80 a, Float80 b);
F80Result f80_masked_div(Float80 a, Float80 b);
// Rounds to an integral value, ties to even (the result is still a Float80).
F80Result f80_masked_round_int(Float80 a);

// The same four operations for the public f80_*, which fail only on invalid,
// divide-by-zero and overflow: those three flags are exact, underflow and
// inexact may be missing, the value is the masked operation's. Each backend
// defines them: where the full set of flags is dear (the x87 must clear its
// sticky flags first) they skip that work. The result
// fits in two registers, the flags in what is padding in Float80; F80Result
// does not and comes back through memory.
struct F80ErrorResult {
    uint64_t significand;
    uint16_t sign_exponent;
    uint8_t flags;
};
F80ErrorResult f80_error_add(const Float80& a, const Float80& b);
F80ErrorResult f80_error_sub(const Float80& a, const Float80& b);
F80ErrorResult f80_error_mul(const Float80& a, const Float80& b);
F80ErrorResult f80_error_div(const Float80& a, const Float80& b);

inline F80ErrorResult f80_error_result(F80Result r) {
    return {r.value.significand, r.value.sign_exponent, r.flags};
}
// The value of an error-only result, whatever its flags.
inline Float80 f80_error_value(F80ErrorResult r) {
    return Float80{r.significand, r.sign_exponent};
}

} // namespace numcon::detail
