// SPDX-License-Identifier: MIT
// The unchecked Float80 run (<numcon/float80.hpp>): every operation
// gives the masked operation's bits, for operands of every encoding class and
// in runs of several steps, where a failing step must leave an infinity or a
// NaN; the comparison orders as f80_compare and is false for anything
// f80_compare refuses; and f80_unchecked_ready follows the environment.
#include <gtest/gtest.h>

#include <compare>
#include <cstdint>

#include <numcon/float80.hpp>

#include "float80/f80_backend.hpp"
#include "support/f80_random.hpp"

namespace {

using namespace numcon;
using detail::F80Result;
using testing_support::f80_hex;
using testing_support::f80_same;
using testing_support::F80Pairing;
using testing_support::F80Random;

struct UncheckedCase {
    char name;
    F80Result (*masked)(Float80, Float80);
    F80Unchecked (*unchecked)(F80Unchecked, F80Unchecked);
    F80Pairing pairing;
};

const UncheckedCase unchecked_cases[] = {
    {'+', detail::f80_masked_add, [](F80Unchecked a, F80Unchecked b) { return a + b; },
     F80Pairing::add},
    {'-', detail::f80_masked_sub, [](F80Unchecked a, F80Unchecked b) { return a - b; },
     F80Pairing::add},
    {'*', detail::f80_masked_mul, [](F80Unchecked a, F80Unchecked b) { return a * b; },
     F80Pairing::mul},
    {'/', detail::f80_masked_div, [](F80Unchecked a, F80Unchecked b) { return a / b; },
     F80Pairing::div},
};

bool finite(Float80 v) {
    return (v.sign_exponent & 0x7FFF) != 0x7FFF;
}

bool refused_by_compare(Float80 v) {
    const uint32_t e = v.sign_exponent & 0x7FFFu;
    return (e == 0x7FFF && v.significand != uint64_t{1} << 63) ||
           (e != 0 && (v.significand >> 63) == 0);
}

// Each operation alone, the operands in both orders (a swap of the x87
// registers would show in the differences and the quotients).
TEST(F80Unchecked, EachOperationGivesTheMaskedBits) {
    f80_setup();
    ASSERT_TRUE(f80_unchecked_ready());
    F80Random random(0x0C4EC6ED);
    const uint64_t n = testing_support::scaled_count(400000);
    for (uint64_t i = 0; i < n; ++i) {
        const UncheckedCase& c = unchecked_cases[random.below(4)];
        Float80 a, b;
        random.pair(c.pairing, a, b);
        const Float80 want = c.masked(a, b).value;
        const Float80 got = f80_from_unchecked(c.unchecked(f80_unchecked(a), f80_unchecked(b)));
        ASSERT_TRUE(f80_same(got, want)) << f80_hex(a) << " " << c.name << " " << f80_hex(b)
                                         << " gave " << f80_hex(got) << ", want " << f80_hex(want);
    }
}

// Runs of four steps kept in registers, each step's left operand the run so
// far: the same bits as the masked steps one by one, and where any step
// raised an error the result is not finite, as the header promises.
TEST(F80Unchecked, RunsGiveTheMaskedBitsAndKeepTheirFailures) {
    f80_setup();
    F80Random random(0x7E5751EF);
    const uint64_t n = testing_support::scaled_count(100000);
    constexpr uint8_t errors =
        detail::f80_flag_invalid | detail::f80_flag_divzero | detail::f80_flag_overflow;
    uint64_t failed_runs = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const UncheckedCase* steps[4];
        Float80 operands[5];
        Float80 unused;
        for (auto& s : steps)
            s = &unchecked_cases[random.below(4)];
        random.pair(steps[0]->pairing, operands[0], operands[1]);
        for (int k = 1; k < 4; ++k)
            random.pair(steps[k]->pairing, unused, operands[k + 1]);

        Float80 want = operands[0];
        bool failed = false;
        F80Unchecked run = f80_unchecked(operands[0]);
        for (int k = 0; k < 4; ++k) {
            const F80Result r = steps[k]->masked(want, operands[k + 1]);
            failed |= (r.flags & errors) != 0;
            want = r.value;
            run = steps[k]->unchecked(run, f80_unchecked(operands[k + 1]));
        }
        const Float80 got = f80_from_unchecked(run);
        ASSERT_TRUE(f80_same(got, want))
            << "run " << i << " gave " << f80_hex(got) << ", want " << f80_hex(want);
        if (failed) {
            ++failed_runs;
            ASSERT_FALSE(finite(got)) << "run " << i << " failed and gave " << f80_hex(got);
        }
    }
    EXPECT_GT(failed_runs, n / 100);
}

TEST(F80Unchecked, AbsClearsTheSignOfEveryValue) {
    F80Random random(0xAB5);
    for (int i = 0; i < 10000; ++i) {
        const Float80 v =
            random.below(4) == 0 ? random.special() : random.normal(random.exponent());
        if ((v.sign_exponent & 0x7FFF) == 0x7FFF && v.significand != uint64_t{1} << 63)
            continue; // a NaN's payload is the hardware's to quieten
        if (refused_by_compare(v)) continue;
        const Float80 got = f80_from_unchecked(f80_abs(f80_unchecked(v)));
        ASSERT_TRUE(f80_same(got, f80_abs(v))) << f80_hex(v) << " gave " << f80_hex(got);
    }
}

TEST(F80Unchecked, ComparisonOrdersAsCompareAndRefusesWhatItRefuses) {
    f80_setup();
    F80Random random(0xC0C0A);
    const uint64_t n = testing_support::scaled_count(200000);
    for (uint64_t i = 0; i < n; ++i) {
        Float80 a, b;
        random.pair(F80Pairing::add, a, b);
        switch (random.below(4)) {
        case 0: b = a; break; // equal
        case 1: b = {a.significand, static_cast<uint16_t>(a.sign_exponent ^ 0x8000)}; break;
        default: break;
        }
        const F80Unchecked ua = f80_unchecked(a), ub = f80_unchecked(b);
        if (refused_by_compare(a) || refused_by_compare(b)) {
            ASSERT_FALSE(ua < ub) << f80_hex(a) << " < " << f80_hex(b);
            ASSERT_FALSE(ua > ub) << f80_hex(a) << " > " << f80_hex(b);
            continue;
        }
        const std::weak_ordering order = f80_compare(a, b);
        ASSERT_EQ(ua < ub, order < 0) << f80_hex(a) << " < " << f80_hex(b);
        ASSERT_EQ(ua > ub, order > 0) << f80_hex(a) << " > " << f80_hex(b);
    }
}

#if NUMCON_FLOAT80_X87
// Another precision or rounding in the control word would change the bits of
// the register arithmetic: the run must not be taken then.
TEST(F80Unchecked, ReadyOnlyUnderTheControlWordOfSetup) {
    f80_setup();
    EXPECT_TRUE(f80_unchecked_ready());
    for (uint16_t other : {uint16_t{0x027F}, uint16_t{0x0B7F}, uint16_t{0x037E}}) {
        asm volatile("fldcw %0" : : "m"(other));
        EXPECT_FALSE(f80_unchecked_ready()) << std::hex << other;
        f80_setup();
    }
    EXPECT_TRUE(f80_unchecked_ready());
}
#endif

} // namespace
