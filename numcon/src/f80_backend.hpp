// What each Float80 backend (hardware x87 or software) provides: the four
// operations rounded to 64 bits, nearest even, with every exception masked,
// reporting the IEEE exception flags they raised. The public f80_* operations
// turn the flags into run-time errors; the Float80 text form uses these
// directly because it must never fail.
#pragma once

#include <cstdint>

#include <numcon/real.hpp>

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

} // namespace numcon::detail
