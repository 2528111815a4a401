// SPDX-License-Identifier: MIT
// Classes of the software Float80's behaviour that the differential tests
// against MPFR and the x87 reach too rarely to pin, each checked over random
// operands shaped to reach it, against 128-bit integer arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#define MPFR_USE_INTMAX_T 1
#include <mpfr.h>

#include "float80/software/soft80.hpp"
#include "support/f80_random.hpp"

namespace {

using numcon::Float80;
using numcon::f80_soft::u128;
using testing_support::f80_hex;
using testing_support::f80_same;
using namespace numcon::detail;

// The 32-bit-digit division behind the software division where the processor
// has none of 128 by 64 bits: each digit's estimate from the top digit of the
// divisor is up to two too large, and up to two corrections bring it down; a
// partial remainder that reaches 2^32 after one ends them early (the estimate
// is then right, and the next test would overflow). The classes come from
// the exact quotient digits, not from the code: for each of the two digits,
// an estimate 0, 1 or 2 too large, one of 2^32 or more, a first correction
// whose remainder reaches 2^32 (for the low digit also exactly 2^32), a digit
// with no remainder, and an estimate too large on a remainder within 2^32 of
// the divisor.
struct DigitClasses {
    uint64_t over[3] = {}, wide = 0, early_end = 0, early_end_at_2_32 = 0, exact = 0,
             near_divisor = 0;
};

// Notes the class of one digit step: (top:next) / d, where top < d and next
// is one 32-bit digit.
void note_digit(DigitClasses& c, uint64_t top, uint64_t next, uint64_t d) {
    const uint64_t d1 = d >> 32;
    const uint64_t estimate = top / d1;
    const uint64_t exact = static_cast<uint64_t>(((static_cast<u128>(top) << 32) | next) / d);
    const uint64_t over = estimate - exact;
    ASSERT_LE(over, 2u) << "a normalized divisor's estimate is at most two too large";
    ++c.over[over];
    c.wide += estimate >> 32 != 0;
    const uint64_t digit_rem = static_cast<uint64_t>(((static_cast<u128>(top) << 32) | next) % d);
    c.exact += digit_rem == 0;
    c.near_divisor += over != 0 && digit_rem >= d - (1ULL << 32);
    if (over != 0 && top - estimate * d1 + d1 >= (1ULL << 32)) ++c.early_end;
    if (over != 0 && top - estimate * d1 + d1 == (1ULL << 32)) ++c.early_end_at_2_32;
}

// A normalized divisor, and a dividend's top word below it, drawn so that
// every class turns up: the divisor's top digit often near 2^31 and its low
// digit often near 2^32 (the estimate from the top digit then overshoots the
// most), the top word often just below the divisor.
void draw(std::mt19937_64& rng, uint64_t& hi, uint64_t& lo, uint64_t& d) {
    const uint64_t r = rng();
    uint64_t d1 = (rng() >> 33) | (1ULL << 31);
    uint64_t d0 = rng() & 0xFFFFFFFFu;
    if (r & 1) d1 = (1ULL << 31) | (d1 & 0xFF);
    if (r & 2) d0 = 0xFFFFFFFFu - (d0 & 0xFFFF);
    d = d1 << 32 | d0;
    switch ((r >> 2) & 3) {
    case 0: hi = rng() % d; break;
    case 1: hi = d - 1 - (rng() & 0xFFFFFFFF); break;
    case 2: hi = d - 1 - (rng() & 0xFF); break;
    default: hi = (d1 << 32) - 1 - (rng() & 0xFFFF); break;
    }
    if (hi >= d) hi = d - 1;
    lo = rng();
    if (r & 16) lo |= 0xFFFFFFFF00000000ULL;
    if ((r & 0xE0) == 0) {
        // A quotient with a remainder of 0, 1 or 2: the corrections' test
        // meets its bound with equality.
        // Or a remainder within 2^32 of the divisor, where the estimate's
        // test against the divisor's low digit is decided by its last bits.
        uint64_t q = rng();
        if (r & 0x100) q &= 0xFFFFFFFF00000000ULL;
        if (r & 0x200) q |= 0xFFFFFFF0u;
        const uint64_t rem = r & 0x400 ? d - 1 - (rng() & 0xFFFFFFFFu) : rng() % 3;
        const u128 n = static_cast<u128>(q) * d + rem;
        hi = static_cast<uint64_t>(n >> 64);
        lo = static_cast<uint64_t>(n);
    } else if ((r & 0xE0) == 0x20) {
        // A low digit whose first correction brings the partial remainder
        // to exactly 2^32: its remainder after the high digit is e d1 +
        // 2^32 - d1 for an estimate e, below the divisor.
        const uint64_t e = (d1 - 1) - (rng() & 0xFFFF);
        const uint64_t mid = e * d1 + ((1ULL << 32) - d1);
        if (mid < d) {
            const u128 x = static_cast<u128>(rng() & 0xFFFFFFFFu) * d + mid;
            hi = static_cast<uint64_t>(x >> 32);
            lo = (static_cast<uint64_t>(x) << 32) | (rng() & 0xFFFFFFFFu);
        }
    }
}

TEST(F80SoftDivision, DigitDivisionMatchesExactQuotientInEveryCorrectionClass) {
    std::mt19937_64 rng(0xD1F1DE);
    DigitClasses high, low;
    const uint64_t n = testing_support::scaled_count(2e6);
    int failures = 0;
    for (uint64_t i = 0; i < n && failures < 10; ++i) {
        uint64_t hi, lo, d;
        draw(rng, hi, lo, d);
        const u128 dividend = (static_cast<u128>(hi) << 64) | lo;
        const uint64_t q = static_cast<uint64_t>(dividend / d);
        const uint64_t rem = static_cast<uint64_t>(dividend % d);
        note_digit(high, hi, lo >> 32, d);
        const uint64_t mid =
            static_cast<uint64_t>(((static_cast<u128>(hi) << 32) | (lo >> 32)) % d);
        note_digit(low, mid, lo & 0xFFFFFFFFu, d);
        uint64_t got_rem = ~rem;
        const uint64_t got = numcon::detail::div_128_by_64_digits(hi, lo, d, got_rem);
        uint64_t host_rem = ~rem;
        const uint64_t host = numcon::detail::div_128_by_64(hi, lo, d, host_rem);
        if (got != q || got_rem != rem || host != q || host_rem != rem) {
            ++failures;
            ADD_FAILURE() << std::hex << "(" << hi << ":" << lo << ") / " << d << ": exact " << q
                          << " rem " << rem << ", by digits " << got << " rem " << got_rem
                          << ", this host's " << host << " rem " << host_rem;
        }
    }
    // Each class has thousands of cases at full count; a tenth of that
    // still reaches one in 20000.
    const uint64_t often = n / 20000;
    for (const auto* c : {&high, &low}) {
        const char* digit = c == &high ? "high digit" : "low digit";
        for (int over = 0; over < 3; ++over)
            EXPECT_GE(c->over[over], often) << digit << ": estimates " << over << " too large";
        EXPECT_GE(c->wide, often) << digit << ": estimates of 2^32 or more";
        EXPECT_GE(c->early_end, often) << digit << ": first corrections reaching 2^32";
        if (c == &low) {
            EXPECT_GE(c->early_end_at_2_32, often) << digit << ": first corrections to 2^32";
        }
        EXPECT_GE(c->exact, often) << digit << ": digits without a remainder";
        EXPECT_GE(c->near_divisor, often) << digit << ": remainders near the divisor";
    }
}

// --- Sums and differences across the word boundaries of the shift ---
//
// The addend's significand is shifted right by the exponent gap d; the bits
// that fall out go into a second word, and past that into a sticky bit. Gaps
// of 63, 64 and 65, and from 65 to 127 the sticky bit, decide the rounding
// only on operands whose shifted bits lie at a tie, which random exponents
// meet too rarely: here every gap up to 130 with significands that put a tie
// one bit away or exactly on the dropped bits.

constexpr int32_t bias = 16383;

// A normal Float80 as an MPFR number at 64 bits (exactly).
void to_mpfr(mpfr_t out, Float80 v) {
    mpfr_set_uj_2exp(out, v.significand, (v.sign_exponent & 0x7FFF) - bias - 63, MPFR_RNDN);
    if (v.sign_exponent & 0x8000) mpfr_neg(out, out, MPFR_RNDN);
}

// A 64-bit MPFR number of the normal range as a Float80.
Float80 from_mpfr(const mpfr_t x) {
    const uint16_t sign = mpfr_signbit(x) ? 0x8000 : 0;
    if (mpfr_zero_p(x)) return {0, sign};
    mpfr_t scaled;
    mpfr_init2(scaled, 64);
    const mpfr_exp_t e = mpfr_get_exp(x);
    mpfr_mul_2si(scaled, x, 64 - e, MPFR_RNDN);
    mpfr_abs(scaled, scaled, MPFR_RNDN);
    const uint64_t sig = mpfr_get_uj(scaled, MPFR_RNDN);
    mpfr_clear(scaled);
    return {sig, static_cast<uint16_t>(sign | (e - 1 + bias))};
}

// Significands whose low bits make ties: a single bit, a tie with a bit
// below it, all ones, a power of two, random bits.
uint64_t tie_significand(std::mt19937_64& rng) {
    constexpr uint64_t top = 1ULL << 63;
    const unsigned at = static_cast<unsigned>(rng() % 63);
    switch (rng() % 6) {
    case 0: return top;
    case 1: return top | 1ULL << at;
    case 2: return top | 1ULL << at | (at > 0 ? 1ULL << (rng() % at) : 0);
    case 3: return ~0ULL;
    case 4: return ~0ULL << at;
    default: return top | rng();
    }
}

struct SumCase {
    const char* name;
    numcon::detail::F80Result (*full)(Float80, Float80);
    F80ErrorResult (*error_only)(Float80, Float80);
    int (*reference)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);
};

