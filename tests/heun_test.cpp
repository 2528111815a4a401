// SPDX-License-Identifier: MIT
// The right-hand side, one Heun step, the reference curve and the advance of
// the abscissa of odestep, checked on values whose images are known and, at
// random points, against the method worked on the plain integer Float48 of
// the fuzz targets (fuzz/f48_reference.hpp), which shares no code with the
// library and is checked against exact arithmetic itself.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "f48_reference.hpp"
#include "stepping.hpp"
#include "support/child.hpp"
#include "support/f48_images.hpp"
#include "support/test_scale.hpp"

using namespace numcon;
using namespace odestep;
using testing_support::f48_exact;
using testing_support::f48_hex;
using testing_support::f48_image;

namespace {

const double some_abscissas[] = {0.0, 0.5, -3.25, 1e6};

// The method once more, one operation of the plain reference per step in the
// order of the method: a regrouping in the step or the curve gives other
// images than these at a good share of random points. The operands here
// never make an operation fail; one that did would stop the test with the
// reference's message.
namespace reference {

const Float48 four = f48_exact(4), five = f48_exact(5), half = f48_exact(0.5), two = f48_exact(2),
              three = f48_exact(3);
const Float48 curve_offset = f48_image("7F 29 5C 8F C2 75"); // nearest to 0.48

Float48 add(Float48 a, Float48 b) {
    return fuzzing::must(fuzzing::ref_add(a, b));
}
Float48 sub(Float48 a, Float48 b) {
    return fuzzing::must(fuzzing::ref_sub(a, b));
}
Float48 mul(Float48 a, Float48 b) {
    return fuzzing::must(fuzzing::ref_mul(a, b));
}
Float48 div(Float48 a, Float48 b) {
    return fuzzing::must(fuzzing::ref_div(a, b));
}

// (z - 4y) + 5
Float48 slope(Float48 y, Float48 z) {
    return add(sub(z, mul(four, y)), five);
}

// y' = (h/2) ((z + z) + F1 h) + y, z' = (h/2) (F1 + F2) + z, F2 at the Euler
// point (y + h z, z + F1 h).
StepResult step(Float48 h, Float48 y, Float48 z) {
    const Float48 f1 = slope(y, z);
    const Float48 half_h = mul(half, h);
    const Float48 y_next = add(mul(half_h, add(add(z, z), mul(f1, h))), y);
    const Float48 f2 = slope(add(mul(h, z), y), add(mul(f1, h), z));
    const Float48 z_next = add(mul(half_h, add(f1, f2)), z);
    return {y_next, z_next};
}

// ((e^(2x) (cos x + sin x)) + (3x)/5) + 0.48
Float48 curve(Float48 x) {
    const Float48 linear = div(mul(three, x), five);
    const Float48 wave = add(fuzzing::ref_cos(x), fuzzing::ref_sin(x));
    const Float48 growth = fuzzing::must(fuzzing::ref_exp(mul(two, x)));
    return add(add(mul(growth, wave), linear), curve_offset);
}

} // namespace reference

// A Float48 with a random 39-bit fraction and a magnitude in
// [2^(low - 1), 2^high), of either sign.
Float48 random_f48(std::mt19937_64& rng, int low, int high) {
    const uint64_t fraction = rng() & ((uint64_t{1} << 39) - 1);
    const int exponent = low + static_cast<int>(rng() % static_cast<uint64_t>(high - low + 1));
    Float48 r{};
    r.bytes[0] = static_cast<uint8_t>(128 + exponent);
    for (int i = 1; i <= 5; ++i)
        r.bytes[i] = static_cast<uint8_t>(fraction >> (8 * (i - 1)));
    if (rng() & 1) r.bytes[5] |= 0x80u;
    return r;
}

TEST(Heun, RhsIgnoresTheAbscissa) {
    for (double x : some_abscissas) {
        EXPECT_EQ(f48_hex(rhs(f48_exact(x), f48_exact(1), f48_exact(0))), f48_hex(f48_exact(1)));
        EXPECT_EQ(f48_hex(rhs(f48_exact(x), f48_exact(0), f48_exact(0))), f48_hex(f48_exact(5)));
        EXPECT_EQ(f48_hex(rhs(f48_exact(x), f48_exact(0.5), f48_exact(-1))), f48_hex(f48_exact(2)));
    }
}

// Intermediate values with few significant bits: no operation rounds, so the
// exact Heun formulas give the images.
TEST(Heun, ExactSteps) {
    struct Case {
        double h, y, z, y_next, z_next;
    };
    const Case cases[] = {
        {0.25, 1, 0, 1.03125, 0.28125},
        {0.25, 1.03125, 0.28125, 1.1376953125, 0.5712890625},
        {1, 1, 0, 1.5, 1.5},
        {-0.25, 1, 0, 1.03125, -0.21875},
    };
    for (const Case& c : cases) {
        for (double x : some_abscissas) {
            const StepResult r =
                heun_step(f48_exact(x), f48_exact(c.h), f48_exact(c.y), f48_exact(c.z));
            EXPECT_EQ(f48_hex(r.y_next), f48_hex(f48_exact(c.y_next))) << c.h << " " << c.y;
            EXPECT_EQ(f48_hex(r.z_next), f48_hex(f48_exact(c.z_next))) << c.h << " " << c.y;
        }
    }
}

TEST(Heun, StepAtRandomPoints) {
    std::mt19937_64 rng(20240611);
    const long count = testing_support::scaled(20000, 500);
    for (long n = 0; n < count; ++n) {
        const Float48 x = random_f48(rng, -12, 20);
        const Float48 h = random_f48(rng, -12, 1);
        const Float48 y = random_f48(rng, -8, 7);
        const Float48 z = random_f48(rng, -8, 7);
        ASSERT_EQ(f48_hex(rhs(x, y, z)), f48_hex(reference::slope(y, z)))
            << "y " << f48_hex(y) << ", z " << f48_hex(z);
        const StepResult expected = reference::step(h, y, z);
        const StepResult r = heun_step(x, h, y, z);
        ASSERT_EQ(f48_hex(r.y_next), f48_hex(expected.y_next))
            << "h " << f48_hex(h) << ", y " << f48_hex(y) << ", z " << f48_hex(z);
        ASSERT_EQ(f48_hex(r.z_next), f48_hex(expected.z_next))
            << "h " << f48_hex(h) << ", y " << f48_hex(y) << ", z " << f48_hex(z);
    }
}

// Steps of the runs 0 1 with n = 10 and 0 3 with n = 30 (h the Float48 nearest
// to 0.1), each where a regrouping changes the last bit of a result.
TEST(Heun, StepImagesThatTheGroupingDecides) {
    struct Case {
        const char* where;
        const char *y, *z, *y_next, *z_next;
    };
    const Case cases[] = {
        // (z - 4y) + 5, not z - (4y - 5); (h/2) (F1 + F2), not (h/2) F1 + (h/2) F2
        {"n = 10, point 0", "81 00 00 00 00 00", "00 00 00 00 00 00", "81 3D 0A D7 A3 00",
         "7D A3 70 3D 0A 57"},
        // (z - 4y) + 5, not (z + 5) - 4y
        {"n = 10, point 7", "81 EE 04 99 07 22", "80 71 93 6E C9 38", "81 22 AF BD B0 2B",
         "80 8D 7A EE C9 46"},
        // (h/2) ((z + z) + F1 h) + y, not y + (h z + (h/2) F1 h)
        {"n = 30, point 24", "81 63 3B 74 E7 08", "81 AE 26 7F 97 E0", "80 6F 08 5B 91 63",
         "81 64 37 58 FB E9"},
        // (z + z) + F1 h, not z + B with the predicted B = F1 h + z
        {"n = 30, point 30", "7D 73 96 DD BE 24", "81 9F E5 78 C6 84", "79 90 4B CD 96 A6",
         "80 94 F0 1A 5F A2"},
    };
    const Float48 h = f48_image("7D CD CC CC CC 4C");
    for (const Case& c : cases) {
        const StepResult expected = reference::step(h, f48_image(c.y), f48_image(c.z));
        EXPECT_EQ(f48_hex(expected.y_next), c.y_next) << c.where;
        EXPECT_EQ(f48_hex(expected.z_next), c.z_next) << c.where;
        const StepResult r = heun_step(Float48{}, h, f48_image(c.y), f48_image(c.z));
        EXPECT_EQ(f48_hex(r.y_next), c.y_next) << c.where;
        EXPECT_EQ(f48_hex(r.z_next), c.z_next) << c.where;
    }
}

TEST(Heun, ZeroStepLeavesThePointAlone) {
    const char* values[] = {"81 00 00 00 00 00", "7D CD CC CC CC 4C", "84 18 6B D7 A3 B4",
                            "00 00 00 00 00 00"};
    for (const char* y : values) {
        for (const char* z : values) {
            const StepResult r = heun_step(f48_exact(0.5), Float48{}, f48_image(y), f48_image(z));
            EXPECT_EQ(f48_hex(r.y_next), y) << y << " / " << z;
            EXPECT_EQ(f48_hex(r.z_next), z) << y << " / " << z;
        }
    }
}

TEST(Heun, ReferenceCurveImages) {
    struct Case {
        double x;
        const char* t;
    };
    const Case cases[] = {
        {0, "81 07 D7 A3 70 3D"}, {0.25, "82 C6 0B D9 A9 28"}, {0.5, "83 E4 05 D7 FF 0E"},
        {1, "84 18 6B D7 A3 34"}, {-1, "7E DA FC F0 9D A4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f48_hex(reference_curve(f48_exact(c.x))), c.t) << c.x;
}

// Abscissas of the run 0 3 with n = 30 where a regrouping of the curve changes
// the last bit.
TEST(Heun, ReferenceCurveImagesThatTheGroupingDecides) {
    struct Case {
        const char* where;
        const char *x, *t;
    };
    const Case cases[] = {
        // (R + P) + 0.48, not R + (P + 0.48)
        {"x[1]", "7D CD CC CC CC 4C", "81 41 B4 52 49 70"},
        // (3x)/5, not 0.6 x or 3 (x/5)
        {"x[17]", "81 9C 99 99 99 59", "85 17 35 3E D4 5A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f48_hex(reference::curve(f48_image(c.x))), c.t) << c.where;
        EXPECT_EQ(f48_hex(reference_curve(f48_image(c.x))), c.t) << c.where;
    }
}

TEST(Heun, ReferenceCurveAtRandomAbscissas) {
    std::mt19937_64 rng(20240612);
    const long count = testing_support::scaled(20000, 500);
    for (long n = 0; n < count; ++n) {
        // |x| below 32: e^(2x) stays in range.
        const Float48 x = random_f48(rng, -12, 5);
        ASSERT_EQ(f48_hex(reference_curve(x)), f48_hex(reference::curve(x))) << f48_hex(x);
    }
}

// e^(2x) is out of range for |x| a little above 44, on both sides of 0.
TEST(Heun, ReferenceCurveOverflowIsRuntimeError205) {
    for (double x : {50.0, -50.0}) {
        const auto r = testing_support::run_in_child([x] { (void)reference_curve(f48_exact(x)); });
        EXPECT_TRUE(r.exited) << x;
        EXPECT_EQ(r.exit_status, 205) << x;
        EXPECT_NE(r.out.find("Runtime error 205 at "), std::string::npos) << x << ": " << r.out;
    }
}

// The products by a power of two (four, two and one half in the step and the
// curve) that f48_ldexp forms as a move of the exponent byte: the image of
// f48_mul itself by every power of two the type holds, at the ends of the
// range, for zeros with other bits, both signs and random operands; a product
// beyond the range is the run-time error of the same product at the same
// statement.
TEST(Heun, PowerOfTwoProductsAreTheProducts) {
    std::vector<Float48> operands;
    for (const char* y : {"00 00 00 00 00 00", "00 E7 03 00 00 80", "01 00 00 00 00 00",
                          "01 FF FF FF FF FF", "02 12 34 56 78 9A", "03 00 00 00 00 80",
                          "81 00 00 00 00 00", "FC FF FF FF FF 7F", "FD FF FF FF FF FF"})
        operands.push_back(f48_image(y));
    std::mt19937_64 rng(20240613);
    for (int n = 0; n < 300; ++n)
        operands.push_back(random_f48(rng, -126, 124));
    // 2^n for every exponent byte 1..255.
    for (int power = -128; power <= 126; ++power) {
        const Float48 factor = detail::f48_from_image(static_cast<uint64_t>(129 + power));
        for (const Float48 y : operands) {
            const F48Result product = f48_try_mul(factor, y);
            const F48Result scaled = f48_try_ldexp(y, power);
            ASSERT_EQ(f48_hex(scaled.value), f48_hex(product.value))
                << f48_hex(y) << " * 2^" << power;
            ASSERT_EQ(scaled.fault, product.fault) << f48_hex(y) << " * 2^" << power;
        }
    }
    // Far beyond the range either way.
    for (const int power : {-100000, -300, 300, 100000}) {
        const F48Result r = f48_try_ldexp(f48_image("81 00 00 00 00 00"), power);
        EXPECT_EQ(r.fault, power < 0 ? Fault::none : Fault::overflow) << power;
        EXPECT_EQ(f48_hex(r.value), "00 00 00 00 00 00") << power;
    }

    const Where here = Where::current();
    const struct {
        int power;
        const char* y;
    } beyond[] = {{2, "FE 00 00 00 00 00"}, {2, "FF FF FF FF FF FF"}, {1, "FF 00 00 00 00 80"}};
    for (const auto& c : beyond) {
        const Float48 y = f48_image(c.y);
        const Float48 factor = detail::f48_from_image(static_cast<uint64_t>(129 + c.power));
        const auto quick = testing_support::run_in_child([&] { (void)f48_ldexp(y, c.power, here); });
        const auto product = testing_support::run_in_child([&] { (void)f48_mul(factor, y, here); });
        EXPECT_TRUE(quick.exited) << c.y;
        EXPECT_EQ(quick.exit_status, 205) << c.y;
        EXPECT_EQ(quick.out, product.out) << c.y;
    }
}

// Repeated addition of the Float48 nearest to 0.1: exactly 0.5 after five
// advances, 1 + 2^-39 after ten.
TEST(Heun, AbscissaAdvancesByRepeatedAddition) {
    step_state.x = Float48{};
    step_state.h = f48_image("7D CD CC CC CC 4C");
    for (int i = 0; i < 5; ++i)
        advance_abscissa();
    EXPECT_EQ(f48_hex(step_state.x), "80 00 00 00 00 00");
    for (int i = 0; i < 5; ++i)
        advance_abscissa();
    EXPECT_EQ(f48_hex(step_state.x), "81 01 00 00 00 00");
    EXPECT_EQ(f48_hex(step_state.h), "7D CD CC CC CC 4C");
    step_state.x = Float48{};
    step_state.h = Float48{};
}

} // namespace
