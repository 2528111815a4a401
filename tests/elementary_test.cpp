// SPDX-License-Identifier: MIT
// Sine, cosine and exponential of Float48: the stored-constant images that the
// programs print, the reduction and overflow boundaries, a differential check
// against MPFR over random arguments, and the same functions bit for bit
// against their sequences of operations, redone on a reference arithmetic, in
// every range of the reduction.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include <numcon/fault.hpp>

#include "f48_reference.hpp"
#include "float48/f48_elementary.hpp"
#include "support/child.hpp"
#include "support/f48_images.hpp"
#include "support/mpfr_reference.hpp"
#include "support/test_scale.hpp"

using namespace numcon;
using testing_support::f48_exact;
using testing_support::f48_hex;
using testing_support::f48_image;
using testing_support::scaled;

namespace {

enum class Fn { sin, cos, exp };

const char* fn_name(Fn fn) {
    return fn == Fn::sin ? "sin" : fn == Fn::cos ? "cos" : "exp";
}

F48Result attempt(Fn fn, Float48 x) {
    switch (fn) {
    case Fn::sin: return f48_try_sin(x);
    case Fn::cos: return f48_try_cos(x);
    case Fn::exp: return f48_try_exp(x);
    }
    return {x, Fault::none};
}

Float48 apply(Fn fn, Float48 x) {
    switch (fn) {
    case Fn::sin: return f48_sin(x);
    case Fn::cos: return f48_cos(x);
    case Fn::exp: return f48_exp(x);
    }
    return x;
}

struct ImageCase {
    Fn fn;
    const char* arg;
    const char* result;
};

// Arguments and results as images: every byte counts, zeros included.
const ImageCase image_cases[] = {
    // Below 2^-21 the argument comes back byte for byte, any zero too.
    {Fn::sin, "6B 00 00 00 00 00", "6B 00 00 00 00 00"},
    {Fn::sin, "6B FF FF FF FF FF", "6B FF FF FF FF FF"},
    {Fn::sin, "00 E7 03 00 00 80", "00 E7 03 00 00 80"},
    {Fn::sin, "00 00 00 00 00 80", "00 00 00 00 00 80"},
    {Fn::sin, "00 00 00 00 00 00", "00 00 00 00 00 00"},
    {Fn::sin, "6C 00 00 00 00 00", "6C 00 00 00 00 00"},
    {Fn::sin, "81 00 00 00 00 00", "80 48 78 A4 6A 57"}, // 1
    {Fn::sin, "81 00 00 00 00 80", "80 48 78 A4 6A D7"}, // -1
    {Fn::sin, "82 21 A2 DA 0F 49", "00 00 00 00 00 00"}, // pi
    {Fn::sin, "83 21 A2 DA 0F 49", "00 00 00 00 00 00"}, // two_pi
    {Fn::sin, "81 21 A2 DA 0F 49", "80 FA FF FF FF 7F"}, // half_pi
    {Fn::sin, "87 00 00 00 00 48", "80 28 BC 2D A1 81"}, // 100
    {Fn::sin, "94 00 00 00 24 74", "7F E0 4C 5E 32 B3"}, // 1000000
    {Fn::sin, "A9 00 00 00 00 00", "80 F9 FF FF FF FF"}, // 2^40
    {Fn::cos, "00 00 00 00 00 00", "80 FA FF FF FF 7F"},
    {Fn::cos, "00 E7 03 00 00 80", "80 FA FF FF FF 7F"},
    {Fn::cos, "81 00 00 00 00 00", "80 A8 7D 40 51 0A"}, // 1
    {Fn::cos, "81 21 A2 DA 0F 49", "00 00 00 00 00 00"}, // half_pi
    {Fn::cos, "82 21 A2 DA 0F 49", "80 F9 FF FF FF FF"}, // pi
    {Fn::exp, "00 00 00 00 00 00", "81 00 00 00 00 00"},
    {Fn::exp, "00 E7 03 00 00 80", "81 00 00 00 00 00"},
    {Fn::exp, "81 00 00 00 00 00", "82 A3 58 54 F8 2D"}, // 1
    {Fn::exp, "81 00 00 00 00 80", "7F 67 B1 B1 5A 3C"}, // -1
    {Fn::exp, "82 00 00 00 00 00", "83 A7 C6 25 73 6C"}, // 2
    {Fn::exp, "84 00 00 00 00 20", "8F A8 7C EE 14 2C"}, // 10
    {Fn::exp, "84 00 00 00 00 A0", "72 24 AB CD 6B 3E"}, // -10
    // The largest magnitude that does not overflow, both signs.
    {Fn::exp, "87 E2 C7 33 0F 30", "FF A7 FF FF FF 7F"},
    {Fn::exp, "87 E2 C7 33 0F B0", "02 2D 00 00 00 00"},
};

TEST(Elementary, ImagesOfKnownArguments) {
    for (const ImageCase& c : image_cases) {
        const Float48 got = apply(c.fn, f48_image(c.arg));
        EXPECT_EQ(f48_hex(got), c.result) << fn_name(c.fn) << "(" << c.arg << ")";
        const F48Result tried = attempt(c.fn, f48_image(c.arg));
        EXPECT_EQ(tried.fault, Fault::none) << fn_name(c.fn) << "(" << c.arg << ")";
        EXPECT_EQ(f48_hex(tried.value), c.result) << "try " << fn_name(c.fn) << "(" << c.arg << ")";
    }
}

// One unit above the bound fails whichever test of the exponential catches it
// (the reconstructed exponent for 88.03, the quotient for 100), for either sign.
TEST(Elementary, ExpOverflowIsRuntimeError205) {
    const char* args[] = {"87 E3 C7 33 0F 30", "87 E3 C7 33 0F B0", "87 00 00 00 00 C8",
                          "87 00 00 00 00 48", "FF FF FF FF FF FF"};
    for (const char* arg : args) {
        const Float48 x = f48_image(arg);
        const auto r = testing_support::run_in_child([x] { (void)f48_exp(x); });
        EXPECT_TRUE(r.exited) << arg;
        EXPECT_EQ(r.exit_status, 205) << arg;
        EXPECT_NE(r.out.find("Runtime error 205 at "), std::string::npos) << arg << ": " << r.out;
        const F48Result tried = f48_try_exp(x);
        EXPECT_EQ(tried.fault, Fault::overflow) << arg;
        EXPECT_EQ(f48_hex(tried.value), "00 00 00 00 00 00") << arg;
    }
}

TEST(Elementary, IntAndFracPart) {
    struct Case {
        double x, int_part;
    };
    const Case cases[] = {
        {2.75, 2.0},
        {-2.75, -2.0},
        {1.0, 1.0},
        {1.5, 1.0},
        {0.9375, 0.0},
        {-0.5, 0.0},
        {0.0, 0.0},
        {1e6 + 0.5, 1e6},
        {0x1p38 + 0.5, 0x1p38},       // the lowest fraction bit is the half
        {0x1p39 + 1.0, 0x1p39 + 1.0}, // every bit an integer bit
    };
    for (const Case& c : cases) {
        const Float48 x = f48_exact(c.x);
        EXPECT_EQ(f48_hex(f48_int_part(x)), f48_hex(f48_exact(c.int_part))) << c.x;
        EXPECT_EQ(f48_hex(f48_frac_part(x)), f48_hex(f48_exact(c.x - c.int_part))) << c.x;
    }
    // Exponent bytes 168 and up are returned whole, bytes up to 128 become 0.
    EXPECT_EQ(f48_hex(f48_int_part(f48_image("A8 FF FF FF FF FF"))), "A8 FF FF FF FF FF");
    EXPECT_EQ(f48_hex(f48_int_part(f48_image("A7 FF FF FF FF FF"))), "A7 FE FF FF FF FF");
    EXPECT_EQ(f48_hex(f48_int_part(f48_image("80 FF FF FF FF FF"))), "00 00 00 00 00 00");
    EXPECT_EQ(f48_hex(f48_int_part(f48_image("00 E7 03 00 00 80"))), "00 00 00 00 00 00");
}

// ---------------------------------------------------------------------------
// Differential check against MPFR.

using testing_support::Mpfr;

// The exact value of x (40 bits fit in 64), then the function rounded to 64 bits.
double reference(Fn fn, Float48 x) {
    Mpfr a, r;
    mpfr_set_d(a.v, testing_support::f48_to_double(x), MPFR_RNDN);
    switch (fn) {
    case Fn::sin: mpfr_sin(r.v, a.v, MPFR_RNDN); break;
    case Fn::cos: mpfr_cos(r.v, a.v, MPFR_RNDN); break;
    case Fn::exp: mpfr_exp(r.v, a.v, MPFR_RNDN); break;
    }
    return mpfr_get_d(r.v, MPFR_RNDN);
}

// A random image with exponent byte in [lo, hi], any fraction and sign.
Float48 random_arg(std::mt19937_64& rng, unsigned lo, unsigned hi) {
    Float48 x{};
    const uint64_t bits = rng();
    x.bytes[0] = static_cast<uint8_t>(lo + bits % (hi - lo + 1));
    for (int i = 1; i <= 5; ++i)
        x.bytes[i] = static_cast<uint8_t>(bits >> (8 * i + 8));
    return x;
}

// The stored constants have 40 bits, so the error grows with the argument: the
// reduction by two_pi loses about |x| * 2^-40 absolute (|x| up to 128 here),
// a negative argument the rounding of x + two_pi, and exp's quotient by ln2
// about |x| * 2^-40 relative. Over many random arguments the worst error stays
// below two thirds of these bounds; a wrong coefficient or reduction step is
// far outside them.
TEST(Elementary, CloseToMpfrOverRandomArguments) {
    std::mt19937_64 rng(20240611);
    const int count = scaled(20000);
    for (Fn fn : {Fn::sin, Fn::cos, Fn::exp}) {
        for (int i = 0; i < count; ++i) {
            // sin and cos: |x| from about 1e-7 to 128; exp: to its bound.
            Float48 x = random_arg(rng, 106, 135);
            if (fn == Fn::exp && std::fabs(testing_support::f48_to_double(x)) > 88.0296919)
                continue;
            const Float48 result = apply(fn, x);
            const F48Result tried = attempt(fn, x);
            ASSERT_TRUE(tried.fault == Fault::none && f48_hex(tried.value) == f48_hex(result))
                << "try " << fn_name(fn) << "(" << f48_hex(x) << ")";
            const double got = testing_support::f48_to_double(result);
            const double want = reference(fn, x);
            const double ax = std::fabs(testing_support::f48_to_double(x));
            const double bound =
                fn == Fn::exp ? 1e-10 * want : 2e-12 * std::fabs(want) + 2e-11 + 3e-12 * ax;
            const double err = std::fabs(got - want);
            ASSERT_LE(err, bound) << fn_name(fn) << "(" << f48_hex(x) << " = " << ax
                                  << ") = " << got << ", MPFR " << want;
        }
    }
}

// ---------------------------------------------------------------------------
// Bit for bit against the same sequences of operations written a second time,
// apart from the library, on the plain integer Float48 of the fuzz targets
// (fuzz/f48_reference.hpp). A coefficient, a constant or a step that differs
// moves the last bit of some results, which the MPFR comparison above is too
// wide to see.

// The library's stored constants are the reference's images, byte for
// byte: a changed byte that moves no result of the random arguments below is
// caught here.
TEST(Elementary, StoredConstantsAreTheReferenceImages) {
    namespace lib = numcon::detail;
    namespace ref = fuzzing::constants;
    const struct {
        const char* name;
        uint64_t stored;
        Float48 listed;
    } constants[] = {
        {"two_pi", lib::two_pi, ref::two_pi},
        {"pi", lib::pi, ref::pi},
        {"half_pi", lib::half_pi, ref::half_pi},
        {"neg_half_pi", lib::neg_half_pi, ref::neg_half_pi},
        {"ln2", lib::ln2, ref::ln2},
        {"sqrt2", lib::sqrt2, ref::sqrt2},
        {"one", lib::f48_one_image, ref::one},
    };
    for (const auto& c : constants)
        EXPECT_EQ(f48_hex(lib::f48_from_image(c.stored)), f48_hex(c.listed)) << c.name;
    ASSERT_EQ(lib::sin_coeff_count, 7);
    for (int k = 0; k < lib::sin_coeff_count; ++k)
        EXPECT_EQ(f48_hex(lib::f48_from_image(lib::sin_coeff[k])), f48_hex(ref::sin_coeff[k]))
            << "sin c" << k;
    ASSERT_EQ(lib::exp_coeff_count, 8);
    for (int k = 0; k < lib::exp_coeff_count; ++k)
        EXPECT_EQ(f48_hex(lib::f48_from_image(lib::exp_coeff[k])), f48_hex(ref::exp_coeff[k]))
            << "exp c" << k;
}

// An image a few units in the last place away from x (same exponent byte;
// the fraction wraps at its ends), the sign chosen at random.
Float48 near(std::mt19937_64& rng, Float48 x, int units) {
    fuzzing::Parts p = fuzzing::parts(x);
    const uint64_t fraction = (p.significand - fuzzing::hidden_bit + static_cast<uint64_t>(units)) &
                              (fuzzing::hidden_bit - 1);
    return fuzzing::image(p.exponent, rng() & 1, fuzzing::hidden_bit | fraction);
}

// The arguments of one range: a generator and how many of it.
struct Range {
    const char* name;
    std::function<Float48(std::mt19937_64&)> make;
    long count;
};

// Compares the checked and the fault-returning forms with the reference over
// every range; reports the first few differences and counts them all.
void compare_with_reference(Fn fn, const std::vector<Range>& ranges) {
    std::mt19937_64 rng(20240917 + static_cast<int>(fn));
    for (const Range& range : ranges) {
        long differences = 0;
        for (long i = 0; i < range.count; ++i) {
            const Float48 x = range.make(rng);
            fuzzing::Expected want{0, {}};
            switch (fn) {
            case Fn::sin: want.value = fuzzing::ref_sin(x); break;
            case Fn::cos: want.value = fuzzing::ref_cos(x); break;
            case Fn::exp: want = fuzzing::ref_exp(x); break;
            }
            const F48Result tried = attempt(fn, x);
            bool same =
                want.error == 0
                    ? tried.fault == Fault::none && f48_hex(tried.value) == f48_hex(want.value)
                    : tried.fault == Fault::overflow && f48_hex(tried.value) == "00 00 00 00 00 00";
            if (same && want.error == 0) same = f48_hex(apply(fn, x)) == f48_hex(want.value);
            if (!same && ++differences <= 5) {
                ADD_FAILURE() << fn_name(fn) << "(" << f48_hex(x) << ") in range " << range.name
                              << ": " << f48_hex(tried.value) << " fault "
                              << static_cast<int>(tried.fault) << ", reference "
                              << (want.error ? "run-time error 205" : f48_hex(want.value));
            }
        }
        EXPECT_EQ(differences, 0) << fn_name(fn) << " over " << range.count << " arguments in "
                                  << range.name;
    }
}

// The ranges the reduction of the sine tells apart: returned unchanged below
// 2^-21; below 1; from 1 to 8 and next to pi/2, pi, 3 pi/2 and 2 pi, where
// the comparisons choose the branch; reduced by 2 pi with a fractional
// quotient; so large that the quotient is an integer. Beside them the values
// next to multiples of pi, whose reduced argument is so small that the
// polynomial is skipped, arguments with few bits, and zeros with other bits.
std::vector<Range> sine_ranges() {
    const long n = scaled(20000);
    using fuzzing::constants::half_pi;
    using fuzzing::constants::pi;
    using fuzzing::constants::two_pi;
    const Float48 three_half_pi = fuzzing::must(fuzzing::ref_add(pi, half_pi));
    return {
        {"below 2^-21", [](auto& rng) { return random_arg(rng, 1, 107); }, n / 4},
        {"2^-21 to 1", [](auto& rng) { return random_arg(rng, 108, 128); }, n},
        {"1 to 8", [](auto& rng) { return random_arg(rng, 129, 131); }, 2 * n},
        // Where the polynomial's terms are largest, so that a change of its
        // coefficients moves the most results.
        {"1 to pi/2",
         [=](auto& rng) {
             const fuzzing::Parts top = fuzzing::parts(half_pi);
             const uint64_t fraction = rng() % (top.significand - fuzzing::hidden_bit);
             return fuzzing::image(top.exponent, rng() & 1, fuzzing::hidden_bit | fraction);
         },
         2 * n},
        {"8 to 2^38", [](auto& rng) { return random_arg(rng, 132, 167); }, n},
        {"2^39 and up", [](auto& rng) { return random_arg(rng, 168, 255); }, n / 4},
        {"next to pi/2, pi, 3 pi/2, 2 pi",
         [=](auto& rng) {
             const Float48 at[] = {half_pi, pi, three_half_pi, two_pi};
             return near(rng, at[rng() % 4], static_cast<int>(rng() % 33) - 16);
         },
         n / 4},
        {"next to multiples of pi",
         [=](auto& rng) {
             const int32_t k = static_cast<int32_t>(1 + rng() % 100000);
             const Float48 x = fuzzing::must(fuzzing::ref_mul(fuzzing::ref_from_int(k), pi));
             return near(rng, x, static_cast<int>(rng() % 9) - 4);
         },
         n / 4},
        // A leading one and at most two more bits: subtracted from 2 pi or
        // pi/2 from far below, such an operand shifted down keeps long runs of
        // zeros, which random fractions all but never have.
        {"short fractions, 2^-33 to 2",
         [](auto& rng) {
             uint64_t fraction = 0;
             for (int k = static_cast<int>(rng() % 3); k > 0; --k)
                 fraction |= uint64_t{1} << (rng() % 39);
             return fuzzing::image(static_cast<int>(96 + rng() % 34), rng() & 1,
                                   fuzzing::hidden_bit | fraction);
         },
         n / 4},
        {"zeros",
         [](auto& rng) {
             Float48 z = random_arg(rng, 1, 1);
             z.bytes[0] = 0;
             return z;
         },
         64},
    };
}

TEST(Elementary, SineFollowsItsStepsBitForBit) {
    compare_with_reference(Fn::sin, sine_ranges());
}

TEST(Elementary, CosineFollowsItsStepsBitForBit) {
    compare_with_reference(Fn::cos, sine_ranges());
}

// The polynomial's steps on coefficient sets of their own against the Horner
// form redone on the reference arithmetic: random coefficients of both signs
// below 1 and arguments below 4, and Horner sums whose rounding carries out of
// an all-ones significand (1 - 2^-40 plus half its last unit), which random
// operands all but never give.
TEST(Elementary, PolynomialFollowsItsStepsBitForBit) {
    struct Case {
        const char* t;
        std::vector<const char*> coeff;
    };
    const Case carries[] = {
        // c0 t = 2^-41; + (1 - 2^-40) carries to 1.
        {"6D 00 00 00 00 00", {"6C 00 00 00 00 00", "80 FF FF FF FF 7F"}},
        // The same of the other sign: -2^-41 + -(1 - 2^-40).
        {"6D 00 00 00 00 80", {"6C 00 00 00 00 00", "80 FF FF FF FF FF"}},
        // The carry in the last step, after one where c0 t is lost below c1.
        {"6D 00 00 00 00 00", {"45 00 00 00 00 00", "6C 00 00 00 00 00", "80 FF FF FF FF 7F"}},
    };
    for (const Case& c : carries) {
        std::vector<Float48> coeff;
        std::vector<uint64_t> images;
        for (const char* k : c.coeff) {
            coeff.push_back(f48_image(k));
            images.push_back(detail::f48_image(coeff.back()));
        }
        const Float48 t = f48_image(c.t);
        const int count = static_cast<int>(coeff.size());
        EXPECT_EQ(f48_hex(detail::f48_from_image(
                      detail::f48_poly(detail::f48_image(t), images.data(), count))),
                  f48_hex(fuzzing::ref_poly(t, coeff.data(), count)))
            << c.t;
    }

    std::mt19937_64 rng(20240918);
    const long n = scaled(20000);
    for (long i = 0; i < n; ++i) {
        const int count = 1 + static_cast<int>(rng() % 8);
        Float48 coeff[8];
        uint64_t images[8];
        for (int k = 0; k < count; ++k) {
            coeff[k] = random_arg(rng, 41, 128);
            images[k] = detail::f48_image(coeff[k]);
        }
        const Float48 t = random_arg(rng, 1, 130);
        ASSERT_EQ(
            f48_hex(detail::f48_from_image(detail::f48_poly(detail::f48_image(t), images, count))),
            f48_hex(fuzzing::ref_poly(t, coeff, count)))
            << "t " << f48_hex(t) << ", " << count << " coefficients, c0 " << f48_hex(coeff[0]);
    }
}

// The exponential's ranges: quotients whose nearest half-integer is 0 and
// small ones; the whole range up to the bound and past it to 128 ln 2 (both
// tests of overflow); beyond, where the quotient itself is too large; next to
// the bound; and next to the odd multiples of ln 2 / 4, where the rounding of
// 2q to n turns.
TEST(Elementary, ExponentialFollowsItsStepsBitForBit) {
    const long n = scaled(20000);
    const Float48 bound = f48_image("87 E2 C7 33 0F 30");
    compare_with_reference(
        Fn::exp,
        {
            {"below 1", [](auto& rng) { return random_arg(rng, 1, 128); }, n},
            {"1 to 128", [](auto& rng) { return random_arg(rng, 129, 135); }, 2 * n},
            {"128 and up", [](auto& rng) { return random_arg(rng, 136, 255); }, n / 16},
            {"next to the bound",
             [=](auto& rng) { return near(rng, bound, static_cast<int>(rng() % 17) - 8); }, n / 16},
            {"next to the turns of n",
             [](auto& rng) {
                 const int32_t m = static_cast<int32_t>(rng() % 255);
                 Float48 x = fuzzing::must(
                     fuzzing::ref_mul(fuzzing::ref_from_int(2 * m + 1), fuzzing::constants::ln2));
                 x.bytes[0] = static_cast<uint8_t>(x.bytes[0] - 2); // (2m + 1) ln2 / 4
                 return near(rng, x, static_cast<int>(rng() % 9) - 4);
             },
             n / 4},
        });
}

} // namespace