void PrintTo(const SumCase& c, std::ostream* os) {
    *os << c.name;
}

const SumCase sum_cases[] = {
    {"add", numcon::f80_soft::add, numcon::f80_soft::error_add, mpfr_add},
    {"sub", numcon::f80_soft::sub, numcon::f80_soft::error_sub, mpfr_sub},
};

class F80SoftSums : public testing::TestWithParam<SumCase> {};

TEST_P(F80SoftSums, EveryExponentGapWithTiesMatchesMpfr) {
    const SumCase& c = GetParam();
    std::mt19937_64 rng(0x5A11CE + static_cast<uint64_t>(c.name[0]));
    const uint64_t n = testing_support::scaled_count(4e5);
    mpfr_t x, y, r;
    mpfr_inits2(64, x, y, r, static_cast<mpfr_ptr>(nullptr));
    int failures = 0;
    for (uint64_t i = 0; i < n && failures < 10; ++i) {
        const int32_t gap = static_cast<int32_t>(i % 131);
        const int32_t ea = bias - 20 + static_cast<int32_t>(rng() % 40);
        const uint16_t sa = rng() & 1 ? 0x8000 : 0, sb = rng() & 1 ? 0x8000 : 0;
        Float80 a{tie_significand(rng), static_cast<uint16_t>(sa | ea)};
        Float80 b{tie_significand(rng), static_cast<uint16_t>(sb | (ea - gap))};
        if (rng() & 1) std::swap(a, b);
        const numcon::detail::F80Result got = c.full(a, b);
        to_mpfr(x, a);
        to_mpfr(y, b);
        const int t = c.reference(r, x, y, MPFR_RNDN);
        const Float80 want = from_mpfr(r);
        const uint8_t want_flags = t != 0 ? f80_flag_inexact : 0;
        // An exact zero difference is +0 in round to nearest.
        const bool same =
            mpfr_zero_p(r) ? got.value.significand == 0 && (got.value.sign_exponent & 0x7FFF) == 0
                           : f80_same(got.value, want);
        const F80ErrorResult e = c.error_only(a, b);
        if (!same || got.flags != want_flags || e.significand != got.value.significand ||
            e.sign_exponent != got.value.sign_exponent) {
            ++failures;
            ADD_FAILURE() << c.name << "(" << f80_hex(a) << ", " << f80_hex(b) << "), gap " << gap
                          << ": MPFR " << f80_hex(want) << " flags " << int(want_flags)
                          << ", software " << f80_hex(got.value) << " flags " << int(got.flags)
                          << ", error-only form " << f80_hex(f80_error_value(e));
        }
    }
    mpfr_clears(x, y, r, static_cast<mpfr_ptr>(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Ops, F80SoftSums, testing::ValuesIn(sum_cases),
                         [](const testing::TestParamInfo<SumCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
