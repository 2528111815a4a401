// SPDX-License-Identifier: MIT
// The public Float80 operations take a cheaper road than the masked ones where
// the backend has one (the x87 keeps its sticky flags and looks only at the
// error flags). Whatever the flags left by earlier operations and whatever
// control word the caller set, they must give the masked operations' bits and
// fail exactly where those raise an error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <numcon/float80.hpp>

#include "float80/f80_backend.hpp"
#include "support/child.hpp"
#include "support/f80_random.hpp"

namespace {

using namespace numcon;
using detail::F80Result;
using testing_support::f80_hex;
using testing_support::f80_same;
using testing_support::F80Pairing;
using testing_support::F80Random;

constexpr uint64_t top = 1ULL << 63;
constexpr Float80 one{top, 0x3FFF}, zero{0, 0}, inf{top, 0x7FFF}, largest{~0ULL, 0x7FFE};

#if defined(__x86_64__) || defined(__i386__)
constexpr bool have_x87 = true;
// Rounding up, precision 53 bits, invalid, zero-divide and overflow unmasked.
constexpr uint16_t hostile_control = 0x0A72;

uint16_t x87_control_word() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
void x87_load_control_word(uint16_t cw) {
    asm volatile("fnclex\n\tfldcw %0" : : "m"(cw));
}
#else
constexpr bool have_x87 = false;
constexpr uint16_t hostile_control = 0;
uint16_t x87_control_word() {
    return 0;
}
void x87_load_control_word(uint16_t) {}
#endif

struct OpCase {
    char name;
    F80Result (*masked)(Float80, Float80);
    Float80 (*checked)(const Float80&, const Float80&, Where);
    F80Pairing pairing;
};

const OpCase op_cases[] = {
    {'+', detail::f80_masked_add, f80_add, F80Pairing::add},
    {'-', detail::f80_masked_sub, f80_sub, F80Pairing::add},
    {'*', detail::f80_masked_mul, f80_mul, F80Pairing::mul},
    {'/', detail::f80_masked_div, f80_div, F80Pairing::div},
};

constexpr uint8_t error_flags =
    detail::f80_flag_invalid | detail::f80_flag_divzero | detail::f80_flag_overflow;

// Leaves one error flag set in the x87 status word (the masked operations do
// not clear after themselves), as a text conversion or a test might.
void leave_error_flag(uint32_t which) {
    switch (which) {
    case 0: (void)detail::f80_masked_div(one, zero); break;
    case 1: (void)detail::f80_masked_sub(inf, inf); break;
    default: (void)detail::f80_masked_mul(largest, largest); break;
    }
}

// Every operation that the masked one completes without an error: the public
// one gives the same bits, after stale error flags, and under the hostile
// control word, which it must leave as it found it.
TEST(F80ErrorOps, SameBitsAsMaskedWhateverTheState) {
    testing_support::ChildResult r = testing_support::run_in_child([] {
        f80_setup();
        const uint16_t ours = x87_control_word();
        F80Random random(0x5EED3333);
        const uint64_t n = testing_support::scaled_count(400000);
        int failures = 0;
        for (uint64_t i = 0; i < n && failures < 10; ++i) {
            const OpCase& c = op_cases[random.below(4)];
            Float80 a, b;
            random.pair(c.pairing, a, b);
            F80Result want = c.masked(a, b);
            if (want.flags & error_flags) continue;
            const uint32_t state = random.below(8);
            if (state < 3) leave_error_flag(state);
            const bool hostile = have_x87 && state >= 6;
            if (hostile) x87_load_control_word(hostile_control);
            Float80 got = c.checked(a, b, Where::current());
            const uint16_t after = x87_control_word();
            if (hostile) x87_load_control_word(ours);
            if (!f80_same(got, want.value) || after != (hostile ? hostile_control : ours)) {
                ++failures;
                std::printf("%s %c %s state %u: %s, masked %s, control word %04X\n",
                            f80_hex(a).c_str(), c.name, f80_hex(b).c_str(), state,
                            f80_hex(got).c_str(), f80_hex(want.value).c_str(), after);
            }
        }
        std::fflush(stdout);
        std::_Exit(failures == 0 ? 0 : 1);
    });
    EXPECT_TRUE(r.exited && r.exit_status == 0) << "signal " << r.term_signal << "\n" << r.out;
}

struct FailureCase {
    const char* name;
    Float80 a, b;
    int op; // index into op_cases
    int status;
};

// Errors found only on the slow road: a stale flag must not hide a new one of
// another kind, a quiet NaN raises no x87 flag, and an unmasked exception in
// the caller's control word must not turn the run-time error into a signal.
const FailureCase failure_cases[] = {
    {"DivideByZero", one, zero, 3, 200},
    {"Overflow", largest, largest, 0, 205},
    {"InfinityMinusInfinity", inf, inf, 1, 207},
    {"QuietNanOperand", Float80{0xC000000000000000ULL, 0x7FFF}, one, 2, 207},
};

TEST(F80ErrorOps, FailsAfterStaleFlagsAndUnderCallerControlWord) {
    for (const FailureCase& f : failure_cases) {
        for (uint32_t state = 0; state < 5; ++state) {
            if (state == 4 && !have_x87) continue;
            testing_support::ChildResult r = testing_support::run_in_child([&] {
                f80_setup();
                if (state < 3) leave_error_flag(state);
                if (state == 4) x87_load_control_word(hostile_control);
                volatile uint64_t sink =
                    op_cases[f.op].checked(f.a, f.b, Where::current()).significand;
                (void)sink;
                std::_Exit(0);
            });
            EXPECT_TRUE(r.exited && r.exit_status == f.status)
                << f.name << " state " << state << ": exited " << r.exited << " status "
                << r.exit_status << " signal " << r.term_signal;
        }
    }
}

} // namespace
