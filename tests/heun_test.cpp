// SPDX-License-Identifier: MIT
// The right-hand side, one Heun step, the reference curve and the advance of
// the abscissa of odestep, checked on values whose images are known.
#include <string>

#include <gtest/gtest.h>

#include "stepping.hpp"
#include "support/child.hpp"
#include "support/f48_images.hpp"

using namespace numcon;
using namespace odestep;
using testing_support::f48_exact;
using testing_support::f48_hex;
using testing_support::f48_image;

namespace {

const double some_abscissas[] = {0.0, 0.5, -3.25, 1e6};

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

// e^(2x) is out of range for |x| a little above 44, on both sides of 0.
TEST(Heun, ReferenceCurveOverflowIsRuntimeError205) {
    for (double x : {50.0, -50.0}) {
        const auto r = testing_support::run_in_child([x] { (void)reference_curve(f48_exact(x)); });
        EXPECT_TRUE(r.exited) << x;
        EXPECT_EQ(r.exit_status, 205) << x;
        EXPECT_NE(r.out.find("Runtime error 205 at "), std::string::npos) << x << ": " << r.out;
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
