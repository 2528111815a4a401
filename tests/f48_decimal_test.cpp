// SPDX-License-Identifier: MIT
// to_chars and from_chars against exact integer arithmetic in GMP: from_chars
// gives the nearest Float48 (halves away from zero) of random, tied and long
// decimals and of the range ends; to_chars gives a decimal inside the interval
// that reads back to the value, with no shorter one there, and of its length
// the nearest.
#include <cstdint>
#include <cstring>
#include <gmp.h>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <numcon/float48.hpp>

#include "support/exact_text.hpp"
#include "support/f48_images.hpp"
#include "support/gmp_reference.hpp"
#include "support/test_scale.hpp"

namespace {

using numcon::Float48;
using testing_support::ExactText;
using testing_support::f48_hex;
using testing_support::f48_image;
using testing_support::Mpz;
using testing_support::scaled;

uint64_t image_of(Float48 v) {
    return numcon::detail::f48_image(v);
}

// 10^n, computed once.
const mpz_t& pow10(long n) {
    static std::vector<std::unique_ptr<Mpz>> table;
    while (static_cast<long>(table.size()) <= n) {
        table.push_back(std::make_unique<Mpz>());
        mpz_ui_pow_ui(*table.back(), 10, static_cast<unsigned long>(table.size() - 1));
    }
    return table[static_cast<std::size_t>(n)]->v;
}

// v *= 2^twos * 10^tens for nonnegative exponents.
void scale(mpz_t v, long twos, long tens) {
    if (twos > 0) mpz_mul_2exp(v, v, static_cast<mp_bitcnt_t>(twos));
    if (tens > 0) mpz_mul(v, v, pow10(tens));
}

// The sign of d * 10^p - n * 2^f.
int compare(const mpz_t d, long p, const mpz_t n, long f) {
    static Mpz left, right; // kept from call to call: no allocation each time
    mpz_set(left, d);
    mpz_set(right, n);
    scale(left, -f, 0);
    scale(left, 0, p);
    scale(right, f, 0);
    scale(right, 0, -p);
    return mpz_cmp(left, right);
}

// The reference: the Float48 nearest to digits * 10^k, halves away from zero,
// or nothing (out of range) when that is not a Float48 or the type's
// narrowing would give zero for a nonzero value (below 2^-128).
struct Expected {
    bool in_range;
    uint64_t image;
};

Expected reference(bool negative, const mpz_t digits, long k) {
    if (mpz_sgn(digits) == 0) return {true, 0};
    static Mpz num, den; // kept from call to call: no allocation each time
    mpz_set(num, digits);
    mpz_set_ui(den, 1);
    scale(num, 0, k);
    scale(den, 0, -k);
    const testing_support::F48Rounded r = testing_support::f48_round_half_away(num, den, negative);
    if (r.e_before <= 0 || r.e_after >= 256) return {false, 0};
    return {true, image_of(testing_support::f48_of_rounded(r))};
}

// digits (no sign, no point) and k: the text "<digits>e<k>" with a sign.
std::string text_of(bool negative, const std::string& digits, long k) {
    return (negative ? "-" : "") + digits + "e" + std::to_string(k);
}

void expect_reads(const std::string& text, bool negative, const std::string& digits, long k) {
    Mpz d(digits.c_str());
    const Expected want = reference(negative, d, k);
    const Float48 sentinel = f48_image("12 34 56 78 9A BC");
    Float48 got = sentinel;
    const ExactText exact(text);
    const auto r = numcon::from_chars(exact.begin(), exact.end(), got);
    ASSERT_EQ(r.ptr, exact.end()) << text;
    if (want.in_range) {
        ASSERT_EQ(r.ec, std::errc{}) << text;
        ASSERT_EQ(image_of(got), want.image)
            << text << " read as " << f48_hex(got) << ", nearest is "
            << f48_hex(numcon::detail::f48_from_image(want.image));
    } else {
        ASSERT_EQ(r.ec, std::errc::result_out_of_range) << text << " read as " << f48_hex(got);
        ASSERT_EQ(image_of(got), image_of(sentinel)) << "value written on " << text;
    }
}

std::mt19937_64& rng() {
    static std::mt19937_64 g(20261222);
    return g;
}

// A random image with exponent byte `e` (1..255).
uint64_t random_image(uint32_t e) {
    return (rng()() & 0xFFFFFFFFFF00ull) | e;
}

// The exact decimal of (2M + 1) * 2^(E - 1), the point halfway between the
// image and the next larger magnitude: digits and power of ten.
void midpoint_decimal(uint64_t image, std::string& digits, long& k) {
    const uint64_t m = ((image >> 8) & ((uint64_t{1} << 39) - 1)) | (uint64_t{1} << 39);
    const long f = static_cast<long>(image & 0xFF) - 168 - 1;
    Mpz v;
    mpz_set_ui(v, 2 * m + 1);
    if (f >= 0) {
        mpz_mul_2exp(v, v, static_cast<mp_bitcnt_t>(f));
        k = 0;
    } else {
        Mpz p;
        mpz_ui_pow_ui(p, 5, static_cast<unsigned long>(-f));
        mpz_mul(v, v, p);
        k = f;
    }
    char* s = mpz_get_str(nullptr, 10, v);
    digits = s;
    void (*release)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &release);
    release(s, std::strlen(s) + 1);
}

