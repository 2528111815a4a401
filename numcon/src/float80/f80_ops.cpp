// The public Float80 operations, the same for both backends: the error-only
// arithmetic of the backend, its flags turned into faults and the faults into
// run-time errors by the checked layer. Underflow and inexact are no errors;
// the rounded result is delivered.
#include <numcon/real.hpp>

#include "checked/checked.hpp"
#include "float80/f80_backend.hpp"
#include "float80/f80_layout.hpp"

namespace numcon {

namespace {

using namespace detail;

constexpr uint8_t f80_error_flags = f80_flag_invalid | f80_flag_divzero | f80_flag_overflow;

// An invalid operation before a division by zero before an overflow.
[[noreturn, gnu::cold, gnu::noinline]] void f80_fail(uint8_t flags, Where where) {
    fault_raise((flags & f80_flag_invalid)   ? Fault::invalid
                : (flags & f80_flag_divzero) ? Fault::division_by_zero
                                             : Fault::overflow,
                where);
}

inline Float80 f80_checked(F80ErrorResult r, Where where) {
    if (r.flags & f80_error_flags) [[unlikely]]
        f80_fail(r.flags, where);
    return Float80{r.significand, r.sign_exponent};
}

} // namespace

Float80 f80_add(Float80 a, Float80 b, Where where) {
    return f80_checked(f80_error_add(a, b), where);
}

Float80 f80_sub(Float80 a, Float80 b, Where where) {
    return f80_checked(f80_error_sub(a, b), where);
}

Float80 f80_mul(Float80 a, Float80 b, Where where) {
    return f80_checked(f80_error_mul(a, b), where);
}

Float80 f80_div(Float80 a, Float80 b, Where where) {
    return f80_checked(f80_error_div(a, b), where);
}

Float80 f80_abs(Float80 a) {
    a.sign_exponent &= f80_exp_mask;
    return a;
}

namespace {

// Exact on the encodings: a denormal (exponent field 0) has the scale of
// exponent 1, so with that substitution the pair (exponent, significand)
// orders magnitudes, pseudo-denormals included.
[[gnu::noinline]] std::weak_ordering f80_compare_slow(Float80 a, Float80 b, Where where) {
    if (f80_is_nan_like(a) || f80_is_nan_like(b) || f80_is_unsupported(a) || f80_is_unsupported(b))
        [[unlikely]] {
        fault_raise(Fault::invalid, where);
    }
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

} // namespace

// Two normal operands (neither zero, denormal, infinite nor a NaN) order as
// sign and magnitude, the magnitude as the pair (exponent, significand); the
// rest is the slow path.
std::weak_ordering f80_compare(Float80 a, Float80 b, Where where) {
    const uint32_t ea = f80_exp(a), eb = f80_exp(b);
    if ((ea - 1 < 0x7FFEu) & (eb - 1 < 0x7FFEu) & ((a.significand & b.significand) >> 63 != 0))
        [[likely]] {
        if (a.sign_exponent == b.sign_exponent && a.significand == b.significand)
            return std::weak_ordering::equivalent;
        const bool a_negative = f80_sign(a);
        if (a_negative != f80_sign(b))
            return a_negative ? std::weak_ordering::less : std::weak_ordering::greater;
        const bool above = ea != eb ? ea > eb : a.significand > b.significand;
        return above != a_negative ? std::weak_ordering::greater : std::weak_ordering::less;
    }
    return f80_compare_slow(a, b, where);
}

} // namespace numcon
