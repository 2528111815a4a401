// SPDX-License-Identifier: MIT
// The software operations as the Float80 backend of numcon.
#include "checked/checked.hpp"
#include "float80/software/soft80.hpp"

#include <numcon/float80.hpp>

namespace numcon {

// The software arithmetic always works with the settings the programs need;
// there is nothing to set up.
void f80_setup() {}

} // namespace numcon

namespace numcon::detail {

F80Result f80_masked_add(Float80 a, Float80 b) {
    return f80_soft::add(a, b);
}
F80Result f80_masked_sub(Float80 a, Float80 b) {
    return f80_soft::sub(a, b);
}
F80Result f80_masked_mul(Float80 a, Float80 b) {
    return f80_soft::mul(a, b);
}
F80Result f80_masked_div(Float80 a, Float80 b) {
    return f80_soft::div(a, b);
}
F80Result f80_masked_round_int(Float80 a) {
    return f80_soft::round_int(a);
}

// The straight error-only paths of soft80.hpp, inlined into the public
// operations below.
F80ErrorResult f80_error_add(const Float80& a, const Float80& b) {
    return f80_soft::error_add(a, b);
}
F80ErrorResult f80_error_sub(const Float80& a, const Float80& b) {
    return f80_soft::error_sub(a, b);
}
F80ErrorResult f80_error_mul(const Float80& a, const Float80& b) {
    return f80_soft::error_mul(a, b);
}
F80ErrorResult f80_error_div(const Float80& a, const Float80& b) {
    return f80_soft::error_div(a, b);
}

} // namespace numcon::detail

// The public operations, in this file so that the error-only ones above
// inline into them.
#include "float80/f80_public_ops.inc"

namespace numcon {

// The software operations need no environment. The value of each unchecked
// operation is that of the error-only one, which is the masked result.
bool f80_unchecked_ready() {
    return true;
}

namespace detail {

Float80 f80_add_unchecked(const Float80& a, const Float80& b) {
    return f80_error_value(f80_error_add(a, b));
}
Float80 f80_sub_unchecked(const Float80& a, const Float80& b) {
    return f80_error_value(f80_error_sub(a, b));
}
Float80 f80_mul_unchecked(const Float80& a, const Float80& b) {
    return f80_error_value(f80_error_mul(a, b));
}
Float80 f80_div_unchecked(const Float80& a, const Float80& b) {
    return f80_error_value(f80_error_div(a, b));
}

} // namespace detail

} // namespace numcon
