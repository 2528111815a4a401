// SPDX-License-Identifier: MIT
// Number input: the integer and number syntax with their values, a
// differential check of text_to_f48 against an exact rational model, and the
// readers over a real input channel (a child process reading a pipe).
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmp.h>
#include <gtest/gtest.h>

#include <numcon/console.hpp>
#include <numcon/text.hpp>

#include "support/child.hpp"
#include "support/exact_text.hpp"
#include "support/f48_images.hpp"
#include "support/gmp_reference.hpp"
#include "support/test_scale.hpp"

using namespace numcon;
using testing_support::ExactText;
using testing_support::f48_hex;
using testing_support::f48_image;
using testing_support::Mpq;
using testing_support::scaled;

namespace {

std::string shown(const std::optional<Float48>& v) {
    return v ? f48_hex(*v) : "refused";
}

// ---------------------------------------------------------------------------
// Integers.

// Each token in a heap block of exactly its size (support/exact_text.hpp).
// `length` hands over only the first characters of the block: a parser that
// reads past the end of its token sees the rest.
constexpr std::size_t whole = std::string_view::npos;

TEST(Input, IntegerTokens) {
    const struct {
        const char* token;
        std::optional<int32_t> value;
        std::size_t length = whole;
    } cases[] = {
        {"0", 0},
        {"007", 7},
        {"+7", 7},
        {"-0", 0},
        {"$10", 16},
        {"$ff", 255},
        {"$FFFFFFFF", -1},
        {"$80000000", -2147483647 - 1},
        {"-$80000000", -2147483647 - 1},
        {"-$1", -1},
        {"$000000000001", 1}, // leading zeros are not significant
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"000000000000000000002147483647", 2147483647},
        {"65536", 65536},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"$100000000", std::nullopt},
        {"4.5", std::nullopt},
        {"1e5", std::nullopt},
        {"$", std::nullopt},
        {"-$", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"$g", std::nullopt},
        // Each end of the three ranges of hex digits, and the character
        // beside it.
        {"$0", 0},
        {"$9", 9},
        {"$A", 10},
        {"$a", 10},
        {"$fA", 250},
        {"$/", std::nullopt},
        {"$:", std::nullopt},
        {"$@", std::nullopt},
        {"$G", std::nullopt},
        {"$`", std::nullopt},
        {"12a", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        // The token ends where its length says, whatever follows it.
        {"12", 1, 1},
        {"$ff", 15, 2},
        {"-1", std::nullopt, 0},
        {"-$1", std::nullopt, 2},
        {"-$1", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        const ExactText text(c.token);
        const std::string_view token = text.prefix(c.length);
        EXPECT_EQ(text_to_int(token), c.value) << '"' << token << "\" of \"" << c.token << '"';
    }
}

// ---------------------------------------------------------------------------
// Numbers: known tokens with their images.

TEST(Input, NumberTokens) {
    const struct {
        const char* token;
        const char* image; // nullptr: refused
        std::size_t length = whole;
    } cases[] = {
        {"5", "83 00 00 00 00 20"},
        {"-0", "00 00 00 00 00 00"}, // no negative zero
        {"-0.0e5", "00 00 00 00 00 00"},
        {"+7", "83 00 00 00 00 60"},
        {"-.5", "80 00 00 00 00 80"},
        {".", "00 00 00 00 00 00"},
        {"1.", "81 00 00 00 00 00"},
        {"1e5", "91 00 00 00 50 43"},
        {"1E+5", "91 00 00 00 50 43"},
        {"1e$10", "B6 04 BF C9 1B 0E"}, // 1e16, exact
        {"10000000000000000", "B6 04 BF C9 1B 0E"},
        {"1e-63", "00 00 00 00 00 00"}, // below the range: zero, no error
        {"2e38", nullptr},              // overflow is an input error, not 205
        {"1e-64", nullptr},
        {"1e63", nullptr},
        {"0e39", nullptr}, // scale outside -38..38 although the value is 0
        {"1e", nullptr},
        {"1e+", nullptr},
        {"+", nullptr},
        {"-", nullptr},
        {"", nullptr},
        {"1,5", nullptr},
        {"1e5x", nullptr},
        {"$10", nullptr},
        {"e5", nullptr},
        {"1.5.", nullptr},
        {"1 ", nullptr},
        {"1e5.0", nullptr},
        {"1111111111111111111111111111111111111111", nullptr}, // 40 digits: overflow
        // The token ends where its length says, whatever follows it.
        {"1.5", "81 00 00 00 00 00", 1},
        {"12", "81 00 00 00 00 00", 1},
        {"1.5", "81 00 00 00 00 00", 2},
        {"1e5", "81 00 00 00 00 00", 1},
        {"1e5", nullptr, 2},
        {"1e-5", nullptr, 3},
    };
    for (const auto& c : cases) {
        const ExactText text(c.token);
        const std::string_view token = text.prefix(c.length);
        const std::optional<Float48> got = text_to_f48(token);
        EXPECT_EQ(shown(got), c.image ? c.image : "refused")
            << '"' << token << "\" of \"" << c.token << '"';
    }
}

TEST(Input, NumberTokensReadBackThroughTheTextForm) {
    const struct {
        const char* token;
        const char* text; // exponent form, 11 digits
    } cases[] = {
        {"12345678901234567890", " 1.2345678901E+19"},
        {"1E+38", " 1.0000000000E+38"},
        {"0.1e-37", " 1.0000000000E-38"},
        {"1.7014118346e38", " 1.7014118346E+38"},
        {"2.9387358771e-39", " 2.9387358771E-39"},
        {"-1234.5678", "-1.2345678000E+03"},
        {"0.00000000000000000000000000000000000012", " 1.2000000000E-37"},
    };
    for (const auto& c : cases) {
        const std::optional<Float48> v = text_to_f48(ExactText(c.token).view());
        ASSERT_TRUE(v.has_value()) << c.token;
        EXPECT_EQ(f48_to_text(*v, -11), c.text) << c.token;
    }
}

// ---------------------------------------------------------------------------
// Differential check: every step of the parse is a product, quotient or sum of
// nonnegative values, which Float48 rounds exactly to nearest, halves away from
// zero. The model redoes the parse in rationals with that rounding.

// Rounds a nonnegative rational to 40 significant bits, halves away from zero.
// Returns false on overflow; a result below 2^-128 becomes 0.
bool round48(mpq_t v) {
    if (mpq_sgn(v) == 0) return true;
    const testing_support::F48Rounded r = testing_support::f48_round_half_away(v);
    if (r.e_after > 255) return false;
    if (r.e_after < 1)
        mpq_set_ui(v, 0, 1);
    else
        testing_support::f48_exact_value(v, testing_support::f48_of_rounded(r));
    return true;
}

// 10^n as the text form builds it: the nearest to 10^(4k), then times 10.
void model_pow10(mpq_t out, int n) {
    mpz_ui_pow_ui(mpq_numref(out), 10, static_cast<unsigned long>(4 * (n / 4)));
    mpz_set_ui(mpq_denref(out), 1);
    round48(out);
    for (int i = 0; i < n % 4; ++i) {
        mpz_mul_ui(mpq_numref(out), mpq_numref(out), 10);
        mpq_canonicalize(out);
        round48(out);
    }
}

// Tokens of the shape [sign] digits [. digits] [e [sign] digits], syntactically
// valid by construction; the model only has to follow the value.
struct Token {
    std::string text;
    bool negative = false;
    std::string digits;
    int fraction_digits = 0;
    int exponent = 0;
};

Token random_token(std::mt19937_64& rng) {
    Token t;
    const int sign = static_cast<int>(rng() % 3);
    if (sign == 1) t.text += '+';
    if (sign == 2) t.text += '-', t.negative = true;
    const int int_digits = static_cast<int>(rng() % 25);
    const int frac_digits = static_cast<int>(rng() % 25);
    auto digit = [&] { return static_cast<char>('0' + rng() % 10); };
    for (int i = 0; i < int_digits; ++i)
        t.digits += digit();
    t.text += t.digits;
    if (int_digits == 0 || rng() % 2) {
        t.text += '.';
        for (int i = 0; i < frac_digits; ++i) {
            const char d = digit();
            t.digits += d;
            t.text += d;
        }
        t.fraction_digits = frac_digits;
    }
    if (rng() % 3 != 0) {
        t.exponent = static_cast<int>(rng() % 127) - 63;
        t.text += (rng() % 2) ? 'e' : 'E';
        if (t.exponent >= 0 && rng() % 2) t.text += '+';
        t.text += std::to_string(t.exponent);
    }
    return t;
}

// The model's parse, nullopt on failure.
std::optional<Float48> model_parse(const Token& t) {
    Mpq v, ten, d, p;
    mpq_set_ui(ten.v, 10, 1);
    for (char c : t.digits) {
        mpq_mul(v.v, v.v, ten.v);
        if (!round48(v.v)) return std::nullopt;
        mpq_set_ui(d.v, static_cast<unsigned long>(c - '0'), 1);
        mpq_add(v.v, v.v, d.v);
        if (!round48(v.v)) return std::nullopt;
    }
    int s = t.exponent - t.fraction_digits;
    if (s < -36) {
        model_pow10(p.v, 36);
        mpq_div(v.v, v.v, p.v);
        round48(v.v);
        s += 36;
    }
    if (s < -38 || s > 38) return std::nullopt;
    model_pow10(p.v, s < 0 ? -s : s);
    if (s >= 0) {
        mpq_mul(v.v, v.v, p.v);
    } else {
        mpq_div(v.v, v.v, p.v);
    }
    if (!round48(v.v)) return std::nullopt;
    if (mpq_sgn(v.v) == 0) return Float48{};
    // v is a Float48 value now, so its nearest one is itself.
    if (t.negative) mpq_neg(v.v, v.v);
    return testing_support::f48_nearest(v.v);
}

TEST(Input, NumberValuesAgainstAnExactModel) {
    std::mt19937_64 rng(33);
    const int count = scaled(30000);
    int accepted = 0;
    for (int i = 0; i < count; ++i) {
        const Token t = random_token(rng);
        const std::optional<Float48> want = model_parse(t);
        const std::optional<Float48> got = text_to_f48(ExactText(t.text).view());
        ASSERT_EQ(shown(got), shown(want)) << '"' << t.text << '"';
        accepted += got.has_value();
    }
    // Both outcomes must be well represented for the check to mean anything.
    EXPECT_GT(accepted, count / 4);
    EXPECT_LT(accepted, count - count / 20);
}

// ---------------------------------------------------------------------------
// The readers, over the console's input channel fed from a pipe.

// Results go to standard output as lines "=..." between the console's own
// transcript (the echo of the input lines); write(2) keeps them in order with
// the console's output and survives the child's _exit.
void report(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line + 1, sizeof line - 2, format, args);
    va_end(args);
    line[0] = '=';
    std::size_t length = static_cast<std::size_t>(n) + 1;
    line[length++] = '\n';
    if (write(STDOUT_FILENO, line, length) < 0) _exit(99);
}

