// SPDX-License-Identifier: MIT
// Float80 on the x87 itself. Every operation loads its operands from their
// ten-byte memory images and stores the result back to one, so nothing depends
// on what the compiler keeps in registers, and reads the status word right
// after the arithmetic. The exceptions stay masked: an unmasked one would trap
// (SIGFPE) instead of reporting, and the public operations turn the flags into
// run-time errors themselves.
//
// The flags are sticky and only fnclex clears them, which is microcoded and
// serialising: it costs several times the arithmetic. The masked operations
// report all five flags of their own operation, so they clear first. The
// error-only operations behind the public f80_* neither clear nor read the
// flags. With every exception masked and rounding to nearest, each of their
// errors leaves a result with the exponent all ones: invalid gives a NaN,
// division by zero and overflow an infinity. So does a quiet NaN operand,
// which the x87 propagates without raising invalid. Only such a result (an
// infinite operand gives one too) takes the masked operation for its flags;
// every other result is finite and raised no error, whatever flags earlier
// operations left set. That holds for our control word only, so a caller's
// other settings also take the masked road, which loads ours and restores
// theirs.
#include "checked/checked.hpp"
#include "float80/f80_backend.hpp"
#include "float80/f80_layout.hpp"

#include <numcon/float80.hpp>

namespace numcon {

namespace {

// Precision control 64 bits, round to nearest, every exception masked.
constexpr uint16_t x87_control = 0x037F;
// The fields of the control word that the arithmetic depends on: the exception
// masks (bits 0-5), precision control (8-9) and rounding control (10-11).
constexpr uint16_t x87_control_fields = 0x0F3F;
constexpr uint16_t x87_control_wanted = x87_control & x87_control_fields;

} // namespace

void f80_setup() {
    asm volatile("fninit\n\tfldcw %0" : : "m"(x87_control));
}

} // namespace numcon

namespace numcon::detail {

namespace {

// The masked operations must work whatever the caller left in the control
// word; only a caller with other settings pays for loading and restoring it.
// The flags of our operation are cleared before the caller's word returns, so
// that an exception it unmasks cannot fire on its next x87 instruction.
struct ControlScope {
    uint16_t saved;
    bool switched;

    ControlScope() {
        asm volatile("fnstcw %0" : "=m"(saved));
        switched = (saved & x87_control_fields) != x87_control_wanted;
        if (switched) [[unlikely]] {
            uint16_t wanted =
                static_cast<uint16_t>((saved & ~x87_control_fields) | x87_control_wanted);
            asm volatile("fldcw %0" : : "m"(wanted));
        }
    }
    ~ControlScope() {
        if (switched) [[unlikely]] {
            asm volatile("fnclex\n\tfldcw %0" : : "m"(saved));
        }
    }
    ControlScope(const ControlScope&) = delete;
    ControlScope& operator=(const ControlScope&) = delete;
};

// Status word: IE bit 0, DE 1, ZE 2, OE 3, UE 4, PE 5. The denormal-operand
// flag has no counterpart: denormal operands are valid.
inline uint8_t flags_from_status(uint16_t sw) {
    return static_cast<uint8_t>((sw & 0x01) | ((sw >> 1) & 0x1E));
}

// The x87 propagates a quiet NaN operand without raising invalid; ours is an
// invalid operation all the same. Pseudo-NaNs have raised it already.
inline uint8_t nan_operand_flags(Float80 a, Float80 b) {
    if (f80_exp(a) != f80_exponent_field && f80_exp(b) != f80_exponent_field) [[likely]]
        return 0;
    return (f80_is_nan_like(a) || f80_is_nan_like(b)) ? f80_flag_invalid : 0;
}

// Reading the control word is cheap (no serialisation); only loading one is
// dear. The whole word is compared, one instruction against a constant: a
// caller's word that differs only in fields the arithmetic ignores takes the
// masked road, correct and slower.
inline bool x87_control_is_ours() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw == x87_control;
}

// Not an infinity or a NaN (exponent field all ones), tested as the exponent
// plus one having a carry out of the field.
inline bool x87_finite(const Float80& v) {
    return ((v.sign_exponent + 1u) & f80_exponent_field) != 0;
}

// The stored result, read back as its two fields. The compilers would copy it
// with one 16-byte load, which the ten-byte fstpt store cannot forward to: the
// load then waits for the store to reach the cache, and every operation of a
// chain pays that twice over.
inline Float80 x87_stored(const Float80& r) {
    uint64_t significand;
    uint32_t sign_exponent;
    asm("movq %2, %0\n\t"
        "movzwl %3, %1"
        : "=r"(significand), "=r"(sign_exponent)
        : "m"(r.significand), "m"(r.sign_exponent));
    return Float80{significand, static_cast<uint16_t>(sign_exponent)};
}

// In the operand order below the first operand is pushed first, so it is
// st(1) when the popping instruction runs (GNU mnemonics: fsubrp and fdivrp
// compute st(1) - st(0) and st(1) / st(0)).
#define NUMCON_X87_BINARY(instruction)                                                             \
    asm volatile("fnclex\n\t"                                                                      \
                 "fldt %[a]\n\t"                                                                   \
                 "fldt %[b]\n\t" instruction "\n\t"                                                \
                 "fnstsw %%ax\n\t"                                                                 \
                 "fstpt %[r]"                                                                      \
                 : [r] "=m"(r), "=a"(sw)                                                           \
                 : [a] "m"(a), [b] "m"(b)                                                          \
                 : "st", "st(1)")

// The same without the flags, for the error-only operations.
#define NUMCON_X87_BINARY_UNFLAGGED(instruction)                                                   \
    asm volatile("fldt %[a]\n\t"                                                                   \
                 "fldt %[b]\n\t" instruction "\n\t"                                                \
                 "fstpt %[r]"                                                                      \
                 : [r] "=m"(r)                                                                     \
                 : [a] "m"(a), [b] "m"(b)                                                          \
                 : "st", "st(1)")

// The road through the masked operation for its flags, out of line: the fast
// path is then small enough to be inlined where it is called (with link-time
// optimisation, into the programs' loops).
[[gnu::noinline, gnu::cold]] F80ErrorResult x87_error_slow(F80Result (*masked)(Float80, Float80),
                                                           Float80 a, Float80 b);

} // namespace

