// SPDX-License-Identifier: MIT
// Classes of the software Float80's behaviour that the differential tests
// against MPFR and the x87 reach too rarely to pin, each checked over random
// operands shaped to reach it, against 128-bit integer arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "float80/software/soft80.hpp"
#include "support/f80_random.hpp"

namespace {

using numcon::f80_soft::u128;

// The 32-bit-digit division behind the software division where the processor
// has none of 128 by 64 bits: each digit's estimate from the top digit of the
// divisor is up to two too large, and up to two corrections bring it down; a
// partial remainder that reaches 2^32 after one ends them early (the estimate
// is then right, and the next test would overflow). The classes come from
// the exact quotient digits, not from the code: for each of the two digits,
// an estimate 0, 1 or 2 too large, one of 2^32 or more, a first correction
// whose remainder reaches 2^32, and a digit with no remainder.
struct DigitClasses {
    uint64_t over[3] = {}, wide = 0, early_end = 0, exact = 0;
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
    c.exact += ((static_cast<u128>(top) << 32) | next) % d == 0;
    if (over != 0 && top - estimate * d1 + d1 >= (1ULL << 32)) ++c.early_end;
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
        uint64_t q = rng();
        if (r & 0x100) q &= 0xFFFFFFFF00000000ULL;
        const u128 n = static_cast<u128>(q) * d + (rng() % 3);
        hi = static_cast<uint64_t>(n >> 64);
        lo = static_cast<uint64_t>(n);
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
        const uint64_t mid = static_cast<uint64_t>(((static_cast<u128>(hi) << 32) | (lo >> 32)) % d);
        note_digit(low, mid, lo & 0xFFFFFFFFu, d);
        uint64_t got_rem = ~rem;
        const uint64_t got = numcon::f80_soft::div_128_by_64_digits(hi, lo, d, got_rem);
        uint64_t host_rem = ~rem;
        const uint64_t host = numcon::f80_soft::div_128_by_64(hi, lo, d, host_rem);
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
        EXPECT_GE(c->exact, often) << digit << ": digits without a remainder";
    }
}

} // namespace
