// SPDX-License-Identifier: MIT
// Sine, cosine and exponential of Float48: the stored-constant images that the
// programs print, the reduction and overflow boundaries, and a differential
// check against MPFR over random arguments.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include <numcon/fault.hpp>

#include "float48/f48_elementary.hpp"
#include "support/child.hpp"
#include "support/f48_images.hpp"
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

struct Mpfr {
    mpfr_t v;
    Mpfr() { mpfr_init2(v, 64); }
    ~Mpfr() { mpfr_clear(v); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
};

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

} // namespace
