// SPDX-License-Identifier: MIT
// Float48 arithmetic and the conversions to and from Float80, to the bit.
//
// Tables hold the boundary cases as images. The random tests compare against
// references built on GMP: exact rational arithmetic rounded half away from
// zero for the operations that round the exact result (products, quotients,
// sums of equal sign, the narrowing), and a plain integer model of the
// align-then-subtract steps for sums of different sign, whose alignment drops
// bits on purpose.
#include <cfenv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>

#include <gmp.h>
#include <gtest/gtest.h>

#include <numcon/fault.hpp>
#include <numcon/float80.hpp>

#include "support/child.hpp"
#include "support/f48_images.hpp"
#include "support/f80_random.hpp"
#include "support/gmp_reference.hpp"
#include "support/test_scale.hpp"

namespace {

// The four entry points of the addition as the library exports them; the
// tests of the addition are written against this table so that a build with
// more than one compiled form of it can run each.
struct F48AddCopy {
    const char* name;
    uint64_t (*add)(uint64_t a, uint64_t b, numcon::Where where);
    uint64_t (*sub)(uint64_t a, uint64_t b, numcon::Where where);
    uint64_t (*try_add)(uint64_t a, uint64_t b);
    uint64_t (*try_sub)(uint64_t a, uint64_t b);
};
const F48AddCopy add_copies[] = {
    {"library", numcon::detail::f48_image_add, numcon::detail::f48_image_sub,
     numcon::detail::f48_try_image_add, numcon::detail::f48_try_image_sub},
};
// GoogleTest shows the copy of a failing test by its name.
[[maybe_unused]] void PrintTo(const F48AddCopy& copy, std::ostream* os) {
    *os << copy.name;
}

} // namespace

using namespace numcon;
using testing_support::f48_exact_value;
using testing_support::f48_hex;
using testing_support::f48_image;
using testing_support::f48_of_rounded;
using testing_support::f48_round_half_away;
using testing_support::f48_same;
using testing_support::F48Rounded;
using testing_support::f80_exact_value;
using testing_support::Mpq;
using testing_support::Mpz;
using testing_support::mpz_get_u64;
using testing_support::mpz_set_u64;

