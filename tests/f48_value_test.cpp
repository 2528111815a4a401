// SPDX-License-Identifier: MIT
// Float48 beside double and as a C++ value: the conversions to and from
// double (against GMP and against the narrowing of the widened value), the
// failing f48_from_double, comparison, the operators, the limits, the hash and
// the streams.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gmp.h>
#include <gtest/gtest.h>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <unordered_set>
#include <vector>

#include <numcon/float48.hpp>

#include "support/child.hpp"
#include "support/f48_images.hpp"
#include "support/gmp_reference.hpp"
#include "support/test_scale.hpp"

namespace {

using numcon::Float48;
using testing_support::f48_hex;
using testing_support::f48_image;
using testing_support::scaled;

using Limits = std::numeric_limits<Float48>;

// The 48 bits as one integer: the exponent byte lowest, the stored fraction from bit 8 up, the
// sign at bit 47. The masks with 0xFF and the steps of 1 << 8 below rest on this layout.
uint64_t image_of(Float48 v) {
    return numcon::detail::f48_image(v);
}

// One generator shared by the tests here, with a fixed seed so that a run can be repeated. What a
// test draws depends on the tests that ran before it in the process, so a filtered run sees other
// operands.
std::mt19937_64& rng() {
    static std::mt19937_64 g(48);
    return g;
}

// The exact Float80 of a double, from frexp and ldexp rather than from its bits.
numcon::Float80 widened(double d) {
    // Zero goes first because frexp gives it exponent 0, which would be biased to 16382 beside a
    // zero significand. Only the sign is carried over.
    if (d == 0) return {0, static_cast<uint16_t>(std::signbit(d) ? 0x8000 : 0)};
    int e = 0;
    const double m = std::frexp(std::fabs(d), &e); // [0.5, 1)
    // m has at most 53 significant bits, so scaling by 2^64 is exact and lands in [2^63, 2^64):
    // the explicit leading bit is set, for a subnormal double too.
    const auto significand = static_cast<uint64_t>(std::ldexp(m, 64));
    // m * 2^e is (2m) * 2^(e-1), hence the e - 1. For 1.0, frexp gives 0.5 and e = 1, so the
    // significand is 2^63 and the biased exponent 16383.
    const auto biased = static_cast<uint16_t>(e - 1 + 16383);
    return {significand, static_cast<uint16_t>((std::signbit(d) ? 0x8000 : 0) | biased)};
}

void expect_narrowed_like_float80(double d) {
    const numcon::F48Result got = numcon::f48_try_from_double(d);
    // NaN and infinity must not reach widened(), where frexp gives no usable exponent for them.
    // They are held to a fixed outcome instead: the invalid fault with an all-zero value.
    if (std::isnan(d) || std::isinf(d)) {
        EXPECT_EQ(got.fault, numcon::Fault::invalid) << d;
        EXPECT_EQ(image_of(got.value), 0u) << d;
        return;
    }
    const numcon::F48Result want = numcon::f80_try_to_f48(widened(d));
    EXPECT_EQ(got.fault, want.fault) << std::hexfloat << d;
    // Compared after a fault as well, so both conversions must also agree on the value that goes
    // with an overflow.
    EXPECT_EQ(f48_hex(got.value), f48_hex(want.value)) << std::hexfloat << d;
}

TEST(F48FromDouble, RandomDoublesNarrowLikeTheirFloat80) {
    const long n = scaled(200000);
    // Reaches past both ends of the range, which runs from 2^-128 to just under 2^127, so that
    // underflow and overflow are drawn as well as ordinary values.
    std::uniform_int_distribution<int> exponent(-140, 130);
    for (long i = 0; i < n; ++i) {
        // Any bit pattern (NaNs, infinities, subnormals), and values inside
        // and around the Float48 range.
        const uint64_t bits = rng()();
        expect_narrowed_like_float80(std::bit_cast<double>(bits));
        // bits >> 11 is a 53-bit integer, which a double holds exactly. Scaling by 2^(exponent -
        // 53) puts it below 2^exponent, and mostly in the binade just under that.
        const double inside = std::ldexp(static_cast<double>(bits >> 11), exponent(rng()) - 53);
        // Bit 0 was shifted out of the magnitude above, so using it as the sign keeps the two
        // independent.
        expect_narrowed_like_float80((bits & 1) ? -inside : inside);
        // Stops at the first bad operand, or one wrong rule would print a message for nearly every
        // draw.
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(F48FromDouble, BoundariesOfTheRangeAndOfTheRounding) {
    const double tiny = std::ldexp(1.0, -128);
    const double largest = std::ldexp(2.0 - std::ldexp(1.0, -39), 126);
    // Halfway between the largest value and 2^127. Half goes away from zero, so this is the first
    // double that overflows, while its lower neighbour still rounds down to the largest value.
    const double overflow_from = std::ldexp(2.0 - std::ldexp(1.0, -40), 126);
    const double inf = std::numeric_limits<double>::infinity();
    // Each limit comes with its neighbouring doubles, so a boundary off by one step shows. The
    // unit at 1 is 2^-39, so 1 + 2^-40 is an exact tie: away from zero gives 1 + 2^-39, where half
    // to even would give 1.
    const double values[] = {0.0,
                             -0.0,
                             tiny,
                             -tiny,
                             std::nextafter(tiny, 0.0),
                             std::nextafter(tiny, 1.0),
                             largest,
                             overflow_from,
                             std::nextafter(overflow_from, 0.0),
                             -overflow_from,
                             1.0 + std::ldexp(1.0, -40), // a tie: away from zero
                             std::nextafter(1.0 + std::ldexp(1.0, -40), 0.0),
                             -(1.0 + std::ldexp(1.0, -40)),
                             1.0 + 3 * std::ldexp(1.0, -40),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             inf,
                             -inf,
                             std::numeric_limits<double>::quiet_NaN(),
                             0.23};
    for (double d : values)
        expect_narrowed_like_float80(d);
    // The type's rule, shown on the values themselves.
    EXPECT_EQ(f48_hex(numcon::f48_try_from_double(1.0 + std::ldexp(1.0, -40)).value),
              "81 01 00 00 00 00");
    EXPECT_EQ(numcon::f48_try_from_double(overflow_from).fault, numcon::Fault::overflow);
    EXPECT_EQ(f48_hex(numcon::f48_try_from_double(largest).value), "FF FF FF FF FF 7F");
    EXPECT_EQ(f48_hex(numcon::f48_try_from_double(-0.0).value), "00 00 00 00 00 00");
    // A double just under 2^-128 becomes zero, although the smallest value is far nearer to it:
    // underflow does not round up.
    EXPECT_EQ(f48_hex(numcon::f48_try_from_double(std::nextafter(tiny, 0.0)).value),
              "00 00 00 00 00 00");
    EXPECT_EQ(numcon::f48_try_from_double(inf).fault, numcon::Fault::invalid);
}

// The failing form ends the process on a fault, so each call runs in a child and is judged by its
// exit status: 205 for overflow, 207 for an invalid operand. 1e39 overflows because the range ends
// near 1.7e38.
TEST(F48FromDouble, TheFailingFormEndsWithTheRuntimeError) {
    struct Case {
        double value;
        int status;
    };
    const Case cases[] = {{1e39, 205},
                          {-1e300, 205},
                          {std::numeric_limits<double>::infinity(), 207},
                          {std::numeric_limits<double>::quiet_NaN(), 207}};
    for (const Case& c : cases) {
        const auto r = testing_support::run_in_child([&] {
            volatile Float48 v = numcon::f48_from_double(c.value);
            (void)v;
            // Reached only if the conversion returns. Status 0 then differs from the expected one
            // and the case fails.
            std::exit(0);
        });
        EXPECT_TRUE(r.exited) << c.value;
        EXPECT_EQ(r.exit_status, c.status) << c.value;
        // rfind with position 0 matches only at the start of the text, so this is a prefix test;
        // what follows "at" is left open.
        EXPECT_EQ(r.out.rfind("Runtime error " + std::to_string(c.status) + " at ", 0), 0u)
            << r.out;
    }
    // An operand in range returns normally, so no child is needed. -2.5 is -1.25 * 2: exponent
    // byte 82, and A0 is the sign bit 80 plus 20 for the quarter.
    EXPECT_EQ(f48_hex(numcon::f48_from_double(-2.5)), "82 00 00 00 00 A0");
}

// The exact value of an image in GMP, against the double.
TEST(F48ToDouble, ExactOnRandomImagesAndZeroForEveryZeroImage) {
    const long n = scaled(200000);
    testing_support::Mpq exact, got;
    for (long i = 0; i < n; ++i) {
        // The low byte counts through all 256 exponent values in turn, so the extremes and the
        // zero exponent come up regularly instead of by luck; sign and fraction stay random.
        const uint64_t image = (rng()() & 0xFFFFFFFFFF00ull) | static_cast<uint64_t>(i % 256);
        const Float48 x = numcon::detail::f48_from_image(image);
        const double d = numcon::f48_to_double(x);
        if ((image & 0xFF) == 0) {
            ASSERT_EQ(std::bit_cast<uint64_t>(d), 0u) << f48_hex(x); // +0, whatever the bits
            // Zero images skip the round trip below: their stray fraction and sign bits are lost
            // in +0 and could not come back.
            continue;
        }
        testing_support::f48_exact_value(exact, x);
        // mpq_set_d takes the double without rounding, so the comparison that follows is exact and
        // allows no tolerance.
        mpq_set_d(got, d);
        ASSERT_TRUE(mpq_equal(exact, got)) << f48_hex(x) << " gave " << std::hexfloat << d
                                           << ", want " << testing_support::rational_text(exact);
        // And back the same way.
        ASSERT_EQ(image_of(numcon::f48_try_from_double(d).value), image) << f48_hex(x);
    }
    EXPECT_EQ(numcon::f48_to_double(Limits::max()), std::ldexp(2.0 - std::ldexp(1.0, -39), 126));
    EXPECT_EQ(numcon::f48_to_double(Limits::min()), std::ldexp(1.0, -128));
}

TEST(F48Value, ComparisonIsByValueAndEveryZeroIsEqual) {
    // A zero exponent byte means zero whatever the other bytes hold, so these differ in sign and
    // fraction yet are one value.
    const Float48 zeros[] = {f48_image("00 00 00 00 00 00"), f48_image("00 00 00 00 00 80"),
                             f48_image("00 E7 03 00 00 80"), f48_image("00 FF FF FF FF 7F")};
    for (Float48 a : zeros)
        for (Float48 b : zeros) {
            EXPECT_TRUE(a == b) << f48_hex(a) << " / " << f48_hex(b);
            EXPECT_TRUE((a <=> b) == 0) << f48_hex(a) << " / " << f48_hex(b);
            // Equal values must hash alike, or the unordered_set at the end of this test would
            // keep several zeros.
            EXPECT_EQ(std::hash<Float48>{}(a), std::hash<Float48>{}(b))
                << f48_hex(a) << " / " << f48_hex(b);
        }
    // Random values in the order of their doubles.
    std::vector<Float48> values;
    for (int i = 0; i < 2000; ++i)
        values.push_back(numcon::detail::f48_from_image(rng()() & 0xFFFFFFFFFFFFull));
    // The extremes are appended side by side, so the loop over neighbours compares the largest
    // with the lowest and the smallest positive with its negative.
    values.push_back(Limits::max());
    values.push_back(Limits::lowest());
    values.push_back(Limits::min());
    values.push_back(-Limits::min());
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        const Float48 a = values[i], b = values[i + 1];
        // Widening to double is exact, so the order of the doubles is the true order of the
        // values.
        const double da = numcon::f48_to_double(a), db = numcon::f48_to_double(b);
        EXPECT_EQ(a == b, da == db) << f48_hex(a) << " " << f48_hex(b);
        EXPECT_EQ(a < b, da < db) << f48_hex(a) << " " << f48_hex(b);
        EXPECT_EQ(a > b, da > db) << f48_hex(a) << " " << f48_hex(b);
        EXPECT_EQ(a != b, da != db) << f48_hex(a) << " " << f48_hex(b);
    }
    std::unordered_set<Float48> set(std::begin(zeros), std::end(zeros));
    EXPECT_EQ(set.size(), 1u);
}

TEST(F48Value, SignsAndOperatorsAreTheOperations) {
    const Float48 one = f48_image("81 00 00 00 00 00");
    const Float48 three = f48_image("82 00 00 00 00 40");
    EXPECT_EQ(f48_hex(-one), "81 00 00 00 00 80");
    EXPECT_EQ(f48_hex(-(-one)), "81 00 00 00 00 00");
    EXPECT_EQ(f48_hex(numcon::f48_abs(-three)), "82 00 00 00 00 40");
    // A zero never comes out with its sign bit set.
    EXPECT_EQ(f48_hex(-f48_image("00 00 00 00 00 00")), "00 00 00 00 00 00");
    EXPECT_EQ(f48_hex(numcon::f48_abs(f48_image("00 E7 03 00 00 80"))), "00 00 00 00 00 00");
    for (int i = 0; i < 1000; ++i) {
        // Fixed exponent bytes keep the operations clear of faults: 90 puts a in [2^15, 2^16) in
        // magnitude and 70 puts b in [2^-17, 2^-16), so b is never zero and no result leaves the
        // range.
        const Float48 a = numcon::detail::f48_from_image((rng()() & 0xFFFFFFFFFF00ull) | 0x90);
        const Float48 b = numcon::detail::f48_from_image((rng()() & 0xFFFFFFFFFF00ull) | 0x70);
        EXPECT_EQ(f48_hex(a + b), f48_hex(numcon::f48_add(a, b)));
        EXPECT_EQ(f48_hex(a - b), f48_hex(numcon::f48_sub(a, b)));
        EXPECT_EQ(f48_hex(a * b), f48_hex(numcon::f48_mul(a, b)));
        EXPECT_EQ(f48_hex(a / b), f48_hex(numcon::f48_div(a, b)));
        // Each compound operator works on the result of the one before, so c must equal the nested
        // calls below, read from the inside out: ((a + b) * b - a) / b with a rounding at every
        // step.
        Float48 c = a;
        c += b;
        c *= b;
        c -= a;
        c /= b;
        EXPECT_EQ(f48_hex(c),
                  f48_hex(numcon::f48_div(
                      numcon::f48_sub(numcon::f48_mul(numcon::f48_add(a, b), b), a), b)));
    }
    const auto by_zero = testing_support::run_in_child([&] {
        volatile Float48 v = one / Float48{};
        (void)v;
        std::exit(0);
    });
    EXPECT_EQ(by_zero.exit_status, 200);
    const auto overflow = testing_support::run_in_child([&] {
        volatile Float48 v = Limits::max() + Limits::max();
        (void)v;
        std::exit(0);
    });
    EXPECT_EQ(overflow.exit_status, 205);
}

TEST(F48Value, Limits) {
    static_assert(Limits::is_specialized && Limits::is_signed && !Limits::is_integer);
    static_assert(!Limits::has_infinity && !Limits::has_quiet_NaN && !Limits::has_signaling_NaN);
    // 40 digits are the 39 stored fraction bits and the implied leading one. digits10 is 39 *
    // log10(2), about 11.7, rounded down.
    static_assert(Limits::digits == 40 && Limits::radix == 2 && Limits::digits10 == 11);
    static_assert(Limits::round_style == std::round_to_nearest);
    const Float48 one = f48_image("81 00 00 00 00 00");
    EXPECT_EQ(numcon::f48_to_double(Limits::min()), std::ldexp(1.0, -128));
    EXPECT_EQ(numcon::f48_to_double(Limits::max()), std::ldexp(2.0 - std::ldexp(1.0, -39), 126));
    EXPECT_TRUE(Limits::lowest() == -Limits::max());
    EXPECT_EQ(numcon::f48_to_double(Limits::round_error()), 0.5);
    // epsilon: 1 and the next value apart.
    EXPECT_EQ(f48_hex(numcon::f48_sub(f48_image("81 01 00 00 00 00"), one)),
              f48_hex(Limits::epsilon()));
    // 2^(min_exponent - 1) is min(); 2^(max_exponent - 1) fits, 2^max_exponent does not.
    EXPECT_EQ(numcon::f48_to_double(Limits::min()), std::ldexp(1.0, Limits::min_exponent - 1));
    // Together these pin max_exponent to 127: 2^126 has the top exponent byte FF, and 2^127 would
    // need one more.
    EXPECT_EQ(numcon::f48_try_from_double(std::ldexp(1.0, Limits::max_exponent - 1)).fault,
              numcon::Fault::none);
    EXPECT_EQ(numcon::f48_try_from_double(std::ldexp(1.0, Limits::max_exponent)).fault,
              numcon::Fault::overflow);
    EXPECT_GE(numcon::f48_to_double(Limits::max()), std::pow(10.0, Limits::max_exponent10));
    EXPECT_LE(numcon::f48_to_double(Limits::min()), std::pow(10.0, Limits::min_exponent10));

    // max_digits10: every shortest text has at most 14 digits, and 13 are not
    // enough above 1000, where the values lie 2^-30 apart and 13 digits 1e-9.
    int most = 0;
    const uint64_t base = numcon::detail::f48_image(f48_image("8A 00 00 00 00 7A")); // 1000
    for (uint64_t step = 0; step < 200000; ++step) {
        char text[numcon::f48_chars_max_length];
        // The fraction starts above the exponent byte, so adding 1 << 8 moves to the next Float48.
        // 200000 steps of 2^-30 go only about 0.0002 past 1000, within one binade.
        const Float48 v = numcon::detail::f48_from_image(base + (step << 8));
        const auto r = numcon::to_chars(text, text + sizeof text, v);
        int digits = 0;
        // The text is bounded by r.ptr, not by a terminator. The sign, if any, and the point are
        // not counted.
        for (const char* p = text; p != r.ptr; ++p)
            digits += *p >= '0' && *p <= '9';
        most = std::max(most, digits);
    }
    // Equality checks both sides: a longer text would break the limit, and none reaching it would
    // mean the limit is too large.
    EXPECT_EQ(most, Limits::max_digits10);
}

TEST(F48Value, StreamsWriteTheShortestAndReadByFromChars) {
    std::ostringstream out;
    out << f48_image("7E 52 B8 1E 85 6B") << ' ' << -f48_image("81 00 00 00 00 00") << ' '
        << std::setw(6) << f48_image("84 00 00 00 00 20");
    // The width applies to the whole number: "10" is padded to six columns, and its four blanks
    // follow the written space.
    EXPECT_EQ(out.str(), "0.23 -1     10");

    std::istringstream in("  0.23\n-1e1 7.5x");
    Float48 a{}, b{}, c{};
    in >> a >> b;
    EXPECT_EQ(f48_hex(a), "7E 52 B8 1E 85 6B");
    EXPECT_EQ(f48_hex(b), "84 00 00 00 00 A0");
    // The reading of b stopped at the blank before 7.5, so the end of the stream has not been
    // touched.
    EXPECT_TRUE(in.good());
    in >> c; // "7.5" then 'x' stays in the stream
    EXPECT_EQ(f48_hex(c), "83 00 00 00 00 70");
    EXPECT_TRUE(in.good());

    // Two of these are well formed but out of range: 1e99 is too large, and 2.938735877e-39 lies
    // just under 2^-128. The others lack digits in the number or in its exponent.
    for (const char* text : {"abc", "1e99", "-", "1e", "1e+x", ".e1", "2.938735877e-39"}) {
        std::istringstream bad(text);
        Float48 v = f48_image("81 00 00 00 00 00");
        bad >> v;
        EXPECT_TRUE(bad.fail()) << text;
        // v started as 1 so that a write on failure would show: a failed read must leave the
        // target alone.
        EXPECT_EQ(f48_hex(v), "81 00 00 00 00 00") << text;
    }
    // The run stops where the number cannot go on, as for a double.
    // A second exponent letter is not taken either.
    std::istringstream two("1e5-3 2e1e");
    Float48 first{}, second{}, third{};
    // The first read takes "1e5" and stops at the minus, since a sign is allowed only at the start
    // or right after the exponent letter. The second then reads -3 with no blank between them.
    two >> first >> second >> third;
    EXPECT_EQ(f48_hex(first), "91 00 00 00 50 43");
    EXPECT_EQ(f48_hex(second), "82 00 00 00 00 C0");
    EXPECT_EQ(f48_hex(third), "85 00 00 00 00 20");
    EXPECT_TRUE(two.good());
    EXPECT_EQ(two.peek(), 'e');
    std::istringstream end("5");
    Float48 v{};
    end >> v;
    // Running into the end while reading digits sets eof, but the number is complete, so fail must
    // stay clear.
    EXPECT_TRUE(end.eof() && !end.fail());
    EXPECT_EQ(f48_hex(v), "83 00 00 00 00 20");
}

} // namespace
