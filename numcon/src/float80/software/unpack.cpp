// SPDX-License-Identifier: MIT
// Operands off the fast path: denormals and NaNs.
#include <bit>

#include "float80/software/soft80.hpp"

namespace numcon::f80_soft {

using namespace detail;

// A pseudo-denormal (exponent field 0, integer bit set) has the value of the
// same significand with exponent 1, like every denormal.
Unpacked unpack_finite(Float80 v) {
    int32_t exp = f80_exp(v);
    uint64_t sig = v.significand;
    if (exp == 0) {
        int shift = std::countl_zero(sig);
        sig <<= shift;
        exp = 1 - shift;
    }
    return {exp, sig};
}

namespace {

F80Result quieted(Float80 v) {
    return {{v.significand | f80_quiet_bit, v.sign_exponent}, f80_flag_invalid};
}

} // namespace

// The x87's choice: a quiet NaN over a signalling one, else the larger
// significand, and of two equal significands the positive one.
F80Result propagate_nan(Float80 a, Float80 b) {
    if (f80_is_unsupported(a) || f80_is_unsupported(b)) return {f80_indefinite, f80_flag_invalid};
    bool a_nan = f80_is_nan_like(a), b_nan = f80_is_nan_like(b);
    if (!b_nan) return quieted(a);
    if (!a_nan) return quieted(b);
    bool a_quiet = (a.significand & f80_quiet_bit) != 0;
    bool b_quiet = (b.significand & f80_quiet_bit) != 0;
    if (a_quiet != b_quiet) return quieted(a_quiet ? a : b);
    if (a.significand != b.significand) return quieted(a.significand > b.significand ? a : b);
    return quieted(f80_sign(a) ? b : a);
}

} // namespace numcon::f80_soft