namespace {

// The fault-returning form agrees with the failing one: the same value, or the
// fault where the reference overflows (the value then the canonical zero).
::testing::AssertionResult try_gives(F48Result r, Fault fault, Float48 want) {
    if (r.fault != fault)
        return ::testing::AssertionFailure()
               << "fault " << static_cast<int>(r.fault) << ", want " << static_cast<int>(fault);
    if (!f48_same(r.value, want))
        return ::testing::AssertionFailure()
               << "value " << f48_hex(r.value) << ", want " << f48_hex(want);
    return ::testing::AssertionSuccess();
}

// The narrowing widened back in one step agrees with the narrowing, widened.
::testing::AssertionResult narrows_as_f48(Float80 v) {
    const F48Result narrowed = f80_try_to_f48(v);
    const F80Narrowed both = f80_try_narrow(v);
    const Float80 want = f48_to_f80(narrowed.value);
    if (both.fault != narrowed.fault)
        return ::testing::AssertionFailure() << "fault " << static_cast<int>(both.fault)
                                             << ", want " << static_cast<int>(narrowed.fault);
    if (both.value.significand != want.significand ||
        both.value.sign_exponent != want.sign_exponent)
        return ::testing::AssertionFailure()
               << "value " << std::hex << both.value.sign_exponent << ":" << both.value.significand
               << ", want " << want.sign_exponent << ":" << want.significand;
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Images

constexpr uint64_t hidden = uint64_t{1} << 39;
constexpr uint64_t frac_mask = hidden - 1;

unsigned exp_of(Float48 x) {
    return x.bytes[0];
}
unsigned sign_of(Float48 x) {
    return x.bytes[5] >> 7;
}
uint64_t frac_of(Float48 x) {
    uint64_t f = 0;
    for (int i = 1; i <= 5; ++i)
        f |= uint64_t{x.bytes[i]} << (8 * (i - 1));
    return f & frac_mask;
}
uint64_t sig_of(Float48 x) {
    return hidden | frac_of(x);
}

Float48 make48(unsigned e, unsigned sign, uint64_t frac) {
    Float48 r{};
    r.bytes[0] = static_cast<uint8_t>(e);
    for (int i = 1; i <= 5; ++i)
        r.bytes[i] = static_cast<uint8_t>(frac >> (8 * (i - 1)));
    r.bytes[5] = static_cast<uint8_t>((r.bytes[5] & 0x7F) | (sign << 7));
    return r;
}

Float48 flip_sign(Float48 x) {
    x.bytes[5] ^= 0x80;
    return x;
}

const Float48 canonical_zero{};

// ---------------------------------------------------------------------------
// The addition model: the alignment and subtraction exactly as the format's
// rules state them, step by step on GMP integers.

struct ModelResult {
    bool overflow;
    Float48 value;
};

ModelResult model_add(Float48 a, Float48 b) {
    if (exp_of(b) == 0) return {false, a};
    if (exp_of(a) == 0) return {false, b};
    const bool a_is_x = exp_of(a) <= exp_of(b);
    Float48 x = a_is_x ? a : b;
    Float48 y = a_is_x ? b : a;
    unsigned d = exp_of(y) - exp_of(x);
    if (d >= 41) return {false, y};

    Mpz wx, wy, s, r, top;
    mpz_set_u64(wy.v, sig_of(y));
    mpz_mul_ui(wy.v, wy.v, 256);
    mpz_set_u64(wx.v, sig_of(x));
    mpz_mul_ui(wx.v, wx.v, 256);
    mpz_fdiv_q_2exp(wx.v, wx.v, d);
    long e = exp_of(y);
    unsigned sign;
    if (sign_of(x) == sign_of(y)) {
        mpz_add(s.v, wy.v, wx.v);
        sign = sign_of(x);
        mpz_set_ui(top.v, 1);
        mpz_mul_2exp(top.v, top.v, 48);
        if (mpz_cmp(s.v, top.v) >= 0) {
            mpz_fdiv_q_2exp(s.v, s.v, 1);
            if (++e == 256) return {true, {}};
        }
    } else {
        mpz_sub(s.v, wx.v, wy.v);
        if (mpz_sgn(s.v) >= 0) {
            sign = sign_of(x);
        } else {
            mpz_neg(s.v, s.v);
            sign = sign_of(y);
        }
        if (mpz_sgn(s.v) == 0) return {false, canonical_zero};
        while (!mpz_tstbit(s.v, 47)) {
            mpz_mul_2exp(s.v, s.v, 1);
            if (--e == 0) return {false, canonical_zero};
        }
    }
    mpz_add_ui(r.v, s.v, 128);
    mpz_fdiv_q_2exp(r.v, r.v, 8);
    uint64_t rr = mpz_get_u64(r.v);
    if (rr == (uint64_t{1} << 40)) {
        rr = hidden;
        if (++e == 256) return {true, {}};
    }
    return {false, make48(static_cast<unsigned>(e), sign, rr - hidden)};
}

// ---------------------------------------------------------------------------
// Random operands

long scaled_count(long base) {
    return testing_support::scaled(static_cast<double>(base), 1000);
}

struct Gen {
    std::mt19937_64 rng;
    explicit Gen(uint64_t seed) : rng(seed) {}

    uint64_t bits(int n) { return n == 0 ? 0 : rng() >> (64 - n); }
    unsigned below(unsigned n) { return static_cast<unsigned>(rng() % n); }

    // Fractions with ties, carries and long runs of ones as likely as plain
    // random ones.
    uint64_t fraction() {
        switch (below(6)) {
        case 0: {
            int keep = static_cast<int>(below(40)); // few significant bits: exact halves
            return keep == 0 ? 0 : bits(keep) << (39 - keep);
        }
        case 1: return frac_mask ^ bits(static_cast<int>(below(12))); // near all ones
        case 2: return bits(static_cast<int>(below(8)));              // near zero
        default: return bits(39);
        }
    }

    unsigned exponent() {
        static const unsigned edges[] = {1, 2, 3, 40, 41, 42, 127, 128, 129, 130, 253, 254, 255};
        if (below(8) == 0) return edges[below(sizeof edges / sizeof edges[0])];
        return 1 + below(255);
    }

    unsigned clamp_exponent(long e) { return static_cast<unsigned>(e < 1 ? 1 : e > 255 ? 255 : e); }

    // Now and then a zero, and its other bits are not all clear.
    Float48 maybe_zero(Float48 x) {
        if (below(64) == 0) {
            x.bytes[0] = 0;
            if (below(2)) x.bytes[5] ^= 0x80;
        }
        return x;
    }

    Float48 number(unsigned e) { return make48(e, below(2), fraction()); }
};

std::string describe(const char* op, Float48 a, Float48 b) {
    return std::string(op) + "(" + f48_hex(a) + ", " + f48_hex(b) + ")";
}

// ---------------------------------------------------------------------------
// The addition through the four entry points of add_copies.

class F48Addition : public ::testing::TestWithParam<F48AddCopy> {
  protected:
    static Float48 add(Float48 a, Float48 b) {
        return detail::f48_from_image(
            GetParam().add(detail::f48_image(a), detail::f48_image(b), Where::current()));
    }
    static Float48 sub(Float48 a, Float48 b) {
        return detail::f48_from_image(
            GetParam().sub(detail::f48_image(a), detail::f48_image(b), Where::current()));
    }
    static F48Result try_add(Float48 a, Float48 b) {
        return detail::f48_result_of(
            GetParam().try_add(detail::f48_image(a), detail::f48_image(b)));
    }
    static F48Result try_sub(Float48 a, Float48 b) {
        return detail::f48_result_of(
            GetParam().try_sub(detail::f48_image(a), detail::f48_image(b)));
    }
};

INSTANTIATE_TEST_SUITE_P(Copies, F48Addition,
                         ::testing::ValuesIn(add_copies),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Tables of boundary cases

enum class Op { add, sub, mul, div };

const char* op_name(Op op) {
    switch (op) {
    case Op::add: return "add";
    case Op::sub: return "sub";
    case Op::mul: return "mul";
    case Op::div: return "div";
    }
    return "?";
}

Float48 apply(Op op, Float48 a, Float48 b) {
    switch (op) {
    case Op::add: return f48_add(a, b);
    case Op::sub: return f48_sub(a, b);
    case Op::mul: return f48_mul(a, b);
    case Op::div: return f48_div(a, b);
    }
    return a;
}

struct BinaryCase {
    Op op;
    const char* a;
    const char* b;
    const char* result;
};

// z = 00 E7 03 00 00 80 is a zero with fraction bits and the sign bit set.
const BinaryCase binary_cases[] = {
    // Exactly half a unit of the larger operand rounds away; beyond 40 places
    // the larger one comes back unrounded.
    {Op::add, "81 00 00 00 00 00", "59 00 00 00 00 00", "81 01 00 00 00 00"},
    {Op::add, "81 00 00 00 00 00", "58 00 00 00 00 00", "81 00 00 00 00 00"},
    {Op::add, "81 00 00 00 00 80", "59 00 00 00 00 80", "81 01 00 00 00 80"},
    {Op::add, "58 FF FF FF FF FF", "81 FF FF FF FF 7F", "81 FF FF FF FF 7F"},
    // The lowest bit of b is lost in the alignment, so the difference is one
    // unit above the correctly rounded one.
    {Op::sub, "81 00 00 00 00 00", "59 01 00 00 00 40", "80 FF FF FF FF 7F"},
    {Op::sub, "81 00 00 00 00 00", "59 00 00 00 00 40", "80 FF FF FF FF 7F"},
    {Op::add, "59 01 00 00 00 C0", "81 00 00 00 00 00", "80 FF FF FF FF 7F"},
    // A carry out of the rounding moves to the next exponent.
    {Op::add, "81 FF FF FF FF 7F", "59 00 00 00 00 00", "82 00 00 00 00 00"},
    {Op::add, "80 FF FF FF FF 7F", "59 00 00 00 00 00", "81 00 00 00 00 00"},
    {Op::add, "81 00 00 00 00 40", "81 00 00 00 00 40", "82 00 00 00 00 40"},
    // Differences: cancellation to zero, to the smallest value, below it.
    {Op::sub, "9F 00 FE FF FF 7F", "9F 00 FE FF FF 7F", "00 00 00 00 00 00"},
    {Op::add, "81 00 00 00 00 80", "81 00 00 00 00 00", "00 00 00 00 00 00"},
    {Op::sub, "02 00 00 00 00 40", "02 00 00 00 00 00", "01 00 00 00 00 00"},
    {Op::sub, "02 01 00 00 00 00", "02 00 00 00 00 00", "00 00 00 00 00 00"},
    {Op::sub, "28 01 00 00 00 00", "28 00 00 00 00 00", "01 00 00 00 00 00"},
    {Op::sub, "27 01 00 00 00 00", "27 00 00 00 00 00", "00 00 00 00 00 00"},
    {Op::sub, "81 00 00 00 00 00", "82 00 00 00 00 00", "81 00 00 00 00 80"},
    // Equal exponents and different signs: the larger magnitude, either
    // operand, gives the sign and is the one subtracted from.
    {Op::add, "81 00 00 00 00 00", "81 00 00 00 00 C0", "80 00 00 00 00 80"},
    {Op::add, "81 00 00 00 00 C0", "81 00 00 00 00 00", "80 00 00 00 00 80"},
    {Op::sub, "81 01 00 00 00 40", "81 00 00 00 00 40", "5A 00 00 00 00 00"},
    {Op::sub, "81 00 00 00 00 40", "81 01 00 00 00 40", "5A 00 00 00 00 80"},
    // A zero operand leaves the other unchanged, whatever its bytes; for a
    // subtraction from zero only the sign bit changes.
    {Op::add, "87 12 34 56 78 9A", "00 E7 03 00 00 80", "87 12 34 56 78 9A"},
    {Op::add, "00 E7 03 00 00 80", "87 12 34 56 78 9A", "87 12 34 56 78 9A"},
    {Op::sub, "00 E7 03 00 00 80", "87 12 34 56 78 9A", "87 12 34 56 78 1A"},
    {Op::sub, "87 12 34 56 78 9A", "00 E7 03 00 00 80", "87 12 34 56 78 9A"},
    {Op::add, "00 E7 03 00 00 80", "00 00 00 00 00 00", "00 E7 03 00 00 80"},
    {Op::sub, "00 00 00 00 00 00", "00 E7 03 00 00 80", "00 00 00 00 00 00"},
    {Op::sub, "00 00 00 00 00 00", "00 00 00 00 00 00", "00 00 00 00 00 00"},
    // Products at both ends of the range, after rounding.
    {Op::mul, "41 00 00 00 00 00", "41 00 00 00 00 00", "01 00 00 00 00 00"},
    {Op::mul, "41 00 00 00 00 00", "40 00 00 00 00 00", "00 00 00 00 00 00"},
    {Op::mul, "C0 00 00 00 00 00", "C0 00 00 00 00 00", "FF 00 00 00 00 00"},
    {Op::mul, "40 FE FF FF FF 7F", "41 01 00 00 00 00", "01 00 00 00 00 00"},
    {Op::mul, "40 FF FF FF FF 7F", "41 00 00 00 00 00", "00 00 00 00 00 00"},
    {Op::mul, "81 FF FF FF FF 7F", "81 FF FF FF FF 7F", "82 FE FF FF FF 7F"},
    {Op::mul, "81 00 00 00 00 80", "00 E7 03 00 00 80", "00 00 00 00 00 00"},
    {Op::mul, "00 00 00 00 00 80", "81 00 00 00 00 80", "00 00 00 00 00 00"},
    {Op::mul, "84 00 00 00 00 A0", "84 00 00 00 00 20", "87 00 00 00 00 C8"},
    // Quotients.
    {Op::div, "81 00 00 00 00 00", "82 00 00 00 00 40", "7F AB AA AA AA 2A"},
    {Op::div, "82 00 00 00 00 00", "82 00 00 00 00 40", "80 AB AA AA AA 2A"},
    {Op::div, "82 00 00 00 00 80", "82 00 00 00 00 40", "80 AB AA AA AA AA"},
    {Op::div, "00 00 00 00 00 00", "83 00 00 00 00 20", "00 00 00 00 00 00"},
    {Op::div, "00 E7 03 00 00 80", "83 00 00 00 00 20", "00 00 00 00 00 00"},
    {Op::div, "03 00 00 00 00 00", "83 00 00 00 00 00", "01 00 00 00 00 00"},
    {Op::div, "03 00 00 00 00 00", "84 00 00 00 00 00", "00 00 00 00 00 00"},
    {Op::div, "FF FF FF FF FF 7F", "81 FF FF FF FF 7F", "FF 00 00 00 00 00"},
    {Op::div, "81 00 00 00 00 00", "81 FF FF FF FF 7F", "80 01 00 00 00 00"},
};

TEST(F48Arith, BoundaryTable) {
    for (const BinaryCase& c : binary_cases) {
        Float48 a = f48_image(c.a);
        Float48 b = f48_image(c.b);
        EXPECT_EQ(f48_hex(apply(c.op, a, b)), c.result) << describe(op_name(c.op), a, b);
    }
}

// The sums and differences of the table in each copy, checked and
// fault-returning.
TEST_P(F48Addition, BoundaryTable) {
    for (const BinaryCase& c : binary_cases) {
        if (c.op != Op::add && c.op != Op::sub) continue;
        Float48 a = f48_image(c.a);
        Float48 b = f48_image(c.b);
        Float48 got = c.op == Op::add ? add(a, b) : sub(a, b);
        EXPECT_EQ(f48_hex(got), c.result) << describe(op_name(c.op), a, b);
        EXPECT_TRUE(try_gives(c.op == Op::add ? try_add(a, b) : try_sub(a, b), Fault::none,
                              f48_image(c.result)))
            << describe(op_name(c.op), a, b);
    }
}

TEST_P(F48Addition, SubtractingANumberFromItselfGivesCanonicalZero) {
    Gen gen(11);
    for (int i = 0; i < 10000; ++i) {
        Float48 x = gen.number(gen.exponent());
        EXPECT_TRUE(f48_same(sub(x, x), canonical_zero)) << f48_hex(x);
        EXPECT_TRUE(f48_same(add(x, flip_sign(x)), canonical_zero)) << f48_hex(x);
    }
}

TEST(F48Arith, FromIntTable) {
    const struct {
        int32_t n;
        const char* image;
    } cases[] = {
        {0, "00 00 00 00 00 00"},           {1, "81 00 00 00 00 00"},
        {-1, "81 00 00 00 00 80"},          {10, "84 00 00 00 00 20"},
        {3, "82 00 00 00 00 40"},           {-65536, "91 00 00 00 00 80"},
        {2147483647, "9F 00 FE FF FF 7F"},  {-2147483648, "A0 00 00 00 00 80"},
        {-2147483647, "9F 00 FE FF FF FF"}, {1073741825, "9F 00 02 00 00 00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f48_hex(f48_from_int(c.n)), c.image) << c.n;
}

TEST(F48Arith, FromIntIsExact) {
    Gen gen(12);
    Mpq got;
    Mpz want;
    long count = scaled_count(200000);
    for (long i = 0; i < count; ++i) {
        auto n = static_cast<int32_t>(gen.rng() >> (32 + gen.below(32)));
        if (gen.below(2) && n != INT32_MIN) n = -n;
        Float48 x = f48_from_int(n);
        f48_exact_value(got.v, x);
        mpz_set_si(want.v, n);
        ASSERT_EQ(mpz_cmp(mpq_numref(got.v), want.v), 0) << n << " -> " << f48_hex(x);
        ASSERT_EQ(mpz_cmp_ui(mpq_denref(got.v), 1), 0) << n << " -> " << f48_hex(x);
        if (n == 0) {
            ASSERT_TRUE(f48_same(x, canonical_zero)) << f48_hex(x);
        }
    }
}

// ---------------------------------------------------------------------------
// Differential tests against exact rational arithmetic

enum class Check { value, zero, overflow };

// What the rounded exact result says the operation must give. The range is
// judged after rounding (products and quotients, and sums, which cannot
// underflow).
Check expect_rounded(const mpq_t exact, Float48& want) {
    if (mpq_sgn(exact) == 0) {
        want = canonical_zero;
        return Check::zero;
    }
    F48Rounded r = f48_round_half_away(exact);
    if (r.e_after <= 0) {
        want = canonical_zero;
        return Check::zero;
    }
    if (r.e_after >= 256) return Check::overflow;
    want = f48_of_rounded(r);
    return Check::value;
}

struct Tally {
    long checked = 0;
    long zeros = 0;
    long overflows = 0;
};

TEST(F48Arith, MultiplicationRoundsTheExactProduct) {
    Gen gen(21);
    Mpq qa, qb, exact;
    Tally tally;
    long count = scaled_count(1000000);
    for (long i = 0; i < count; ++i) {
        unsigned ea = gen.exponent();
        unsigned eb = gen.exponent();
        // Half the pairs aim at the ends of the range: 2^-128 and 2^127.
        if (gen.below(2)) {
            long target = gen.below(2) ? 129 : 128 + 255;
            eb = gen.clamp_exponent(target - static_cast<long>(ea) + gen.below(5) - 2);
        }
        Float48 a = gen.number(ea);
        Float48 b = gen.number(eb);
        // Significands whose product lies just below a power of two carry out
        // of the rounding.
        if (gen.below(8) == 0) {
            uint64_t ma = sig_of(a);
            auto p = static_cast<unsigned __int128>(1) << 79;
            uint64_t mb = static_cast<uint64_t>(p / ma) + gen.below(5) - 2;
            if (mb >= hidden && mb < 2 * hidden) b = make48(eb, sign_of(b), mb - hidden);
        }
        a = gen.maybe_zero(a);
        b = gen.maybe_zero(b);

        f48_exact_value(qa.v, a);
        f48_exact_value(qb.v, b);
        mpq_mul(exact.v, qa.v, qb.v);
        Float48 want{};
        Check check = expect_rounded(exact.v, want);
        if (check == Check::overflow) {
            ++tally.overflows;
            ASSERT_TRUE(try_gives(f48_try_mul(a, b), Fault::overflow, Float48{}))
                << describe("try_mul", a, b);
            continue;
        }
        tally.zeros += check == Check::zero;
        ++tally.checked;
        ASSERT_TRUE(try_gives(f48_try_mul(a, b), Fault::none, want)) << describe("try_mul", a, b);
        Float48 got = f48_mul(a, b);
        ASSERT_TRUE(f48_same(got, want))
            << describe("mul", a, b) << " gave " << f48_hex(got) << ", want " << f48_hex(want);
        ASSERT_TRUE(f48_same(f48_mul(b, a), want)) << describe("mul", b, a);
    }
    EXPECT_GT(tally.zeros, count / 20);
    EXPECT_GT(tally.overflows, count / 20);
}

// Significands whose quotient ma * 2^41 / mb lies within 2^-19 of a rounding
// boundary of its integer part, above or below it: an odd integer when
// ma < mb, twice an odd one otherwise. A quotient is never on the boundary
// itself, so this is as close as division comes to a tie; where the divide
// estimates the quotient, these are the cases its estimate cannot settle.
// False when the drawn pair falls outside the range of significands.
bool quotient_near_boundary(Gen& gen, uint64_t& ma, uint64_t& mb) {
    const bool ge = gen.below(2) != 0;
    uint64_t odd = (uint64_t{1} << 40) | gen.bits(40) | 1; // the odd factor of the boundary
    int64_t delta = static_cast<int64_t>(1 + gen.bits(21)) * (gen.below(2) ? 1 : -1);
    uint64_t inverse = odd; // of odd, modulo 2^64 (Newton's iteration)
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - odd * inverse;
    // boundary * mb + delta * (ge ? 2 : 1) = ma * 2^41 decides mb modulo 2^41 (2^40).
    const int bits = ge ? 40 : 41;
    mb = (0 - static_cast<uint64_t>(delta) * inverse) & ((uint64_t{1} << bits) - 1);
    if (mb < hidden || mb >= 2 * hidden) return false;
    auto n = static_cast<__int128>(static_cast<unsigned __int128>(odd) * mb) + delta;
    ma = static_cast<uint64_t>(n >> bits);
    return ma >= hidden && ma < 2 * hidden && (ma >= mb) == ge;
}

void check_division(uint64_t seed, long count) {
    Gen gen(seed);
    Mpq qa, qb, exact;
    Tally tally;
    long near_boundary = 0;
    for (long i = 0; i < count; ++i) {
        unsigned ea = gen.exponent();
        unsigned eb = gen.exponent();
        if (gen.below(2)) {
            long target = gen.below(2) ? -128 : 127;
            eb = gen.clamp_exponent(static_cast<long>(ea) - target + gen.below(5) - 2);
        }
        Float48 a = gen.maybe_zero(gen.number(ea));
        Float48 b = gen.number(eb);
        if (gen.below(8) == 0) b = make48(eb, sign_of(b), frac_of(a) + gen.below(3) - 1);
        uint64_t ma, mb;
        if (gen.below(8) == 0 && quotient_near_boundary(gen, ma, mb)) {
            a = make48(ea, sign_of(a), ma - hidden);
            b = make48(eb, sign_of(b), mb - hidden);
            ++near_boundary;
        }

        f48_exact_value(qa.v, a);
        f48_exact_value(qb.v, b);
        mpq_div(exact.v, qa.v, qb.v);
        Float48 want{};
        Check check = expect_rounded(exact.v, want);
        if (check == Check::overflow) {
            ++tally.overflows;
            ASSERT_TRUE(try_gives(f48_try_div(a, b), Fault::overflow, Float48{}))
                << describe("try_div", a, b);
            continue;
        }
        tally.zeros += check == Check::zero;
        ++tally.checked;
        ASSERT_TRUE(try_gives(f48_try_div(a, b), Fault::none, want)) << describe("try_div", a, b);
        Float48 got = f48_div(a, b);
        ASSERT_TRUE(f48_same(got, want))
            << describe("div", a, b) << " gave " << f48_hex(got) << ", want " << f48_hex(want);
    }
    EXPECT_GT(near_boundary, count / 200);
    EXPECT_GT(tally.zeros, count / 20);
    EXPECT_GT(tally.overflows, count / 20);
}

TEST(F48Arith, DivisionRoundsTheExactQuotient) {
    check_division(22, scaled_count(1000000));
}

// The divide may estimate the quotient in the floating-point unit; a program
// that changes its rounding direction must get the same quotients.
TEST(F48Arith, DivisionIsTheSameInEveryRoundingDirection) {
    struct Restore {
        ~Restore() { std::fesetround(FE_TONEAREST); }
    } restore;
    const int directions[] = {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(std::fesetround(directions[i]), 0);
        check_division(40 + i, scaled_count(300000));
    }
}

// Pairs for the additions: mostly exponents a few places apart, so that the
// alignment and the normalisation are exercised, now and then far apart.
void addition_pair(Gen& gen, Float48& a, Float48& b) {
    unsigned ea = gen.exponent();
    unsigned eb =
        gen.below(8) == 0
            ? gen.exponent()
            : gen.clamp_exponent(static_cast<long>(ea) + static_cast<long>(gen.below(91)) - 45);
    a = gen.number(ea);
    b = gen.number(eb);
    // Nearly equal operands: deep cancellation.
    if (gen.below(4) == 0) {
        uint64_t f = frac_of(a) ^ gen.bits(static_cast<int>(gen.below(40)));
        b = make48(gen.clamp_exponent(static_cast<long>(ea) + gen.below(3) - 1), sign_of(b),
                   f & frac_mask);
    }
    a = gen.maybe_zero(a);
    b = gen.maybe_zero(b);
}

TEST_P(F48Addition, SumOfEqualSignsRoundsTheExactSum) {
    Gen gen(23);
    Mpq qa, qb, exact;
    Tally tally;
    long count = scaled_count(1000000);
    for (long i = 0; i < count; ++i) {
        Float48 a, b;
        addition_pair(gen, a, b);
        if (sign_of(a) != sign_of(b)) b = flip_sign(b);
        f48_exact_value(qa.v, a);
        f48_exact_value(qb.v, b);
        mpq_add(exact.v, qa.v, qb.v);
        Float48 want{};
        Check check = expect_rounded(exact.v, want);
        if (check == Check::overflow) {
            ++tally.overflows;
            continue;
        }
        ++tally.checked;
        // A zero operand comes back as it is; only the exact value is compared.
        bool zero_operand = exp_of(a) == 0 || exp_of(b) == 0;
        Float48 got = add(a, b);
        Float48 got_sub = sub(a, flip_sign(b));
        if (zero_operand) {
            Mpq g;
            f48_exact_value(g.v, got);
            ASSERT_TRUE(mpq_equal(g.v, exact.v))
                << describe("add", a, b) << " gave " << f48_hex(got) << ", want "
                << testing_support::rational_text(exact.v);
        } else {
            ASSERT_TRUE(f48_same(got, want))
                << describe("add", a, b) << " gave " << f48_hex(got) << ", want " << f48_hex(want);
            ASSERT_TRUE(f48_same(got_sub, want)) << describe("sub", a, flip_sign(b));
            ASSERT_TRUE(f48_same(add(b, a), want)) << describe("add", b, a);
        }
    }
    EXPECT_GT(tally.overflows, 0);
}

TEST_P(F48Addition, AdditionFollowsTheAlignmentModel) {
    Gen gen(24);
    Mpq qa, qb, exact;
    long count = scaled_count(1000000);
    long lossless = 0;
    for (long i = 0; i < count; ++i) {
        Float48 a, b;
        addition_pair(gen, a, b);
        ModelResult want = model_add(a, b);
        ModelResult want_sub = model_add(a, flip_sign(b));
        ASSERT_TRUE(try_gives(try_add(a, b), want.overflow ? Fault::overflow : Fault::none,
                              want.overflow ? Float48{} : want.value))
            << describe("try_add", a, b);
        ASSERT_TRUE(try_gives(try_sub(a, b), want_sub.overflow ? Fault::overflow : Fault::none,
                              want_sub.overflow ? Float48{} : want_sub.value))
            << describe("try_sub", a, b);
        if (!want.overflow) {
            Float48 got = add(a, b);
            ASSERT_TRUE(f48_same(got, want.value))
                << describe("add", a, b) << " gave " << f48_hex(got) << ", want "
                << f48_hex(want.value);
            // The order of the operands does not count, signs and ties
            // included, but for two zeros: the first comes back, bytes and all.
            if (exp_of(a) != 0 || exp_of(b) != 0) {
                ASSERT_TRUE(f48_same(add(b, a), want.value)) << describe("add", b, a);
            }
        }
        if (!want_sub.overflow) {
            Float48 got = sub(a, b);
            ASSERT_TRUE(f48_same(got, want_sub.value))
                << describe("sub", a, b) << " gave " << f48_hex(got) << ", want "
                << f48_hex(want_sub.value);
        }
        // Keeps the model honest: where the alignment drops no bit, the model
        // gives the exact sum rounded half away from zero.
        unsigned ea = exp_of(a), eb = exp_of(b);
        if (ea == 0 || eb == 0 || want.overflow) continue;
        unsigned d = ea > eb ? ea - eb : eb - ea;
        uint64_t mx = ea > eb ? sig_of(b) : sig_of(a);
        if (d > 8 && (d >= 41 || (mx & ((uint64_t{1} << (d - 8)) - 1)) != 0)) continue;
        ++lossless;
        f48_exact_value(qa.v, a);
        f48_exact_value(qb.v, b);
        mpq_add(exact.v, qa.v, qb.v);
        Float48 rounded{};
        if (mpq_sgn(exact.v) != 0) {
            F48Rounded r = f48_round_half_away(exact.v);
            if (r.e_before > 0) rounded = f48_of_rounded(r);
        }
        ASSERT_TRUE(f48_same(want.value, rounded))
            << describe("model add", a, b) << " gave " << f48_hex(want.value) << ", want "
            << f48_hex(rounded);
    }
    EXPECT_GT(lossless, count / 10);
}

// ---------------------------------------------------------------------------
// Conversions to and from Float80

using testing_support::f80_image;

std::string f80_hex(Float80 v) {
    std::string out;
    char byte[4];
    for (int i = 0; i < 10; ++i) {
        unsigned b =
            i < 8 ? (v.significand >> (8 * i)) & 0xFF : (v.sign_exponent >> (8 * (i - 8))) & 0xFF;
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", b);
        out += byte;
    }
    return out;
}

TEST(F48Arith, WideningTable) {
    const struct {
        const char* a;
        const char* v;
    } cases[] = {
        {"00 00 00 00 00 80", "00 00 00 00 00 00 00 00 00 00"},
        {"00 E7 03 00 00 80", "00 00 00 00 00 00 00 00 00 00"},
        {"81 00 00 00 00 00", "00 00 00 00 00 00 00 80 FF 3F"},
        {"81 00 00 00 00 80", "00 00 00 00 00 00 00 80 FF BF"},
        {"84 00 00 00 00 20", "00 00 00 00 00 00 00 A0 02 40"},
        {"01 00 00 00 00 00", "00 00 00 00 00 00 00 80 7F 3F"},
        {"FF FF FF FF FF 7F", "00 00 00 FF FF FF FF FF 7D 40"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f80_hex(f48_to_f80(f48_image(c.a))), c.v) << c.a;
}

TEST(F48Arith, NarrowingTable) {
    const struct {
        const char* v;
        const char* a;
    } cases[] = {
        // Bit 23 alone decides, halves away from zero.
        {"00 00 80 00 00 00 00 80 FF 3F", "81 01 00 00 00 00"},
        {"FF FF 7F 00 00 00 00 80 FF 3F", "81 00 00 00 00 00"},
        {"00 00 80 00 00 00 00 80 FF BF", "81 01 00 00 00 80"},
        {"00 00 80 FF FF FF FF FF FF 3F", "82 00 00 00 00 00"},
        // Below 2^-128 before rounding is zero, even where it would round up.
        {"FF FF FF FF FF FF FF FF 7E 3F", "00 00 00 00 00 00"},
        {"00 00 00 00 00 00 00 80 7F 3F", "01 00 00 00 00 00"},
        {"00 00 00 00 00 00 00 80 7F BF", "01 00 00 00 00 80"},
        {"00 00 00 00 00 00 00 00 00 80", "00 00 00 00 00 00"},
        {"00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00"},
        {"01 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00"}, // denormal
        {"00 00 00 00 00 00 00 80 00 00", "00 00 00 00 00 00"}, // pseudo-denormal
        {"FF FF 7F FF FF FF FF FF 7D 40", "FF FF FF FF FF 7F"}, // the largest
        // Unnormals (integer bit clear) count by their value.
        {"00 00 00 00 00 00 00 40 00 40", "81 00 00 00 00 00"},
        {"00 00 00 00 00 00 00 00 00 40", "00 00 00 00 00 00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f48_hex(f80_to_f48(f80_image(c.v))), c.a) << c.v;
        EXPECT_TRUE(narrows_as_f48(f80_image(c.v))) << c.v;
    }
    // Past the top, before rounding and by a carry out of rounding, and the
    // infinities and NaNs.
    for (const char* v : {"00 00 00 00 00 00 00 80 7E 40", "00 00 80 FF FF FF FF FF 7D 40",
                          "00 00 00 00 00 00 00 80 FF 7F", "00 00 00 00 00 00 00 C0 FF FF"})
        EXPECT_TRUE(narrows_as_f48(f80_image(v))) << v;
}

TEST(F48Arith, WideningIsExactAndNarrowingRestoresIt) {
    Gen gen(31);
    Mpq q48, q80;
    long count = scaled_count(300000);
    for (long i = 0; i < count; ++i) {
        Float48 a = gen.maybe_zero(gen.number(gen.exponent()));
        Float80 v = f48_to_f80(a);
        f48_exact_value(q48.v, a);
        f80_exact_value(q80.v, v);
        ASSERT_TRUE(mpq_equal(q48.v, q80.v)) << f48_hex(a) << " -> " << f80_hex(v);
        if (exp_of(a) == 0) {
            ASSERT_EQ(f80_hex(v), "00 00 00 00 00 00 00 00 00 00") << f48_hex(a);
            ASSERT_TRUE(f48_same(f80_to_f48(v), canonical_zero))
                << f48_hex(a) << " -> " << f80_hex(v) << " -> " << f48_hex(f80_to_f48(v));
        } else {
            ASSERT_TRUE(v.significand >> 63) << f48_hex(a);
            ASSERT_TRUE(f48_same(f80_to_f48(v), a)) << f48_hex(a) << " -> " << f80_hex(v);
        }
    }
}

TEST(F48Arith, NarrowingRoundsTheExactValue) {
    Gen gen(32);
    Mpq exact;
    Tally tally;
    long count = scaled_count(1000000);
    for (long i = 0; i < count; ++i) {
        Float80 v{};
        uint64_t low;
        switch (gen.below(4)) {
        case 0: low = 0x800000; break; // a half exactly
        case 1: low = 0x800000 ^ gen.bits(static_cast<int>(gen.below(24))); break;
        default: low = gen.bits(24);
        }
        uint64_t top = gen.below(8) == 0 ? (uint64_t{1} << 40) - 1 - gen.bits(4) : gen.bits(40);
        v.significand = (top << 24) | low;
        if (gen.below(32) != 0) v.significand |= uint64_t{1} << 63;
        int biased = 16254 + static_cast<int>(gen.below(262)) - 3;
        v.sign_exponent = static_cast<uint16_t>(biased | (gen.below(2) << 15));

        f80_exact_value(exact.v, v);
        Float48 want{};
        Check check = Check::zero;
        if (mpq_sgn(exact.v) != 0) {
            F48Rounded r = f48_round_half_away(exact.v);
            if (r.e_before <= 0) {
                check = Check::zero; // judged before rounding
            } else if (r.e_after >= 256) {
                check = Check::overflow;
            } else {
                check = Check::value;
                want = f48_of_rounded(r);
            }
        }
        if (check == Check::overflow) {
            ++tally.overflows;
            ASSERT_TRUE(try_gives(f80_try_to_f48(v), Fault::overflow, Float48{})) << f80_hex(v);
            ASSERT_TRUE(narrows_as_f48(v)) << f80_hex(v);
            continue;
        }
        tally.zeros += check == Check::zero;
        ASSERT_TRUE(try_gives(f80_try_to_f48(v), Fault::none, want)) << f80_hex(v);
        ASSERT_TRUE(narrows_as_f48(v)) << f80_hex(v);
        Float48 got = f80_to_f48(v);
        ASSERT_TRUE(f48_same(got, want))
            << f80_hex(v) << " gave " << f48_hex(got) << ", want " << f48_hex(want);
    }
    EXPECT_GT(tally.zeros, 0);
    EXPECT_GT(tally.overflows, 0);
}

// ---------------------------------------------------------------------------
// Failures end the process with the error number and the run-time error line.

// The operations that fail, as images: the checked form ends the program
// with the error number, the fault-returning one gives that fault and the
// canonical zero.
struct FailingCase {
    Op op;
    const char* a;
    const char* b;
    int number;
};

const FailingCase failing_cases[] = {
    {Op::add, "FF FF FF FF FF 7F", "FF FF FF FF FF 7F", 205}, // largest + largest
    {Op::add, "FF FF FF FF FF 7F", "D7 00 00 00 00 00", 205}, // largest + 2^86
    {Op::add, "D7 00 00 00 00 00", "FF FF FF FF FF 7F", 205}, // 2^86 + largest
    {Op::sub, "FF FF FF FF FF FF", "FF FF FF FF FF 7F", 205}, // -largest - largest
    {Op::add, "FF 00 00 00 00 00", "FF 00 00 00 00 00", 205}, // 2^126 + 2^126
    {Op::mul, "C1 00 00 00 00 00", "C0 00 00 00 00 00", 205}, // 2^64 * 2^63
    {Op::mul, "C0 FE FF FF FF 7F", "C0 01 00 00 00 00", 205}, // rounds up to 2^127
    {Op::div, "00 00 00 00 00 00", "00 00 00 00 00 00", 200}, // 0 / 0
    {Op::div, "81 00 00 00 00 00", "00 E7 03 00 00 80", 200}, // 1 / z
    {Op::div, "81 00 00 00 00 00", "00 00 00 00 00 00", 200}, // 1 / 0
    {Op::div, "FF 00 00 00 00 00", "7F 00 00 00 00 00", 205}, // 2^126 / 2^-2
};

// Narrowings that overflow: (2 - 2^-40) * 2^126, 2^127, -infinity, a NaN.
const char* const failing_narrowings[] = {
    "00 00 80 FF FF FF FF FF 7D 40",
    "00 00 00 00 00 00 00 80 7E 40",
    "00 00 00 00 00 00 00 80 FF FF",
    "00 00 00 00 00 00 00 C0 FF 7F",
};

F48Result try_apply(Op op, Float48 a, Float48 b) {
    switch (op) {
    case Op::add: return f48_try_add(a, b);
    case Op::sub: return f48_try_sub(a, b);
    case Op::mul: return f48_try_mul(a, b);
    case Op::div: return f48_try_div(a, b);
    }
    return {};
}

void keep(Float48 x) {
    volatile uint8_t sink = x.bytes[0];
    (void)sink;
}

// A child that ended with run-time error `number`.
::testing::AssertionResult ended_with(const testing_support::ChildResult& r, int number) {
    if (!r.exited) return ::testing::AssertionFailure() << "signal " << r.term_signal;
    const std::string line = "Runtime error " + std::to_string(number) + " at ";
    if (r.exit_status != number || r.out.find(line) == std::string::npos)
        return ::testing::AssertionFailure()
               << "status " << r.exit_status << ", output \"" << r.out << "\", want " << number;
    return ::testing::AssertionSuccess();
}

// The sums of the table in each copy.
TEST_P(F48Addition, OverflowEndsTheProgram) {
    for (const FailingCase& c : failing_cases) {
        if (c.op != Op::add && c.op != Op::sub) continue;
        const Float48 a = f48_image(c.a);
        const Float48 b = f48_image(c.b);
        EXPECT_TRUE(ended_with(
            testing_support::run_in_child([&] { keep(c.op == Op::add ? add(a, b) : sub(a, b)); }),
            c.number))
            << describe(op_name(c.op), a, b);
        EXPECT_TRUE(try_gives(c.op == Op::add ? try_add(a, b) : try_sub(a, b),
                              static_cast<Fault>(c.number), Float48{}))
            << describe(op_name(c.op), a, b);
    }
}

TEST(F48Arith, FailuresEndTheProgram) {
    for (const FailingCase& c : failing_cases) {
        const Float48 a = f48_image(c.a);
        const Float48 b = f48_image(c.b);
        EXPECT_TRUE(
            ended_with(testing_support::run_in_child([&] { keep(apply(c.op, a, b)); }), c.number))
            << describe(op_name(c.op), a, b);
        EXPECT_TRUE(try_gives(try_apply(c.op, a, b), static_cast<Fault>(c.number), Float48{}))
            << describe(op_name(c.op), a, b);
    }
    for (const char* image : failing_narrowings) {
        const Float80 v = f80_image(image);
        EXPECT_TRUE(ended_with(testing_support::run_in_child([&] { keep(f80_to_f48(v)); }), 205))
            << "narrow " << image;
        EXPECT_TRUE(try_gives(f80_try_to_f48(v), Fault::overflow, Float48{})) << "narrow " << image;
    }
}

} // namespace
