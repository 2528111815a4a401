// SPDX-License-Identifier: MIT
// The public Float80 operations: results at the edges that the programs rely
// on, and every failure as the run-time error that ends the process.
#include <gtest/gtest.h>

#include <compare>
#include <functional>
#include <string>

#include <numcon/float80.hpp>

#include "support/child.hpp"
#include "support/f80_random.hpp"

namespace {

using namespace numcon;
using testing_support::f80_hex;
using testing_support::f80_same;

// Float80 pairs a 64-bit significand, whose top bit is the explicit integer bit, with a word
// holding the sign in bit 15 and an exponent biased by 0x3FFF. So {top, 0x3FFF} is 1, {top,
// 0x4000} is 2, and setting 0x8000 in the second field negates.
constexpr uint64_t top = 1ULL << 63;
constexpr Float80 one{top, 0x3FFF}, two{top, 0x4000}, zero{0, 0}, minus_zero{0, 0x8000};
constexpr Float80 inf{top, 0x7FFF}, largest{~0ULL, 0x7FFE}, normal_min{top, 1};
// Exponent field 0 has the same scale as field 1, so denormal_min is 2^-16445, and
// pseudo_denormal, with its integer bit set, has the same value as normal_min in another encoding.
constexpr Float80 denormal_min{1, 0}, pseudo_denormal{top, 0};
// Bit 62 separates the two NaNs: set in the quiet one, clear in the signalling one, which needs
// another nonzero fraction bit so as not to be infinity.
constexpr Float80 qnan{0xC000000000000000ULL, 0x7FFF}, snan{0x8000000000000001ULL, 0x7FFF};
// A nonzero exponent with the integer bit clear: arithmetic and comparison refuse this encoding
// with 207.
constexpr Float80 unnormal{0x4000000000000000ULL, 0x3FFF};

// Exact only for n from -16382 to 16383. One more gives the exponent of infinity, and one less
// gives field 0, which still means 2^-16382.
Float80 pow2(int n) {
    return {top, static_cast<uint16_t>(0x3FFF + n)};
}

TEST(F80Ops, RoundsToNearestEvenAt64Bits) {
    f80_setup();
    // 2^-64 is half a unit of 1: the tie goes to the even 1.
    EXPECT_TRUE(f80_same(f80_add(one, pow2(-64)), one));
    // 3 * 2^-64 lies above the midpoint 2^-63 + 2^-64... rounds to 1 + 2^-62.
    EXPECT_TRUE(f80_same(f80_add(one, Float80{3ULL << 62, 0x3FFF - 63}), Float80{top | 2, 0x3FFF}));
    // 1 - 2^-65 is the tie below 1 (units 2^-64): rounds to the even 1.
    EXPECT_TRUE(f80_same(f80_sub(one, pow2(-65)), one));
    // 1/3 to 64 bits, and back by the grid's divisor four.
    EXPECT_TRUE(f80_same(f80_div(one, Float80{0xC000000000000000ULL, 0x4000}),
                         Float80{0xAAAAAAAAAAAAAAABULL, 0x3FFD}));
    // 3 / 4 = 0.75 is exact: the significand stays and only the exponent drops by two.
    EXPECT_TRUE(f80_same(f80_div(Float80{0xC000000000000000ULL, 0x4000}, Float80{top, 0x4001}),
                         Float80{0xC000000000000000ULL, 0x3FFE}));
    EXPECT_TRUE(f80_same(f80_mul(two, Float80{top, 0xBFFF}), Float80{top, 0xC000}));
}

TEST(F80Ops, UnderflowDeliversTheRoundedResult) {
    // Half of 2^-16382 no longer fits a normal number, so the significand shifts right by one
    // under exponent field 0. The test runs in its own process, so an underflow treated as an
    // error would end it here.
    EXPECT_TRUE(f80_same(f80_mul(normal_min, Float80{top, 0x3FFE}), Float80{top >> 1, 0}));
    EXPECT_TRUE(f80_same(f80_mul(denormal_min, denormal_min), zero));
    EXPECT_TRUE(f80_same(f80_div(normal_min, largest), zero));
    EXPECT_TRUE(f80_same(f80_sub(one, one), zero));
    EXPECT_TRUE(f80_same(f80_add(minus_zero, minus_zero), minus_zero));
}

TEST(F80Ops, AbsClearsOnlyTheSign) {
    EXPECT_TRUE(f80_same(f80_abs(Float80{0x123456789ABCDEF0ULL, 0xC123}),
                         Float80{0x123456789ABCDEF0ULL, 0x4123}));
    EXPECT_TRUE(f80_same(f80_abs(minus_zero), zero));
    // Exact even on values that arithmetic would refuse.
    EXPECT_TRUE(f80_same(f80_abs(Float80{snan.significand, 0xFFFF}), snan));
}

TEST(F80Ops, CompareOrdersByValue) {
    struct Case {
        Float80 a, b;
        std::weak_ordering want;
    };
    // Cases where comparing the raw fields would mislead: zeros of either sign are equal, a larger
    // magnitude is smaller among negatives, and the pseudo-denormal equals normal_min despite its
    // lower exponent field.
    const Case cases[] = {
        {zero, minus_zero, std::weak_ordering::equivalent},
        {minus_zero, zero, std::weak_ordering::equivalent},
        {one, two, std::weak_ordering::less},
        {Float80{top, 0xBFFF}, Float80{top, 0xBFFE}, std::weak_ordering::less}, // -1 < -0.5
        {Float80{top, 0xBFFF}, zero, std::weak_ordering::less},
        {minus_zero, Float80{top, 0xBFFF}, std::weak_ordering::greater},
        {denormal_min, zero, std::weak_ordering::greater},
        {Float80{1, 0x8000}, minus_zero, std::weak_ordering::less},
        {pseudo_denormal, normal_min, std::weak_ordering::equivalent},
        {Float80{~0ULL >> 1, 0}, normal_min, std::weak_ordering::less},
        {inf, largest, std::weak_ordering::greater},
        {Float80{top, 0xFFFF}, Float80{~0ULL, 0xFFFE}, std::weak_ordering::less},
        {Float80{top | 1, 0x3FFF}, one, std::weak_ordering::greater},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(f80_compare(c.a, c.b) == c.want) << f80_hex(c.a) << " vs " << f80_hex(c.b);
    }
}

// The body is expected to end the process with the given status, so it must run only in a child.
struct FailureCase {
    const char* name;
    std::function<void()> body;
    int status;
};

// Shown by GoogleTest beside the case's name instead of the record's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// The volatile store uses the result, so the compiler cannot drop the operation as dead code.
void keep(Float80 v) {
    volatile uint64_t sink = v.significand;
    (void)sink;
}

class F80Failure : public testing::TestWithParam<FailureCase> {};

TEST_P(F80Failure, EndsWithRuntimeError) {
    const FailureCase& c = GetParam();
    testing_support::ChildResult r = testing_support::run_in_child([&] {
        f80_setup();
        c.body();
    });
    // A child killed by a signal has no exit status worth checking, so the test stops here.
    ASSERT_TRUE(r.exited) << "signal " << r.term_signal;
    EXPECT_EQ(r.exit_status, c.status);
    // For status 200 the output must begin with "Runtime error 200 at "; what follows is left
    // unchecked. The substr call below also copes with output shorter than the prefix.
    std::string prefix = "Runtime error " + std::to_string(c.status) + " at ";
    EXPECT_EQ(r.out.substr(0, prefix.size()), prefix) << r.out;
}

// A finite nonzero value over zero gives 200, but 0/0 and a NaN over zero count as invalid and
// give 207.
const FailureCase failure_cases[] = {
    {"DivideByZero", [] { keep(f80_div(one, zero)); }, 200},
    {"DivideNegativeByMinusZero",
     [] {
         keep(f80_div(Float80{top, 0xBFFF}, minus_zero));
     },
     200},
    {"DivideDenormalByZero", [] { keep(f80_div(denormal_min, zero)); }, 200},
    {"ZeroByZero", [] { keep(f80_div(zero, zero)); }, 207},
    {"InfinityByInfinity", [] { keep(f80_div(inf, inf)); }, 207},
    {"InfinityMinusInfinity", [] { keep(f80_sub(inf, inf)); }, 207},
    {"ZeroTimesInfinity", [] { keep(f80_mul(zero, inf)); }, 207},
    {"AddOverflow", [] { keep(f80_add(largest, largest)); }, 205},
    {"MulOverflow", [] { keep(f80_mul(largest, two)); }, 205},
    {"DivOverflow",
     [] {
         // Dividing by 0.5 doubles the largest finite value, which pushes its exponent from 0x7FFE
         // to 0x7FFF.
         keep(f80_div(largest, Float80{top, 0x3FFE}));
     },
     205},
    {"SubOverflow",
     [] {
         // Subtracting the negative of the largest value adds the two magnitudes.
         keep(f80_sub(largest, Float80{~0ULL, 0xFFFE}));
     },
     205},
    {"QuietNanOperand", [] { keep(f80_add(qnan, one)); }, 207},
    {"SignallingNanOperand", [] { keep(f80_mul(one, snan)); }, 207},
    {"QuietNanDividedByZero", [] { keep(f80_div(qnan, zero)); }, 207},
    {"UnnormalOperand", [] { keep(f80_sub(one, unnormal)); }, 207},
    {"CompareQuietNan", [] { (void)f80_compare(qnan, one); }, 207},
    {"CompareSignallingNan", [] { (void)f80_compare(one, snan); }, 207},
    {"CompareUnnormal", [] { (void)f80_compare(unnormal, one); }, 207},
};

INSTANTIATE_TEST_SUITE_P(Cases, F80Failure, testing::ValuesIn(failure_cases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             // GoogleTest builds test names from this, so each name must be unique
                             // and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// Infinite operands are valid: only their invalid combinations fail.
TEST(F80Ops, InfinitiesPassThrough) {
    // Run in a child because a wrongly raised error would end the process; here it shows up as a
    // nonzero exit status instead.
    testing_support::ChildResult r = testing_support::run_in_child([] {
        f80_setup();
        Float80 x = f80_add(inf, one);
        // Infinity over zero is an exact infinity, not a division by zero, so no 200 may arise.
        // The next step turns it into minus infinity, which must compare below the most negative
        // finite value.
        x = f80_div(x, zero);
        x = f80_mul(x, Float80{top, 0xBFFF});
        bool ok = f80_same(x, Float80{top, 0xFFFF}) &&
                  f80_compare(x, Float80{~0ULL, 0xFFFE}) == std::weak_ordering::less;
        std::_Exit(ok ? 0 : 1);
    });
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.out;
}

} // namespace
