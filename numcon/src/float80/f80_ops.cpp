// SPDX-License-Identifier: MIT
// The comparison's slow road, the same for both backends (its fast road is
// inline in real.hpp), and the unchecked comparison in software. The arithmetic is defined by each
// backend beside its error-only operations, so that these are inlined into it.
#include <numcon/float80.hpp>

#include "checked/checked.hpp"
#include "float80/f80_backend.hpp"
#include "float80/f80_layout.hpp"


namespace numcon {

using namespace detail;

namespace {

// Exact on the encodings of numbers: a denormal (exponent field 0) has the
// scale of exponent 1, so with that substitution the pair (exponent,
// significand) orders magnitudes, pseudo-denormals included.
std::weak_ordering f80_order(Float80 a, Float80 b) {
    bool a_zero = a.significand == 0, b_zero = b.significand == 0;
    if (a_zero && b_zero) return std::weak_ordering::equivalent;
    bool a_negative = f80_sign(a), b_negative = f80_sign(b);
    if (a_negative != b_negative) {
        return a_negative ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    uint16_t a_exp = f80_exp(a) == 0 ? 1 : f80_exp(a);
    uint16_t b_exp = f80_exp(b) == 0 ? 1 : f80_exp(b);
    std::weak_ordering magnitude =
        a_exp != b_exp ? a_exp <=> b_exp : a.significand <=> b.significand;
    return a_negative ? 0 <=> magnitude : magnitude;
}

bool f80_unordered(Float80 a, Float80 b) {
    return f80_is_nan_like(a) || f80_is_nan_like(b) || f80_is_unsupported(a) ||
           f80_is_unsupported(b);
}

} // namespace

std::weak_ordering detail::f80_compare_slow(Float80 a, Float80 b, Where where) {
    if (f80_unordered(a, b)) [[unlikely]]
        fault_raise(Fault::invalid, where);
    return f80_order(a, b);
}

#if !NUMCON_FLOAT80_X87
// The unchecked comparison of the software backend (<numcon/float80.hpp>;
// the x87 compares in its registers).
bool detail::f80_less_unchecked(const Float80& a, const Float80& b) {
    return !f80_unordered(a, b) && f80_order(a, b) < 0;
}
#endif

} // namespace numcon
