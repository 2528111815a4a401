// SPDX-License-Identifier: MIT
// The software Float80 against the x87 itself: results and flags bit for bit
// over millions of random operands of every encoding class.
#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <cstring>

#include "float80/f80_backend.hpp"
#include "float80/software/soft80.hpp"
#include "support/f80_random.hpp"

namespace {

using numcon::Float80;
using numcon::detail::F80Result;
using testing_support::f80_hex;
using testing_support::f80_same;
using testing_support::F80Pairing;
using testing_support::F80Random;

using namespace numcon::detail;

struct BinaryCase {
    const char* name;
    F80Result (*hardware)(Float80, Float80);
    F80Result (*software)(Float80, Float80);
    // The software backend's error-only form behind the public operation.
    F80ErrorResult (*software_error)(Float80, Float80);
    F80Pairing pairing;
    // The flags the operands must raise often, besides inexact: the failures
    // (invalid 207, division by zero 200, overflow 205) and, where results
    // can be tiny and inexact, underflow. Sums of denormals are exact.
    uint8_t reached;
};

// Shown by GoogleTest beside the case's name instead of the record's raw bytes.
void PrintTo(const BinaryCase& c, std::ostream* os) {
    *os << c.name;
}

const BinaryCase binary_cases[] = {
    {"add", f80_masked_add, numcon::f80_soft::add, numcon::f80_soft::error_add, F80Pairing::add,
     f80_flag_invalid | f80_flag_overflow},
    {"sub", f80_masked_sub, numcon::f80_soft::sub, numcon::f80_soft::error_sub, F80Pairing::add,
     f80_flag_invalid | f80_flag_overflow},
    {"mul", f80_masked_mul, numcon::f80_soft::mul, numcon::f80_soft::error_mul, F80Pairing::mul,
     f80_flag_invalid | f80_flag_overflow | f80_flag_underflow},
    {"div", f80_masked_div, numcon::f80_soft::div, numcon::f80_soft::error_div, F80Pairing::div,
     f80_flag_invalid | f80_flag_divzero | f80_flag_overflow | f80_flag_underflow},
};

// How often the x87's results fell into each class, so that a change to the
// operand generator cannot quietly stop reaching one.
struct Reached {
    uint64_t flagged[5] = {}; // by flag bit: invalid, divzero, overflow, underflow, inexact
    uint64_t exact = 0, denormal = 0;

