// SPDX-License-Identifier: MIT
// Text forms of Float48 and Float80: the digits of the known cases (the digits
// of scaling in the type itself, not the correctly rounded decimal), the field
// widths through the console writes, the powers of ten against GMP and MPFR,
// and random values against exact decimal references.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <numcon/console.hpp>
#include <numcon/text.hpp>

#include "float48/f48_pow10.hpp"
#include "support/child.hpp"
#include "support/exact_text.hpp"
#include "support/f48_images.hpp"
#include "support/gmp_reference.hpp"
#include "support/mpfr_reference.hpp"
#include "support/test_scale.hpp"
#include "text/f80_pow10.hpp"
#include "text/numtext_form.hpp"

using namespace numcon;
using testing_support::f48_exact_value;
using testing_support::f48_hex;
using testing_support::f48_image;
using testing_support::f48_nearest;
using testing_support::f80_of_mpfr;
using testing_support::mpfr_of_f80;
using testing_support::Mpq;
using testing_support::scaled;

namespace {

// ---------------------------------------------------------------------------
// Exact references.

Float48 f48_decimal(const char* text) {
    Mpq value;
    mpfr_t x;
    mpfr_init2(x, 256);
    mpfr_set_str(x, text, 10, MPFR_RNDN);
    // The literals here are short; 256 bits is far beyond what decides the
    // 40-bit rounding, and an exact rational is taken from that.
    mpfr_get_q(value.v, x);
    mpfr_clear(x);
    if (mpq_sgn(value.v) == 0) return Float48{};
    return f48_nearest(value.v);
}

// The Float80 nearest to a decimal literal (64-bit significand, ties to even).
Float80 f80_decimal(const char* text) {
    mpfr_t x;
    mpfr_init2(x, 64);
    mpfr_set_str(x, text, 10, MPFR_RNDN);
    const Float80 r = f80_of_mpfr(x);
    mpfr_clear(x);
    return r;
}

// ---------------------------------------------------------------------------
// The powers of ten.

TEST(NumText, Float48PowersOfTenAreTheNearestValues) {
    Mpq p;
    for (int k = 0; k < 10; ++k) {
        mpz_ui_pow_ui(mpq_numref(p.v), 10, static_cast<unsigned long>(4 * k));
        mpz_set_ui(mpq_denref(p.v), 1);
        EXPECT_EQ(f48_hex(detail::f48_pow10_base[k]), f48_hex(f48_nearest(p.v))) << "10^" << 4 * k;
    }
    // 10^38, the largest built, is in range and of the right size.
    Mpq v;
    f48_exact_value(v.v, detail::f48_pow10(38));
    EXPECT_NEAR(mpq_get_d(v.v), 1e38, 1e27);
}

TEST(NumText, Float80PowersOfTenAreTheNearestValues) {
    mpfr_t p;
    mpfr_init2(p, 64);
    for (int k = 0; k < 10; ++k) {
        const long n = 8L << k;
        mpfr_ui_pow_ui(p, 10, static_cast<unsigned long>(n), MPFR_RNDN);
        const Float80 want = f80_of_mpfr(p);
        EXPECT_EQ(detail::f80_pow10_binary[k].significand, want.significand) << "10^" << n;
        EXPECT_EQ(detail::f80_pow10_binary[k].sign_exponent, want.sign_exponent) << "10^" << n;
    }
    mpfr_clear(p);
}

// ---------------------------------------------------------------------------
// Known cases, as the console writes them: text right-aligned in the width.

struct F48Case {
    const char* value; // decimal literal, taken as the nearest Float48
    int16_t width;
    int16_t decimals;
    const char* text;
};

const F48Case f48_cases[] = {
    {"0.15", 3, 4, "0.1500"},
    {"-1.5", 2, 6, "-1.500000"},
    {"0", 2, 2, "0.00"},
    {"1.48", 2, 6, "1.480000"}, // digit string 147999999999, rounded at the 7th
    {"0.125", 2, 2, "0.13"},    // half up on the digit string
    {"2.5", 0, 0, "3"},
    {"-2.5", 0, 0, "-3"},
    {"0.5", 0, 0, "1"},
    {"0.4", 0, 0, "0"},
    {"99.995", 2, 2, "100.00"},
    {"-0.001", 2, 2, "-0.00"},
    {"-0.0001", 8, 2, "   -0.00"},
    {"123.456", 10, 2, "    123.46"},
    {"1e-5", 2, 6, "0.000010"},
    {"12345678901.5", 0, 0, "12345678901"}, // exact, but its digit string is 123456789014
    {"3.14159265358979", 0, 11, "3.14159265360"},
    {"3.14159265358979", 0, 15, "3.14159265360"},
    {"1e30", 0, 2, "1000000000000000000000000000000.00"},
    {"1e-30", 0, 12, "0.00000000000"},
    {"0.00625", 0, 2, "0.01"}, // K = 0 and d0 >= 5: a single 1 and E + 1
    {"0.0049", 0, 2, "0.00"},  // K = 0 and d0 < 5: nothing kept
    {"0.0001", 0, 2, "0.00"},  // K < 0
    {"-123.5", 6, 0, "  -124"},
    // The exponent form, the digit count taken from the width.
    {"1234.5678", 17, -1, " 1.2345678000E+03"},
    {"-1234.5678", 10, -1, "-1.235E+03"},
    {"1", 0, -1, " 1.0E+00"},
    {"1", 8, -1, " 1.0E+00"},
    {"1", 30, -1, "              1.0000000000E+00"},
    {"0", 17, -1, " 0.0000000000E+00"},
    {"-7.5e-10", 12, -1, "-7.50000E-10"},
    {"9.9999999", 8, -1, " 1.0E+01"}, // the carry raises the exponent
    {"1e-38", 10, -5, " 1.000E-38"},  // any negative decimals count alike
    {"1.7e38", 0, -1, " 1.7E+38"},
};

// The transcript of con_write_f48 / con_write_f80 in a child process: stdout is
// not a terminal, so the console writes a plain transcript there.
std::vector<std::string> transcript_lines(const testing_support::ChildResult& r) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : r.out) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(NumText, Float48KnownCasesThroughTheConsole) {
    auto r = testing_support::run_in_child([] {
        con_init();
        for (const F48Case& c : f48_cases) {
            con_write_f48(f48_decimal(c.value), c.width, c.decimals);
            con_writeln();
        }
        prog_halt(0);
    });
    ASSERT_TRUE(r.exited) << "signal " << r.term_signal << ", output " << r.out;
    EXPECT_EQ(r.exit_status, 0) << r.out;
    const std::vector<std::string> lines = transcript_lines(r);
    ASSERT_EQ(lines.size(), std::size(f48_cases)) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const F48Case& c = f48_cases[i];
        EXPECT_EQ(lines[i], c.text)
            << c.value << " width " << c.width << " decimals " << c.decimals;
    }
}

