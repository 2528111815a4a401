// SPDX-License-Identifier: MIT
// Float48 arithmetic on arbitrary images, zeros with stray bits included: each
// operation against a reference written in 128-bit integers, byte for byte,
// failures included, the sine, cosine and exponential against their steps on
// that reference, and the fault-returning forms against the failing ones. The
// fault handler is the library's throw_fault, so an operation that must fail
// shows its error number here and one that fails where it must not is
// reported with its operands.
#include <cmath>
#include <cstring>
#include <string>

#include <numcon/fault.hpp>
#include <numcon/float80.hpp>

#include "checked/checked.hpp"
#include "f48_reference.hpp"
#include "float48/f48_bits.hpp"
#include "fuzz_check.hpp"

using numcon::Float48;
using numcon::Float80;

namespace {

// Every failing operation throws instead of ending the run.
[[maybe_unused]] const bool handler_set = (numcon::set_fault_handler(numcon::throw_fault), true);

} // namespace

namespace {

using namespace fuzzing;

// What an operation did: its result, or the error number it raised.
template <class Operation> Expected attempt(Operation operation) {
    try {
        // Error 0 stands for success, so an operation that returns and one that raises are
        // compared through the same type.
        return {0, operation()};
    } catch (const numcon::FaultError& raised) {
        // The value stays empty beside an error number. The checks below therefore test the error
        // first and look at the value only when it is 0.
        return {static_cast<uint16_t>(raised.fault()), {}};
    }
}

// A result is a nonzero image or the canonical zero; only an operand passed
// through unchanged may be a zero with other bits.
bool well_formed(const Float48& v) {
    return v.bytes[0] != 0 || is_canonical_zero(v);
}

std::string outcome(const Expected& e) {
    return e.error != 0 ? "run-time error " + std::to_string(e.error) : hex(e.value);
}

// The error numbers must match even when both sides fail, and the values count only when neither
// did. The expected side need not come from the reference: the swapped-operand checks pass the
// result of the first order there.
void compare(const char* op, const Float48& a, const Float48& b, const Expected& got,
             const Expected& want) {
    FUZZ_CHECK(got.error == want.error && (got.error != 0 || same(got.value, want.value)),
               "%s(%s, %s) gives %s, expected %s", op, hex(a).c_str(), hex(b).c_str(),
               outcome(got).c_str(), outcome(want).c_str());
}

// The fault-returning form gives what the failing one did: the same value, or
// the same fault with the canonical zero.
void agrees(const char* op, const Float48& a, const Float48& b, const numcon::F48Result& tried,
            const Expected& failing) {
    const bool same_fault = static_cast<uint16_t>(tried.fault) == failing.error;
    const bool same_value =
        failing.error != 0 ? is_canonical_zero(tried.value) : same(tried.value, failing.value);
    FUZZ_CHECK(same_fault && same_value, "%s(%s, %s) gives %s with fault %u, expected %s", op,
               hex(a).c_str(), hex(b).c_str(), hex(tried.value).c_str(),
               static_cast<unsigned>(tried.fault), outcome(failing).c_str());
}

// Widening by hand. The shift by 24 moves the leading significand bit from bit 39 to bit 63, the
// explicit integer bit of Float80. The exponent is rebiased from 129 to 16383, a difference of
// 16254, so 1.0 with exponent 129 becomes 16383 (3FFF hex). An exponent of 0 is zero whatever the
// other bits hold, and its sign is dropped.
Float80 ref_to_f80(Float48 a) {
    Parts p = parts(a);
    if (p.exponent == 0) return {0, 0};
    return {p.significand << 24,
            static_cast<uint16_t>((p.negative ? 0x8000 : 0) | (p.exponent + 16254))};
}

Expected ref_to_f48(Float80 v) {
    int e = (v.sign_exponent & 0x7FFF) - 16254;
    // Too small a value becomes zero without an error, and this is decided before rounding: a
    // value with e = 0 stays zero even if its significand would have rounded up to the next power
    // of two.
    if (e <= 0) return zero;
    // Exponent 255 is the highest a byte can hold. Infinities and NaNs, with the field 7FFF hex,
    // give e = 16513 and end here as well.
    if (e >= 256) return {205, {}};
    uint64_t r = v.significand >> 24;
    // Bit 23 is the highest of the 24 bits dropped, so a tie rounds away from zero, for either
    // sign.
    if (v.significand & (uint64_t{1} << 23)) ++r;
    // Rounding up forty one-bits carries into bit 40. The significand is then a power of two again
    // and the exponent grows by one, which can itself overflow: e = 255 with such a significand
    // gives error 205.
    if (r == uint64_t{1} << 40) {
        r = hidden_bit;
        if (++e == 256) return {205, {}};
    }
    return {0, image(e, (v.sign_exponent & 0x8000) != 0, r)};
}

// The exponent bias is 129 and the significand is an integer with its leading bit at 39, hence
// both subtractions: exponent 129 with significand 2^39 gives 2^39 x 2^-39 = 1. Forty bits fit a
// long double exactly, so the comparisons add no rounding here.
long double value_of(const Float48& v) {
    Parts p = parts(v);
    if (p.exponent == 0) return 0;
    long double x = std::ldexp(static_cast<long double>(p.significand), p.exponent - 129 - 39);
    return p.negative ? -x : x;
}

void check_binary(Float48 a, Float48 b) {
    using numcon::f48_add, numcon::f48_sub, numcon::f48_mul, numcon::f48_div;
    Expected sum = attempt([&] { return f48_add(a, b); });
    compare("f48_add", a, b, sum, ref_add(a, b));
    // Swapping is tested for nonzero operands only. A zero with stray bits may be passed through
    // unchanged, so with zeros the bytes of the sum can depend on the order, and such a sum need
    // not be well formed.
    if (a.bytes[0] != 0 && b.bytes[0] != 0) {
        FUZZ_CHECK(sum.error != 0 || well_formed(sum.value), "f48_add(%s, %s) = %s", hex(a).c_str(),
                   hex(b).c_str(), hex(sum.value).c_str());
        compare("f48_add, operands swapped,", b, a, attempt([&] { return f48_add(b, a); }), sum);
    }
    compare("f48_sub", a, b, attempt([&] { return f48_sub(a, b); }), ref_sub(a, b));
    agrees("f48_try_add", a, b, numcon::f48_try_add(a, b), sum);
    agrees("f48_try_sub", a, b, numcon::f48_try_sub(a, b), attempt([&] { return f48_sub(a, b); }));
    // Called outside attempt on purpose of the check: a value minus itself has no reason to fail,
    // so a fault here goes up to the entry point and is reported there.
    Float48 self = f48_sub(a, a);
    if (a.bytes[0] != 0) {
        FUZZ_CHECK(is_canonical_zero(self), "f48_sub(x, x) = %s for x = %s", hex(self).c_str(),
                   hex(a).c_str());
    }

    // Unlike the sum, the product must be well formed and independent of the order for zero
    // operands too.
    Expected product = attempt([&] { return f48_mul(a, b); });
    compare("f48_mul", a, b, product, ref_mul(a, b));
    FUZZ_CHECK(product.error != 0 || well_formed(product.value), "f48_mul(%s, %s) = %s",
               hex(a).c_str(), hex(b).c_str(), hex(product.value).c_str());
    compare("f48_mul, operands swapped,", b, a, attempt([&] { return f48_mul(b, a); }), product);

    Expected quotient = attempt([&] { return f48_div(a, b); });
    compare("f48_div", a, b, quotient, ref_div(a, b));
    agrees("f48_try_mul", a, b, numcon::f48_try_mul(a, b), product);
    agrees("f48_try_div", a, b, numcon::f48_try_div(a, b), quotient);
    FUZZ_CHECK(quotient.error != 0 || well_formed(quotient.value), "f48_div(%s, %s) = %s",
               hex(a).c_str(), hex(b).c_str(), hex(quotient.value).c_str());
}

void check_conversions(Float48 a, Float80 wide, int32_t n) {
    // Every 32-bit integer fits in the 40-bit significand, so this conversion is exact and has no
    // failing case.
    Float48 from = numcon::f48_from_int(n);
    Float48 from_want = ref_from_int(n);
    FUZZ_CHECK(same(from, from_want), "f48_from_int(%d) = %s, expected %s", n, hex(from).c_str(),
               hex(from_want).c_str());

    Float80 widened = numcon::f48_to_f80(a);
    Float80 widened_want = ref_to_f80(a);
    FUZZ_CHECK(widened.significand == widened_want.significand &&
                   widened.sign_exponent == widened_want.sign_exponent,
               "f48_to_f80(%s) = %016llX %04X, expected %016llX %04X", hex(a).c_str(),
               static_cast<unsigned long long>(widened.significand), widened.sign_exponent,
               static_cast<unsigned long long>(widened_want.significand),
               widened_want.sign_exponent);
    // Widening leaves the low 24 bits clear, so narrowing has nothing to round and must restore
    // the image. Only a zero with stray bits changes: it comes back as the plain zero.
    Float48 back = numcon::f80_to_f48(widened);
    Float48 back_want = a.bytes[0] == 0 ? Float48{} : a;
    FUZZ_CHECK(same(back, back_want), "f80_to_f48(f48_to_f80(%s)) = %s", hex(a).c_str(),
               hex(back).c_str());

    // Narrowing is defined on normal values: the integer bit of every value
    // with a nonzero exponent field is set.
    if ((wide.sign_exponent & 0x7FFF) != 0) wide.significand |= uint64_t{1} << 63;
    // The integer bit was set in the local copy of wide, so the library and the reference see the
    // same value. With a zero exponent field the significand is left as it came, and the reference
    // gives zero for it.
    Expected narrowed = attempt([&] { return numcon::f80_to_f48(wide); });
    Expected narrowed_want = ref_to_f48(wide);
    FUZZ_CHECK(narrowed.error == narrowed_want.error &&
                   (narrowed.error != 0 || same(narrowed.value, narrowed_want.value)),
               "f80_to_f48(%016llX %04X) gives %s, expected %s",
               static_cast<unsigned long long>(wide.significand), wide.sign_exponent,
               outcome(narrowed).c_str(), outcome(narrowed_want).c_str());
    numcon::F48Result tried = numcon::f80_try_to_f48(wide);
    FUZZ_CHECK(static_cast<uint16_t>(tried.fault) == narrowed.error &&
                   (narrowed.error != 0 ? is_canonical_zero(tried.value)
                                        : same(tried.value, narrowed.value)),
               "f80_try_to_f48(%016llX %04X) gives %s with fault %u, expected %s",
               static_cast<unsigned long long>(wide.significand), wide.sign_exponent,
               hex(tried.value).c_str(), static_cast<unsigned>(tried.fault),
               outcome(narrowed).c_str());
}

// Magnitude order of two images whose sign bits are ignored: exponent byte,
// then fraction.
bool magnitude_above(const Float48& a, const Float48& b) {
    // The comparison is strict, and two zeros are equal whatever their fraction bits. An image is
    // thus not above itself, which puts the exponential's limit itself on the accepted side.
    Parts pa = parts(a), pb = parts(b);
    if (pa.exponent != pb.exponent) return pa.exponent > pb.exponent;
    return pa.exponent != 0 && pa.significand > pb.significand;
}

// Each function is held to the reference steps byte for byte, then to the C library within a
// tolerance. The second test would also catch a mistake shared by the library and the reference.
void check_elementary(Float48 x) {
    long double vx = value_of(x);
    Float48 sine = numcon::f48_sin(x);
    Float48 sine_want = ref_sin(x);
    FUZZ_CHECK(same(sine, sine_want), "f48_sin(%s) = %s, the reference steps give %s",
               hex(x).c_str(), hex(sine).c_str(), hex(sine_want).c_str());
    // Exponents below 108 mean |x| < 2^-21. There x^3/6 is less than 2^-44 of x, too little to
    // change a 40-bit significand, so the sine is x itself. Zeros take this branch too and keep
    // their stray bits, which is why well_formed is asked only in the other one.
    if (x.bytes[0] < 108) {
        FUZZ_CHECK(same(sine, x), "f48_sin(%s) = %s, expected its argument", hex(x).c_str(),
                   hex(sine).c_str());
    } else {
        FUZZ_CHECK(well_formed(sine), "f48_sin(%s) = %s", hex(x).c_str(), hex(sine).c_str());
        FUZZ_CHECK(std::fabs(value_of(sine)) <= 1.0L, "f48_sin(%s) = %s", hex(x).c_str(),
                   hex(sine).c_str());
        // The tolerance is absolute because the sine passes through zero, where a relative one
        // would be too strict. From 16 upwards only the reference and the bound of 1 apply.
        if (std::fabs(vx) < 16) {
            FUZZ_CHECK(std::fabs(value_of(sine) - std::sin(vx)) < 1e-9L, "f48_sin(%s) = %s",
                       hex(x).c_str(), hex(sine).c_str());
        }
    }
    Float48 cosine = numcon::f48_cos(x);
    Float48 cosine_want = ref_cos(x);
    FUZZ_CHECK(same(cosine, cosine_want), "f48_cos(%s) = %s, the reference steps give %s",
               hex(x).c_str(), hex(cosine).c_str(), hex(cosine_want).c_str());
    FUZZ_CHECK(well_formed(cosine), "f48_cos(%s) = %s", hex(x).c_str(), hex(cosine).c_str());
    FUZZ_CHECK(std::fabs(value_of(cosine)) <= 1.0L, "f48_cos(%s) = %s", hex(x).c_str(),
               hex(cosine).c_str());
    if (std::fabs(vx) < 16) {
        FUZZ_CHECK(std::fabs(value_of(cosine) - std::cos(vx)) < 1e-9L, "f48_cos(%s) = %s",
                   hex(x).c_str(), hex(cosine).c_str());
    }

    // The exponential fails exactly above this magnitude, for either sign.
    constexpr Float48 exp_limit{{0x87, 0xE2, 0xC7, 0x33, 0x0F, 0x30}};
    // The limit's exponent byte, 87 hex or 135, places it between 64 and 128. Up to it the result
    // must be positive and nonzero, for negative arguments as well.
    if (!magnitude_above(x, exp_limit)) {
        Expected e = attempt([&] { return numcon::f48_exp(x); });
        FUZZ_CHECK(e.error == 0 && e.value.bytes[0] != 0 && (e.value.bytes[5] & 0x80) == 0,
                   "f48_exp(%s) gives %s", hex(x).c_str(), outcome(e).c_str());
        long double want = std::exp(vx);
        // The tolerance is relative here, since the results span many powers of ten.
        FUZZ_CHECK(std::fabs(value_of(e.value) - want) <= want * 1e-8L, "f48_exp(%s) = %s",
                   hex(x).c_str(), hex(e.value).c_str());
    } else {
        // A large negative argument has to raise the error too; a result flushed to zero would be
        // reported.
        Expected e = attempt([&] { return numcon::f48_exp(x); });
        FUZZ_CHECK(e.error == 205, "f48_exp(%s) gives %s, expected run-time error 205",
                   hex(x).c_str(), outcome(e).c_str());
    }
    Expected exponential = attempt([&] { return numcon::f48_exp(x); });
    Expected exponential_want = ref_exp(x);
    FUZZ_CHECK(exponential.error == exponential_want.error &&
                   (exponential.error != 0 || same(exponential.value, exponential_want.value)),
               "f48_exp(%s) gives %s, the reference steps give %s", hex(x).c_str(),
               outcome(exponential).c_str(), outcome(exponential_want).c_str());
    // The operand is passed twice because agrees prints two. For sine and cosine the error 0
    // written out below demands that the fault-returning forms report no fault.
    agrees("f48_try_exp", x, x, numcon::f48_try_exp(x), exponential);
    agrees("f48_try_sin", x, x, numcon::f48_try_sin(x), {0, sine});
    agrees("f48_try_cos", x, x, numcon::f48_try_cos(x), {0, cosine});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::ByteReader in{data, size};
    Float48 a, b;
    // The order of these reads decides which input bytes reach which operand, so changing it gives
    // saved inputs another meaning.
    in.take(a.bytes, 6);
    in.take(b.bytes, 6);
    Float80 wide;
    in.take(&wide.significand, 8);
    in.take(&wide.sign_exponent, 2);
    // Most exponent fields lie far outside the Float48 range; fold half of the
    // inputs into the window around it, so that both of its edges are reached.
    if (in.byte() & 1) {
        // The remainder runs from 0 to 263, so the field lies in 16250 to 16513. Less 16254 that
        // is a Float48 exponent of -4 to 259, a few steps past both ends of 1 to 255. The sign bit
        // is kept.
        uint16_t field = wide.sign_exponent & 0x7FFF;
        wide.sign_exponent =
            static_cast<uint16_t>((wide.sign_exponent & 0x8000) | (16250 + field % 264));
    }
    int32_t n;
    in.take(&n, 4);

    try {
        // Both orders are run because subtraction and division are not symmetric, and so that each
        // operand is also subtracted from itself.
        check_binary(a, b);
        check_binary(b, a);
        check_conversions(a, wide, n);
        check_elementary(a);
        check_elementary(b);
    } catch (const numcon::FaultError& raised) {
        // Faults from the calls made outside attempt arrive here: x - x, the integer conversion,
        // widening and the way back, sine and cosine. The operation is not named, only a and b are
        // shown.
        FUZZ_CHECK(false, "run-time error %u where none is due; operands %s, %s",
                   static_cast<unsigned>(raised.fault()),
                   hex(a).c_str(), hex(b).c_str());
    }
    return 0;
}