TEST(F48FromChars, TiesGoAwayFromZeroAndTheNeighboursOfTiesToTheirSide) {
    const long n = scaled(100000);
    for (long i = 0; i < n; ++i) {
        const uint64_t image = random_image(static_cast<uint32_t>(i % 255 + 1));
        const bool negative = (image >> 47) != 0;
        std::string digits;
        long k = 0;
        midpoint_decimal(image, digits, k);
        // The tie itself, then just above it and just below it.
        expect_reads(text_of(negative, digits, k), negative, digits, k);
        const std::string above = digits + "000000000000000000001";
        expect_reads(text_of(negative, above, k - 21), negative, above, k - 21);
        std::string below = digits;
        for (std::size_t j = below.size(); j-- > 0;) { // digits - 1; the last digit is odd
            if (below[j] != '0') {
                --below[j];
                break;
            }
            below[j] = '9';
        }
        below += "99999999999999999999";
        expect_reads(text_of(negative, below, k - 20), negative, below, k - 20);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(F48FromChars, RandomDecimalsInEverySyntaxGiveTheNearest) {
    const long n = scaled(300000);
    std::uniform_int_distribution<int> length(1, 30), digit(0, 9), coin(0, 3);
    std::uniform_int_distribution<long> exponent(-62, 45);
    for (long i = 0; i < n; ++i) {
        std::string digits;
        const int count = i % 50 == 0 ? 150 + length(rng()) * 10 : length(rng());
        for (int j = 0; j < count; ++j)
            digits.push_back(static_cast<char>('0' + digit(rng())));
        const bool negative = coin(rng()) == 0;
        const long k = exponent(rng()) - (count > 30 ? count - 20 : 0);
        // The same value written with a point somewhere, 'E' or a '+'.
        std::uniform_int_distribution<int> where(0, count);
        const int point = where(rng());
        const long shown_exponent = k + (count - point);
        std::string text = negative ? "-" : "";
        text += digits.substr(0, static_cast<std::size_t>(point));
        text += ".";
        text += digits.substr(static_cast<std::size_t>(point));
        text += coin(rng()) == 0 ? "E" : "e";
        if (shown_exponent >= 0 && coin(rng()) == 0) text += "+";
        text += std::to_string(shown_exponent);
        expect_reads(text, negative, digits, k);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// The ends of the range: 2^-128 and the decimals around it, the largest value
// and the point half a unit above it where overflow begins.
TEST(F48FromChars, RangeEnds) {
    struct Case {
        const char* text;
        const char* image; // nullptr: out of range
    };
    const Case cases[] = {
        // 2^-128 exactly, a decimal just below it (the narrowing gives zero,
        // although 2^-128 is nearest) and one just above it.
        {"2."
         "93873587705571876992184134305561419454666389193021880377187926569604314863681793212890625"
         "e-39",
         "01 00 00 00 00 00"},
        {"2.938735877055718769921841343055614194546e-39", nullptr},
        {"2.9387358770557187699218413430556141945467e-39", "01 00 00 00 00 00"},
        {"-2.9387358770557187699218413430556141945467e-39", "01 00 00 00 00 80"},
        {"1e-39", nullptr},
        {"-1e-45", nullptr},
        {"1e-400", nullptr},
        // The largest value, (2 - 2^-39) * 2^126.
        {"170141183460314489226776631181521715200", "FF FF FF FF FF 7F"},
        {"-1.701411834603144892267766311815217152e38", "FF FF FF FF FF FF"},
        // (2 - 2^-40) * 2^126: half a unit above it, the first to overflow.
        {"170141183460391860479231967448702910464", nullptr},
        {"170141183460391860479231967448702910463.999999999999", "FF FF FF FF FF 7F"},
        {"1.7014118346039186047923196744870291046e38", "FF FF FF FF FF 7F"},
        {"1.7014118346039186047923196744870291047e38", nullptr},
        {"1e39", nullptr},
        {"1e400000000000000000000", nullptr},
        // The two ends of the powers of ten that a short decimal is scaled by:
        // 10^38 for one digit at the top, 10^-57 for nineteen at the bottom.
        {"1e38", "FF B5 50 99 76 16"},
        {"-1e38", "FF B5 50 99 76 96"},
        {"2.938735877055718770e-39", "01 00 00 00 00 00"},
        // Zeros, whatever the exponent.
        {"0", "00 00 00 00 00 00"},
        {"-0.000e999999999999", "00 00 00 00 00 00"},
        {"0e-99999", "00 00 00 00 00 00"},
        // The digits past 200 still decide: a tie above 1 by 2^-40 ...
        {"1.0000000000009094947017729282379150390625", "81 01 00 00 00 00"},
        {"1.0000000000009094947017729282379150390624999999999999999999999999999999999999999999"
         "9999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "99999999999999999999999999999999999999999999999999999999999999999",
         "81 00 00 00 00 00"},
        {"1.0000000000009094947017729282379150390624000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000001",
         "81 00 00 00 00 00"},
        {"1.0000000000009094947017729282379150390625000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000",
         "81 01 00 00 00 00"},
    };
    for (const Case& c : cases) {
        const Float48 sentinel = f48_image("12 34 56 78 9A BC");
        Float48 got = sentinel;
        const ExactText text(c.text);
        const auto r = numcon::from_chars(text.begin(), text.end(), got);
        EXPECT_EQ(r.ptr, text.end()) << c.text;
        if (c.image) {
            EXPECT_EQ(r.ec, std::errc{}) << c.text;
            EXPECT_EQ(f48_hex(got), c.image) << c.text;
        } else {
            EXPECT_EQ(r.ec, std::errc::result_out_of_range) << c.text;
            EXPECT_EQ(f48_hex(got), f48_hex(sentinel)) << c.text;
        }
    }
}

TEST(F48FromChars, SyntaxOfTheGeneralFormat) {
    struct Case {
        const char* text;
        int used;          // characters that are the number; -1: invalid_argument
        const char* image; // for a number
        // Only the first characters are handed over, the rest of the text
        // following them in memory: the number ends where the text does.
        std::size_t length = std::string_view::npos;
    };
    const Case cases[] = {
        {"", -1, nullptr},
        {"-", -1, nullptr},
        {"+1", -1, nullptr},
        {" 1", -1, nullptr},
        {".", -1, nullptr},
        {"-.", -1, nullptr},
        {"e5", -1, nullptr},
        {".e5", -1, nullptr},
        {"inf", -1, nullptr},
        {"-infinity", -1, nullptr},
        {"nan", -1, nullptr},
        {"--1", -1, nullptr},
        {"1", 1, "81 00 00 00 00 00"},
        {"-1", 2, "81 00 00 00 00 80"},
        {".5", 2, "80 00 00 00 00 00"},
        {"5.", 2, "83 00 00 00 00 20"},
        {"1e", 1, "81 00 00 00 00 00"},
        {"1e+", 1, "81 00 00 00 00 00"},
        {"1E-x", 1, "81 00 00 00 00 00"},
        {"1.5x", 3, "81 00 00 00 00 40"},
        {"1.2.3", 3, "81 9A 99 99 99 19"},
        {"0x10", 1, "00 00 00 00 00 00"},
        {"1e+1", 4, "84 00 00 00 00 20"},
        {"10e-1 ", 5, "81 00 00 00 00 00"},
        {"00000.0010e3", 12, "81 00 00 00 00 00"},
        {"-1", -1, nullptr, 0},
        {"12", 1, "81 00 00 00 00 00", 1},
        {"1.5", 1, "81 00 00 00 00 00", 1},
        {"1.5", 2, "81 00 00 00 00 00", 2},
        {"1e5", 1, "81 00 00 00 00 00", 1},
        {"1e5", 1, "81 00 00 00 00 00", 2},
        {"1e-5", 1, "81 00 00 00 00 00", 2},
        {"1e-5", 1, "81 00 00 00 00 00", 3},
        {"1e56", 3, "91 00 00 00 50 43", 3},
    };
    for (const Case& c : cases) {
        const Float48 sentinel = f48_image("12 34 56 78 9A BC");
        Float48 got = sentinel;
        const ExactText whole(c.text);
        const std::string_view text = whole.prefix(c.length);
        const auto r = numcon::from_chars(text.data(), text.data() + text.size(), got);
        const std::string shown = '"' + std::string(text) + "\" of \"" + c.text + '"';
        if (c.used < 0) {
            EXPECT_EQ(r.ec, std::errc::invalid_argument) << shown;
            EXPECT_EQ(r.ptr, text.data()) << shown;
            EXPECT_EQ(f48_hex(got), f48_hex(sentinel)) << shown;
        } else {
            EXPECT_EQ(r.ec, std::errc{}) << shown;
            EXPECT_EQ(r.ptr - text.data(), c.used) << shown;
            EXPECT_EQ(f48_hex(got), c.image) << shown;
        }
    }
}

// The decimal that to_chars wrote, as digits * 10^p.
bool parse_written(const std::string& s, bool& negative, std::string& digits, long& p) {
    std::size_t i = 0;
    negative = s[0] == '-';
    if (negative) ++i;
    digits.clear();
    long point = -1;
    for (; i < s.size() && s[i] != 'e'; ++i) {
        if (s[i] == '.')
            point = static_cast<long>(digits.size());
        else if (s[i] >= '0' && s[i] <= '9')
            digits.push_back(s[i]);
        else
            return false;
    }
    // Trailing zeros of a plain integer are no digits of the decimal.
    long zeros = 0;
    while (point < 0 && digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++zeros;
    }
    long exponent = zeros;
    if (i < s.size()) {
        if (i + 4 != s.size() || (s[i + 1] != '+' && s[i + 1] != '-')) return false;
        const long shown = std::stol(s.substr(i + 2));
        exponent += s[i + 1] == '-' ? -shown : shown;
    }
    p = exponent - (point < 0 ? 0 : static_cast<long>(digits.size()) - point);
    return !digits.empty();
}

// to_chars of one image against GMP; returns the length of the text.
int check_shortest(uint64_t image) {
    static Mpz d, lo_n, hi_n, x_n, j, den, num;
    const Float48 x = numcon::detail::f48_from_image(image);
    char buffer[numcon::f48_chars_max_length];
    const auto r = numcon::to_chars(buffer, buffer + sizeof buffer, x);
    EXPECT_EQ(r.ec, std::errc{}) << f48_hex(x);
    if (r.ec != std::errc{}) return 0;
    const std::string s(buffer, r.ptr);

    Float48 back{};
    const ExactText written(s);
    const auto rb = numcon::from_chars(written.begin(), written.end(), back);
    EXPECT_TRUE(rb.ec == std::errc{} && rb.ptr == written.end() && image_of(back) == image)
        << f48_hex(x) << " written " << s << " read " << f48_hex(back);

    bool negative = false;
    std::string digits;
    long p = 0;
    EXPECT_TRUE(parse_written(s, negative, digits, p)) << s;
    EXPECT_EQ(negative, (image >> 47) != 0) << s;
    // The interval [lo, hi) in units of 2^f.
    const uint64_t m = ((image >> 8) & ((uint64_t{1} << 39) - 1)) | (uint64_t{1} << 39);
    const uint32_t e = image & 0xFF;
    const long f = static_cast<long>(e) - 168 - 2;
    const uint64_t lo = m != (uint64_t{1} << 39) ? 4 * m - 2 : e > 1 ? 4 * m - 1 : 4 * m;
    mpz_set_ui(lo_n, lo);
    mpz_set_ui(hi_n, 4 * m + 2);
    mpz_set_ui(x_n, 4 * m);
    mpz_set_str(d, digits.c_str(), 10);
    EXPECT_GE(compare(d, p, lo_n, f), 0) << f48_hex(x) << " " << s << " below its interval";
    EXPECT_LT(compare(d, p, hi_n, f), 0) << f48_hex(x) << " " << s << " above its interval";
    EXPECT_NE(digits.back(), '0') << s;
    // No multiple of 10^(p + 1) in [lo, hi): j = ceil(lo / 10^(p+1)).
    mpz_set_ui(num, lo);
    mpz_set_ui(den, 1);
    scale(num, f, 0);
    scale(den, -f, 0);
    scale(num, 0, -(p + 1));
    scale(den, 0, p + 1);
    mpz_cdiv_q(j, num, den);
    EXPECT_GE(compare(j, p + 1, hi_n, f), 0) << f48_hex(x) << " " << s << " is not shortest";
    // Nearest among its length: d - 1 and d + 1, where they read back, are
    // no nearer (an equally near one lies nearer to zero).
    for (int side : {-1, 1}) {
        static Mpz other;
        if (side < 0)
            mpz_sub_ui(other, d, 1);
        else
            mpz_add_ui(other, d, 1);
        if (compare(other, p, lo_n, f) < 0 || compare(other, p, hi_n, f) >= 0) continue;
        // |d 10^p - x| vs |other 10^p - x|, scaled to integers.
        static Mpz a, b, xs;
        mpz_set(a, d);
        mpz_set(b, other);
        mpz_set(xs, x_n);
        scale(a, -f, 0);
        scale(a, 0, p);
        scale(b, -f, 0);
        scale(b, 0, p);
        scale(xs, f, 0);
        scale(xs, 0, -p);
        mpz_sub(a, a, xs);
        mpz_sub(b, b, xs);
        mpz_abs(a, a);
        mpz_abs(b, b);
        const int c = mpz_cmp(a, b);
        EXPECT_TRUE(c < 0 || (c == 0 && side < 0))
            << f48_hex(x) << " " << s << ": a nearer decimal of the same length exists";
    }
    return static_cast<int>(s.size());
}

TEST(F48ToChars, ShortestNearestAndReadsBackOnRandomImagesOfEveryExponent) {
    const long n = scaled(1000000);
    int longest = 0;
    for (long i = 0; i < n && !::testing::Test::HasFailure(); ++i)
        longest =
            std::max(longest, check_shortest(random_image(static_cast<uint32_t>(i % 255 + 1))));
    EXPECT_LE(longest, static_cast<int>(numcon::f48_chars_max_length));
}

// Where the interval is lopsided or cut: the powers of two (a quarter unit
// below them, nothing below 2^-128) and their neighbours, both signs.
TEST(F48ToChars, PowersOfTwoAndTheirNeighbours) {
    const uint64_t fraction_ones = ((uint64_t{1} << 39) - 1) << 8;
    for (uint64_t e = 1; e <= 255; ++e)
        for (uint64_t sign : {uint64_t{0}, uint64_t{1} << 47})
            for (uint64_t fraction : {uint64_t{0}, uint64_t{1} << 8, fraction_ones})
                check_shortest(sign | fraction | e);
}

TEST(F48ToChars, FormsAndZeros) {
    struct Case {
        const char* image;
        const char* text;
    };
    const Case cases[] = {
        {"81 00 00 00 00 00", "1"},
        {"81 00 00 00 00 80", "-1"},
        {"84 00 00 00 00 20", "10"},
        {"7E 52 B8 1E 85 6B", "0.23"},
        {"7F AB AA AA AA 2A", "0.3333333333335"},
        {"80 00 00 00 00 00", "0.5"},
        {"77 8D 97 6E 12 03", "0.001"}, // plain and "1e-03" are as long
        {"73 E2 58 17 B7 51", "1e-04"}, // shorter than 0.0001
        {"C3 AC C5 EB 78 2D", "1e+20"},
        {"A0 00 00 00 00 80", "-2147483648"}, // -2^31 exactly
        {"01 00 00 00 00 00", "2.938735877056e-39"},
        {"FF FF FF FF FF 7F", "1.701411834603e+38"},
        {"FF FF FF FF FF FF", "-1.701411834603e+38"},
        {"00 00 00 00 00 00", "0"},
        {"00 00 00 00 00 80", "0"},
        {"00 E7 03 00 00 80", "0"},
    };
    for (const Case& c : cases) {
        char buffer[numcon::f48_chars_max_length];
        const auto r = numcon::to_chars(buffer, buffer + sizeof buffer, f48_image(c.image));
        ASSERT_EQ(r.ec, std::errc{}) << c.image;
        EXPECT_EQ(std::string(buffer, r.ptr), c.text) << c.image;
        // One byte less does not fit.
        const std::size_t length = static_cast<std::size_t>(r.ptr - buffer);
        const auto short_r = numcon::to_chars(buffer, buffer + length - 1, f48_image(c.image));
        EXPECT_EQ(short_r.ec, std::errc::value_too_large) << c.image;
        EXPECT_EQ(short_r.ptr, buffer + length - 1) << c.image;
    }
}

} // namespace