// The same cases without the console: the text form alone, padded here.
TEST(NumText, Float48TextsWithoutTheConsole) {
    for (const F48Case& c : f48_cases) {
        const int16_t form =
            c.decimals >= 0 ? c.decimals : static_cast<int16_t>(std::min(6 - c.width, -2));
        const std::string text = f48_to_text(f48_decimal(c.value), form);
        const std::size_t pad = c.width > int(text.size()) ? c.width - text.size() : 0;
        EXPECT_EQ(std::string(pad, ' ') + text, c.text) << c.value << " form " << form;
    }
}

TEST(NumText, Float48ZeroesAndFormLimits) {
    // A zero with other bits set prints as a zero; the sign bit still gives "-".
    EXPECT_EQ(f48_to_text(f48_image("00 E7 03 00 00 00"), 2), "0.00");
    EXPECT_EQ(f48_to_text(f48_image("00 00 00 00 00 80"), 2), "-0.00");
    EXPECT_EQ(f48_to_text(f48_image("81 00 00 00 00 00"), 32767), "1.00000000000");
    EXPECT_EQ(f48_to_text(f48_image("81 00 00 00 00 00"), -32768), " 1.0000000000E+00");
    EXPECT_EQ(f48_to_text(f48_image("81 00 00 00 00 00"), -1), " 1E+00");
    // The smallest and largest magnitudes.
    EXPECT_EQ(f48_to_text(f48_image("01 00 00 00 00 00"), -11), " 2.9387358771E-39");
    EXPECT_EQ(f48_to_text(f48_image("FF FF FF FF FF FF"), -11), "-1.7014118346E+38");
    EXPECT_EQ(f48_to_text(f48_image("FF FF FF FF FF FF"), 11).size(), f48_text_max_length);
}

struct F80Case {
    const char* value; // decimal literal, taken as the nearest Float80
    int16_t width;
    int16_t decimals;
    const char* text;
};