void report_f48(Float48 v) {
    report("%s io=%d", f48_to_text(v, -11).c_str(), io_result);
}

std::vector<std::string> reports(const testing_support::ChildResult& r) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < r.out.size()) {
        std::size_t end = r.out.find('\n', start);
        if (end == std::string::npos) end = r.out.size();
        if (r.out[start] == '=') out.push_back(r.out.substr(start + 1, end - start - 1));
        start = end + 1;
    }
    return out;
}

using Lines = std::vector<std::string>;

Lines run_reads(const std::function<void()>& reads, const std::string& input) {
    auto r = testing_support::run_in_child(
        [&] {
            con_init();
            reads();
            report("done");
            prog_halt(0);
        },
        input);
    EXPECT_TRUE(r.exited) << "signal " << r.term_signal << ", output " << r.out;
    EXPECT_EQ(r.exit_status, 0) << r.out;
    return reports(r);
}

void read_two_numbers() {
    const Float48 a = con_read_f48();
    const Float48 b = con_read_f48();
    con_readln();
    report_f48(a);
    report_f48(b);
}

TEST(Input, TwoNumbersOnOneLineOrOnTwo) {
    const Lines zero_one = {" 0.0000000000E+00 io=0", " 1.0000000000E+00 io=0", "done"};
    const struct {
        const char* input;
        Lines want;
    } cases[] = {
        {"0 1\n", zero_one},
        {"0\n1\n", zero_one},
        {"\n  \n\t\n0\n\n\n   1   \n", zero_one},
        {"0\r\n1\r\n", zero_one},
        // The second token is shorter than the first: the reader must not see
        // what is left of the first one behind it.
        {"1.5 1\n", {" 1.5000000000E+00 io=0", " 1.0000000000E+00 io=0", "done"}},
        // '!' (21), the first byte above the blank, starts a token and goes on
        // one: "!1" is refused whole.
        {"!1 1!\n", {" 0.0000000000E+00 io=106", " 0.0000000000E+00 io=106", "done"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run_reads(read_two_numbers, c.input), c.want) << c.input;
}

TEST(Input, ReadlnSkipsOnlyTheRestOfTheLine) {
    // After "1" the rest " 2" of the line goes; the next read starts on "3".
    auto reads = [] {
        report_f48(con_read_f48());
        con_readln();
        report_f48(con_read_f48());
        con_readln();
        // A line used up: readln waits for (and discards) a whole line.
        con_readln();
        report("%d", con_read_int());
    };
    EXPECT_EQ(run_reads(reads, "1 2\n3\nskipped 9 line\n42\n"),
              (Lines{" 1.0000000000E+00 io=0", " 3.0000000000E+00 io=0", "42", "done"}));
}

TEST(Input, LongTokensAreSplit) {
    const std::string zeros64(64, '0'), zeros32(32, '0');
    auto f48_reads = [] {
        report_f48(con_read_f48());
        report_f48(con_read_f48());
    };
    EXPECT_EQ(run_reads(f48_reads, zeros64 + "125\n"),
              (Lines{" 0.0000000000E+00 io=0", " 1.2500000000E+02 io=0", "done"}));
    auto int_reads = [] {
        const int32_t a = con_read_int();
        const int32_t b = con_read_int();
        report("%d %d io=%d", a, b, io_result);
    };
    EXPECT_EQ(run_reads(int_reads, zeros32 + "42\n"), (Lines{"0 42 io=0", "done"}));
    // 33 digits: the first 32 are one token, the 33rd the next.
    EXPECT_EQ(run_reads(int_reads, std::string(31, '0') + "12\n"), (Lines{"1 2 io=0", "done"}));
}

TEST(Input, BadTokenSkipsTheRestOfTheStatement) {
    // "0,1" fails; the second read and readln do nothing, so "7" is still there
    // for the statement after (io_result cleared by hand to look).
    auto reads = [] {
        const Float48 a = con_read_f48();
        const Float48 b = con_read_f48();
        con_readln();
        report_f48(a);
        report_f48(b);
        io_result = 0;
        report_f48(con_read_f48());
        const int32_t n = con_read_int();
        report("%d io=%d", n, io_result);
    };
    EXPECT_EQ(run_reads(reads, "0,1 7\n4.5\n"),
              (Lines{" 0.0000000000E+00 io=106", " 0.0000000000E+00 io=106",
                     " 7.0000000000E+00 io=0", "0 io=106", "done"}));
}

TEST(Input, BadTokenEndsTheProgramAtTheCheck) {
    auto r = testing_support::run_in_child(
        [] {
            con_init();
            con_read_f48();
            con_readln();
            io_check();
            report("not reached");
            prog_halt(0);
        },
        "2e38\n");
    ASSERT_TRUE(r.exited) << "signal " << r.term_signal << ", output " << r.out;
    EXPECT_EQ(r.exit_status, 106) << r.out;
    EXPECT_NE(r.out.find("Runtime error 106 at "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not reached"), std::string::npos);
}

TEST(Input, EndOfInput) {
    auto reads = [] {
        report_f48(con_read_f48());
        report_f48(con_read_f48()); // nothing left: 0, no error
        con_readln();               // ends at once
        report("%d io=%d", con_read_int(), io_result);
    };
    EXPECT_EQ(run_reads(reads, "3\n"),
              (Lines{" 3.0000000000E+00 io=0", " 0.0000000000E+00 io=0", "0 io=0", "done"}));
    EXPECT_EQ(run_reads(reads, ""),
              (Lines{" 0.0000000000E+00 io=0", " 0.0000000000E+00 io=0", "0 io=0", "done"}));
    // A last line without its line end still counts as a line.
    EXPECT_EQ(run_reads(reads, "  -2.5"),
              (Lines{"-2.5000000000E+00 io=0", " 0.0000000000E+00 io=0", "0 io=0", "done"}));
}

TEST(Input, IntegerReadsKeepTheWholeValue) {
    auto reads = [] {
        const int32_t a = con_read_int();
        const int32_t b = con_read_int();
        const int32_t c = con_read_int();
        con_readln();
        report("%d %d %d io=%d", a, b, c, io_result);
    };
    EXPECT_EQ(run_reads(reads, "65536 40000 $ffff\n"), (Lines{"65536 40000 65535 io=0", "done"}));
}

} // namespace