    void add(const F80Result& r) {
        for (int bit = 0; bit < 5; ++bit)
            flagged[bit] += (r.flags >> bit) & 1;
        exact += (r.flags & f80_flag_inexact) == 0;
        denormal += f80_exp(r.value) == 0 && r.value.significand != 0;
    }
    uint64_t times(uint8_t flag) const { return flagged[__builtin_ctz(flag)]; }
};

class F80Backends : public testing::TestWithParam<BinaryCase> {};

TEST_P(F80Backends, SoftwareMatchesX87) {
    const BinaryCase& c = GetParam();
    F80Random random(0x5EED0000 + static_cast<uint64_t>(c.pairing) * 7 + c.name[0]);
    uint64_t n = testing_support::scaled_count(4e6);
    int failures = 0;
    Reached reached;
    for (uint64_t i = 0; i < n && failures < 10; ++i) {
        Float80 a, b;
        random.pair(c.pairing, a, b);
        F80Result hw = c.hardware(a, b), sw = c.software(a, b);
        reached.add(hw);
        if (!f80_same(hw.value, sw.value) || hw.flags != sw.flags) {
            ++failures;
            ADD_FAILURE() << c.name << "(" << f80_hex(a) << ", " << f80_hex(b) << "): x87 "
                          << f80_hex(hw.value) << " flags " << int(hw.flags) << ", software "
                          << f80_hex(sw.value) << " flags " << int(sw.flags);
        }
        // The error-only form: the same bits, and exactly the error flags.
        const F80ErrorResult e = c.software_error(a, b);
        const uint8_t errors = f80_flag_invalid | f80_flag_divzero | f80_flag_overflow;
        if (e.significand != sw.value.significand || e.sign_exponent != sw.value.sign_exponent ||
            (e.flags & errors) != (sw.flags & errors)) {
            ++failures;
            ADD_FAILURE() << c.name << "(" << f80_hex(a) << ", " << f80_hex(b)
                          << "): error-only form "
                          << f80_hex(Float80{e.significand, e.sign_exponent}) << " flags "
                          << int(e.flags) << ", software " << f80_hex(sw.value) << " flags "
                          << int(sw.flags);
        }
    }
    // At full count each class has thousands of results; one in 20000 still
    // holds at a tenth of it.
    const uint64_t often = n / 20000;
    for (uint8_t flag : {f80_flag_invalid, f80_flag_divzero, f80_flag_overflow, f80_flag_underflow,
                         f80_flag_inexact}) {
        if ((c.reached | f80_flag_inexact) & flag) {
            EXPECT_GE(reached.times(flag), often)
                << c.name << " raised flag " << int(flag) << " too rarely";
        }
    }
    EXPECT_GE(reached.exact, often) << c.name << ": too few exact results";
    EXPECT_GE(reached.denormal, often) << c.name << ": too few denormal results";
}

INSTANTIATE_TEST_SUITE_P(Ops, F80Backends, testing::ValuesIn(binary_cases),
                         [](const testing::TestParamInfo<BinaryCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(F80Backends, RoundIntMatchesX87) {
    F80Random random(0x5EED1111);
    uint64_t n = testing_support::scaled_count(1e6);
    int failures = 0;
    for (uint64_t i = 0; i < n && failures < 10; ++i) {
        // Exponents around the integer range are the interesting ones.
        Float80 a = random.below(8) == 0
                        ? random.special()
                        : random.normal(16383 - 4 + static_cast<int32_t>(random.below(72)));
        F80Result hw = numcon::detail::f80_masked_round_int(a);
        F80Result sw = numcon::f80_soft::round_int(a);
        if (!f80_same(hw.value, sw.value) || hw.flags != sw.flags) {
            ++failures;
            ADD_FAILURE() << "round_int(" << f80_hex(a) << "): x87 " << f80_hex(hw.value)
                          << " flags " << int(hw.flags) << ", software " << f80_hex(sw.value)
                          << " flags " << int(sw.flags);
        }
    }
}

// f80_compare is the same code in both backends; here it meets the x87's own
// comparison on every encoding that compares without error (NaNs and the
// refused encodings end with 207, f80_ops_test), denormals, pseudo-denormals,
// zeros of both signs and infinities included.
TEST(F80Backends, CompareMatchesX87) {
    F80Random random(0x5EED2222);
    uint64_t n = testing_support::scaled_count(1e6);
    int failures = 0;
    for (uint64_t i = 0; i < n && failures < 10; ++i) {
        Float80 a, b;
        random.pair(F80Pairing::add, a, b);
        if (random.below(16) == 0) b = a;
        if (f80_is_nan_like(a) || f80_is_nan_like(b) || f80_is_unsupported(a) ||
            f80_is_unsupported(b))
            continue;
        long double x = 0, y = 0;
        std::memcpy(&x, &a, 10);
        std::memcpy(&y, &b, 10);
        std::weak_ordering want = x < y    ? std::weak_ordering::less
                                  : x == y ? std::weak_ordering::equivalent
                                           : std::weak_ordering::greater;
        if (numcon::f80_compare(a, b) != want) {
            ++failures;
            ADD_FAILURE() << "f80_compare(" << f80_hex(a) << ", " << f80_hex(b)
                          << ") differs from the x87";
        }
    }
}

uint16_t x87_control_word() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void x87_load_control_word(uint16_t cw) {
    asm volatile("fnclex\n\tfldcw %0" : : "m"(cw));
}

// Whatever the caller's control word (here: exceptions unmasked, 53-bit
// precision, rounding up), the masked operations compute at 64 bits, nearest
// even, do not trap, and leave the word as it was.
TEST(F80Backends, MaskedOpsIgnoreCallerControlWord) {
    const uint16_t caller = 0x0A72; // rounding up, precision 53 bits, IE/ZE/OE unmasked
    const Float80 one{1ULL << 63, 0x3FFF}, zero{0, 0};
    const Float80 quarter_ulp{1ULL << 63, 0x3FFF - 65}; // 2^-65
    const uint16_t saved = x87_control_word();
    x87_load_control_word(caller);
    F80Result sum = numcon::detail::f80_masked_add(one, quarter_ulp);
    F80Result quotient = numcon::detail::f80_masked_div(one, zero);
    F80Result invalid =
        numcon::detail::f80_masked_sub(Float80{1ULL << 63, 0x7FFF}, Float80{1ULL << 63, 0x7FFF});
    uint16_t after = x87_control_word();
    x87_load_control_word(saved);

    EXPECT_EQ(after, caller);
    // A quarter unit is lost to nearest at 64 bits; rounding up would keep it.
    EXPECT_TRUE(f80_same(sum.value, one)) << f80_hex(sum.value);
    EXPECT_EQ(sum.flags, numcon::detail::f80_flag_inexact);
    EXPECT_EQ(quotient.flags, numcon::detail::f80_flag_divzero);
    EXPECT_TRUE(f80_same(invalid.value, numcon::detail::f80_indefinite));
    EXPECT_EQ(invalid.flags, numcon::detail::f80_flag_invalid);
}

} // namespace