const F80Case f80_cases[] = {
    {"0.15", 3, 4, "0.1500"},
    {"0.075", 3, 4, "0.0750"},
    {"0.325", 3, 4, "0.3250"},
    {"0.00005", 3, 4, "0.0001"},
    {"0.00004999", 3, 4, "0.0000"},
    {"-2.5", 0, 0, "-3"},
    {"1234.5678", 20, -1, " 1.23456780000E+0003"},
    {"1", 0, -1, " 1.0E+0000"},
    {"1e36", 2, 2, " 1.00000000000000000E+0036"},
    {"9.99e35", 0, 1, "999000000000000000000000000000000000.0"},
    {"123456789.123456789", 0, 9, "123456789.123456789"}, // K >= 18: all 18 digits unrounded
    {"0.123456789012345678", 25, 18, "     0.123456789012345678"},
    {"-1e-300", 0, -1, "-1.0E-0300"},
    {"1e4000", 12, -3, " 1.000E+4000"},
    {"1.5e-4000", 0, -5, " 1.5E-4000"},
    {"5", 4, 0, "   5"},
};

TEST(NumText, Float80KnownCasesThroughTheConsole) {
    auto r = testing_support::run_in_child([] {
        con_init();
        for (const F80Case& c : f80_cases) {
            con_write_f80(f80_decimal(c.value), c.width, c.decimals);
            con_writeln();
        }
        prog_halt(0);
    });
    ASSERT_TRUE(r.exited) << "signal " << r.term_signal << ", output " << r.out;
    EXPECT_EQ(r.exit_status, 0) << r.out;
    const std::vector<std::string> lines = transcript_lines(r);
    ASSERT_EQ(lines.size(), std::size(f80_cases)) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const F80Case& c = f80_cases[i];
        EXPECT_EQ(lines[i], c.text)
            << c.value << " width " << c.width << " decimals " << c.decimals;
    }
}