F80Result f80_masked_add(Float80 a, Float80 b) {
    ControlScope scope;
    Float80 r;
    uint16_t sw;
    NUMCON_X87_BINARY("faddp");
    return {x87_stored(r), static_cast<uint8_t>(flags_from_status(sw) | nan_operand_flags(a, b))};
}

F80Result f80_masked_sub(Float80 a, Float80 b) {
    ControlScope scope;
    Float80 r;
    uint16_t sw;
    NUMCON_X87_BINARY("fsubrp");
    return {x87_stored(r), static_cast<uint8_t>(flags_from_status(sw) | nan_operand_flags(a, b))};
}

F80Result f80_masked_mul(Float80 a, Float80 b) {
    ControlScope scope;
    Float80 r;
    uint16_t sw;
    NUMCON_X87_BINARY("fmulp");
    return {x87_stored(r), static_cast<uint8_t>(flags_from_status(sw) | nan_operand_flags(a, b))};
}

F80Result f80_masked_div(Float80 a, Float80 b) {
    ControlScope scope;
    Float80 r;
    uint16_t sw;
    NUMCON_X87_BINARY("fdivrp");
    return {x87_stored(r), static_cast<uint8_t>(flags_from_status(sw) | nan_operand_flags(a, b))};
}

F80ErrorResult f80_error_add(const Float80& a, const Float80& b) {
    if (x87_control_is_ours()) [[likely]] {
        Float80 r;
        NUMCON_X87_BINARY_UNFLAGGED("faddp");
        const Float80& v = r;
        if (x87_finite(v)) [[likely]]
            return {v.significand, v.sign_exponent, 0};
    }
    return x87_error_slow(f80_masked_add, a, b);
}

F80ErrorResult f80_error_sub(const Float80& a, const Float80& b) {
    if (x87_control_is_ours()) [[likely]] {
        Float80 r;
        NUMCON_X87_BINARY_UNFLAGGED("fsubrp");
        const Float80& v = r;
        if (x87_finite(v)) [[likely]]
            return {v.significand, v.sign_exponent, 0};
    }
    return x87_error_slow(f80_masked_sub, a, b);
}

F80ErrorResult f80_error_mul(const Float80& a, const Float80& b) {
    if (x87_control_is_ours()) [[likely]] {
        Float80 r;
        NUMCON_X87_BINARY_UNFLAGGED("fmulp");
        const Float80& v = r;
        if (x87_finite(v)) [[likely]]
            return {v.significand, v.sign_exponent, 0};
    }
    return x87_error_slow(f80_masked_mul, a, b);
}

F80ErrorResult f80_error_div(const Float80& a, const Float80& b) {
    if (x87_control_is_ours()) [[likely]] {
        Float80 r;
        NUMCON_X87_BINARY_UNFLAGGED("fdivrp");
        const Float80& v = r;
        if (x87_finite(v)) [[likely]]
            return {v.significand, v.sign_exponent, 0};
    }
    return x87_error_slow(f80_masked_div, a, b);
}

#undef NUMCON_X87_BINARY
#undef NUMCON_X87_BINARY_UNFLAGGED

namespace {

F80ErrorResult x87_error_slow(F80Result (*masked)(Float80, Float80), Float80 a, Float80 b) {
    return f80_error_result(masked(a, b));
}

} // namespace

F80Result f80_masked_round_int(Float80 a) {
    ControlScope scope;
    Float80 r;
    uint16_t sw;
    asm volatile("fnclex\n\t"
                 "fldt %[a]\n\t"
                 "frndint\n\t"
                 "fnstsw %%ax\n\t"
                 "fstpt %[r]"
                 : [r] "=m"(r), "=a"(sw)
                 : [a] "m"(a)
                 : "st");
    return {x87_stored(r), static_cast<uint8_t>(flags_from_status(sw) | nan_operand_flags(a, a))};
}

} // namespace numcon::detail

// The public operations, in this file so that the error-only ones above
// inline into them.
#include "float80/f80_public_ops.inc"

namespace numcon {

// The run's operations themselves are inline in the header.
bool f80_unchecked_ready() {
    return detail::x87_control_is_ours();
}

} // namespace numcon