TEST(NumText, Float80SpecialValuesZeroesAndDenormals) {
    const struct {
        Float80 v;
        int16_t form;
        const char* text;
    } cases[] = {
        {{0x8000000000000000, 0x7FFF}, 2, "INF"},
        {{0x8000000000000000, 0xFFFF}, -5, "-INF"},
        {{0x8000FFFFFFFFFFFF, 0x7FFF}, 2, "INF"}, // only the top 16 bits decide
        {{0xC000000000000000, 0xFFFF}, 2, "NAN"}, // no sign on a NaN
        {{0x8000000000000001, 0x7FFF}, 2, "INF"}, // a NaN, but only the top 16 bits decide
        {{0x8001000000000000, 0x7FFF}, 2, "NAN"},
        {{0x0000000000000000, 0x7FFF}, 2, "NAN"}, // pseudo-infinity
        {{0, 0}, 4, "0.0000"},
        {{0, 0x8000}, 4, "-0.0000"},
        {{0, 0}, -3, " 0.00E+0000"},
        {{0x0000000000000001, 0}, 4, "0.0000"}, // denormals print as zeros, unrounded
        {{0x7FFFFFFFFFFFFFFF, 0x8000}, 0, "-0"},
        {{0x7FFFFFFFFFFFFFFF, 0}, -18, " 0.00000000000000000E+0000"},
        {{0x8000000000000000, 0x3FFF}, 32767, "1.000000000000000000"},
        {{0x8000000000000000, 0x3FFF}, -32768, " 1.00000000000000000E+0000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f80_to_text(c.v, c.form), c.text)
            << std::hex << c.v.sign_exponent << " " << c.v.significand;
    }
    // An unnormal (integer bit clear) is refused by the arithmetic.
    EXPECT_EQ(f80_to_text(Float80{0x4000000000000000, 0x3FFF}, 2), "NAN");
}

TEST(NumText, Float80LargeValuesSwitchToTheExponentForm) {
    // E = 35 stays fixed with 36 integer digits, the longest text.
    const std::string longest = f80_to_text(f80_decimal("-9.99999999999999e35"), 18);
    EXPECT_EQ(longest, "-999999999999999000000000000000000000.000000000000000000");
    EXPECT_EQ(longest.size(), f80_text_max_length);
    EXPECT_EQ(f80_to_text(f80_decimal("-1e36"), 0), "-1.00000000000000000E+0036");
    const std::string largest = f80_to_text(Float80{0xFFFFFFFFFFFFFFFF, 0x7FFE}, 3);
    EXPECT_EQ(largest.substr(0, 16), " 1.1897314953572");
    EXPECT_EQ(largest.substr(20), "E+4932");
}

// The fixed layout into a buffer too short for its longest text takes a
// character-by-character road: it writes the same text, cut at the buffer's
// end, and nothing past it. Every capacity from none to more than the text.
TEST(NumText, FixedLayoutCutAtEveryCapacity) {
    const struct {
        const char* digits;
        int exponent;
        bool negative;
        int decimals;
        const char* text;
    } cases[] = {
        {"12345", 2, true, 3, "-123.450"},
        {"12345", 4, false, 0, "12345"},
        {"123", 6, false, 2, "1230000.00"}, // integer digits beyond the string
        {"7", 0, true, 0, "-7"},
        {"9", 0, false, 2, "9.00"},
        {"5", -1, false, 3, "0.500"},
        {"25", -3, false, 4, "0.0025"},
        {"25", -3, false, 3, "0.002"}, // one digit after the zeros
        {"5", -1, true, 2, "-0.50"},
        {"25", -3, false, 2, "0.00"}, // the zeros after the point fill the decimals
        {"25", -3, false, 1, "0.0"},
        {"", -5, false, 3, "0.000"},
    };
    for (const auto& c : cases) {
        detail::DigitString s{};
        s.count = static_cast<int>(std::strlen(c.digits));
        for (int i = 0; i < s.count; ++i)
            s.digit[i] = static_cast<uint8_t>(c.digits[i] - '0');
        s.exponent = c.exponent;
        const std::string want = c.text;
        for (std::size_t capacity = 0; capacity <= want.size() + 4; ++capacity) {
            char buffer[32];
            std::memset(buffer, '#', sizeof buffer);
            detail::TextBuffer out{buffer, capacity, 0};
            detail::text_fixed(out, s, c.negative, c.decimals);
            const std::size_t kept = std::min(capacity, want.size());
            EXPECT_EQ(std::string(buffer, out.length), want.substr(0, kept))
                << c.text << " capacity " << capacity;
            EXPECT_EQ(buffer[capacity], '#') << c.text << " capacity " << capacity;
        }
    }
}

// ---------------------------------------------------------------------------
// Random values.

// 2^b for a random b spread over the whole Float48 range, with a random
// fraction and sign; every exponent byte also comes with its extreme fractions.
std::vector<Float48> f48_samples(int random_count) {
    std::vector<Float48> out;
    for (int e = 1; e <= 255; ++e) {
        Float48 bottom{};
        bottom.bytes[0] = static_cast<uint8_t>(e);
        out.push_back(bottom);
        Float48 top{};
        top.bytes[0] = static_cast<uint8_t>(e);
        for (int i = 1; i <= 4; ++i)
            top.bytes[i] = 0xFF;
        top.bytes[5] = 0x7F;
        out.push_back(top);
    }
    std::mt19937_64 rng(48);
    for (int i = 0; i < random_count; ++i) {
        const uint64_t bits = rng();
        Float48 v{};
        v.bytes[0] = static_cast<uint8_t>(1 + bits % 255);
        for (int b = 1; b <= 5; ++b)
            v.bytes[b] = static_cast<uint8_t>(bits >> (8 * b + 8));
        out.push_back(v);
    }
    return out;
}

// Reading the 11-digit exponent form back gives v to within one unit of its
// 11th significant digit: wrong powers of ten or scaling show up at once.
TEST(NumText, Float48ExponentFormReadsBackWithinOneUnit) {
    Mpq v, back, diff, unit;
    for (const Float48 x : f48_samples(scaled(100000))) {
        const std::string text = f48_to_text(x, -11);
        ASSERT_EQ(text.size(), 17u) << text;
        ASSERT_TRUE(text[1] >= '1' && text[1] <= '9') << f48_hex(x) << " " << text;
        const testing_support::ExactText token(text.substr(text[0] == ' ' ? 1 : 0));
        const std::optional<Float48> read = text_to_f48(token.view());
        ASSERT_TRUE(read.has_value()) << text;
        f48_exact_value(v.v, x);
        f48_exact_value(back.v, *read);
        mpq_sub(diff.v, back.v, v.v);
        mpq_abs(diff.v, diff.v);
        // unit = 10^(floor(log10 |v|) - 10)
        mpq_abs(v.v, v.v);
        long e10 = 0;
        {
            char* s = nullptr;
            mpfr_t t;
            mpfr_init2(t, 128);
            mpfr_set_q(t, v.v, MPFR_RNDZ);
            mpfr_exp_t ex;
            s = mpfr_get_str(nullptr, &ex, 10, 30, t, MPFR_RNDZ);
            e10 = ex - 1;
            mpfr_free_str(s);
            mpfr_clear(t);
        }
        mpz_ui_pow_ui(mpq_numref(unit.v), 10, static_cast<unsigned long>(std::labs(e10 - 10)));
        mpz_set_ui(mpq_denref(unit.v), 1);
        if (e10 - 10 < 0) mpq_inv(unit.v, unit.v);
        ASSERT_LE(mpq_cmp(diff.v, unit.v), 0)
            << f48_hex(x) << " " << text << " -> " << f48_hex(*read);
    }
}

// The 18 digits of the exponent form against the correctly rounded decimal of
// MPFR, as the distance in units of the 18th digit (the digit strings may
// differ by one in their decimal exponent).
struct Float80Check {
    mpfr_t x;
    mpz_t mine, ref, scale;
    Float80Check() {
        mpfr_init2(x, 64);
        mpz_inits(mine, ref, scale, nullptr);
    }
    ~Float80Check() {
        mpfr_clear(x);
        mpz_clears(mine, ref, scale, nullptr);
    }
    Float80Check(const Float80Check&) = delete;
    Float80Check& operator=(const Float80Check&) = delete;

    // Returns the distance; `leading_zero` tells whether the text began with 0.
    double units(Float80 v, bool& leading_zero) {
        const std::string text = f80_to_text(v, -18);
        EXPECT_EQ(text.size(), 26u) << text;
        if (text.size() != 26) return 1e9;
        leading_zero = text[1] == '0';
        const std::string digits = text.substr(1, 1) + text.substr(3, 17);
        const long e = std::stol(text.substr(21));
        mpfr_of_f80(x, v);
        mpfr_abs(x, x, MPFR_RNDN);
        mpfr_exp_t ex;
        char* s = mpfr_get_str(nullptr, &ex, 10, 18, x, MPFR_RNDN);
        const long eref = ex - 1;
        mpz_set_str(ref, s, 10);
        mpfr_free_str(s);
        mpz_set_str(mine, digits.c_str(), 10);
        // Bring both to units of the 18th digit of the smaller exponent; the
        // distance is then taken in units of the coarser last digit of the
        // two, since a digit string that begins with 0 has only 17 digits.
        if (e > eref) {
            mpz_mul_ui(mine, mine, 10);
        } else if (e < eref) {
            mpz_mul_ui(ref, ref, 10);
        }
        if (std::labs(e - eref) > 1) return 1e9;
        mpz_sub(mine, mine, ref);
        mpz_abs(mine, mine);
        double d = mpz_get_d(mine);
        return e == eref ? d : d / 10; // in units of the coarser last digit
    }
};

// The scaled computation rounds about a dozen times in 64 bits and then to an
// integer, so its last digit may be one off the correctly rounded one (the
// largest difference over two million values was exactly 1 unit). A wrong
// power of ten or a wrong scale is off by far more.
constexpr double f80_digit_bound = 1.0;

TEST(NumText, Float80DigitsAgainstMpfr) {
    Float80Check check;
    double worst = 0;
    bool leading_zero = false;
    int leading_zeros = 0;
    // Every binary exponent at the bottom of its binade.
    for (int e = 1; e < 0x7FFF; ++e) {
        const double u =
            check.units(Float80{0x8000000000000000, static_cast<uint16_t>(e)}, leading_zero);
        worst = std::max(worst, u);
        leading_zeros += leading_zero;
        ASSERT_LE(u, f80_digit_bound) << "2^" << e - 16383;
    }
    // The estimate of the decimal exponent is one too high for some tiny values.
    EXPECT_GT(leading_zeros, 0);
    std::mt19937_64 rng(80);
    const int count = scaled(200000);
    for (int i = 0; i < count; ++i) {
        const uint64_t sig = rng() | (uint64_t{1} << 63);
        const uint16_t se = static_cast<uint16_t>((1 + rng() % 0x7FFE) | (rng() & 0x8000));
        const double u = check.units(Float80{sig, se}, leading_zero);
        worst = std::max(worst, u);
        ASSERT_LE(u, f80_digit_bound) << std::hex << se << " " << sig;
    }
    std::printf("largest difference in the 18th digit: %.2f units\n", worst);
}

TEST(NumText, TextsStayWithinTheirBounds) {
    std::mt19937_64 rng(52);
    const int count = scaled(20000);
    for (int i = 0; i < count; ++i) {
        Float48 a{};
        uint64_t bits = rng();
        for (int b = 0; b < 6; ++b)
            a.bytes[b] = static_cast<uint8_t>(bits >> (8 * b));
        Float80 f{rng(), static_cast<uint16_t>(rng())};
        for (int form = -20; form <= 20; ++form) {
            ASSERT_LE(f48_to_text(a, static_cast<int16_t>(form)).size(), f48_text_max_length)
                << f48_hex(a) << " form " << form;
            ASSERT_LE(f80_to_text(f, static_cast<int16_t>(form)).size(), f80_text_max_length)
                << std::hex << f.sign_exponent << " " << f.significand << " form " << form;
        }
    }
}

} // namespace
