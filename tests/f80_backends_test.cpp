// The software Float80 against the x87 itself: results and flags bit for bit
// over millions of random operands of every encoding class.
#include <gtest/gtest.h>

#include <cstdint>

#include "f80_backend.hpp"
#include "f80_software/soft80.hpp"
#include "support/f80_random.hpp"

namespace {

using numcon::Float80;
using numcon::detail::F80Result;
using testing_support::F80Pairing;
using testing_support::F80Random;
using testing_support::f80_hex;
using testing_support::f80_same;

struct BinaryCase {
    const char* name;
    F80Result (*hardware)(Float80, Float80);
    F80Result (*software)(Float80, Float80);
    F80Pairing pairing;
};

const BinaryCase binary_cases[] = {
    {"add", numcon::detail::f80_masked_add, numcon::f80_soft::add, F80Pairing::add},
    {"sub", numcon::detail::f80_masked_sub, numcon::f80_soft::sub, F80Pairing::add},
    {"mul", numcon::detail::f80_masked_mul, numcon::f80_soft::mul, F80Pairing::mul},
    {"div", numcon::detail::f80_masked_div, numcon::f80_soft::div, F80Pairing::div},
};

class F80Backends : public testing::TestWithParam<BinaryCase> {};

TEST_P(F80Backends, SoftwareMatchesX87) {
    const BinaryCase& c = GetParam();
    F80Random random(0x5EED0000 + static_cast<uint64_t>(c.pairing) * 7 + c.name[0]);
    uint64_t n = testing_support::scaled_count(4e6);
    int failures = 0;
    for (uint64_t i = 0; i < n && failures < 10; ++i) {
        Float80 a, b;
        random.pair(c.pairing, a, b);
        F80Result hw = c.hardware(a, b), sw = c.software(a, b);
        if (!f80_same(hw.value, sw.value) || hw.flags != sw.flags) {
            ++failures;
            ADD_FAILURE() << c.name << "(" << f80_hex(a) << ", " << f80_hex(b) << "): x87 "
                          << f80_hex(hw.value) << " flags " << int(hw.flags) << ", software "
                          << f80_hex(sw.value) << " flags " << int(sw.flags);
        }
    }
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
        Float80 a = random.below(8) == 0 ? random.special()
                                         : random.normal(16383 - 4 + static_cast<int32_t>(random.below(72)));
        F80Result hw = numcon::detail::f80_masked_round_int(a);
        F80Result sw = numcon::f80_soft::round_int(a);
        if (!f80_same(hw.value, sw.value) || hw.flags != sw.flags) {
            ++failures;
            ADD_FAILURE() << "round_int(" << f80_hex(a) << "): x87 " << f80_hex(hw.value) << " flags "
                          << int(hw.flags) << ", software " << f80_hex(sw.value) << " flags "
                          << int(sw.flags);
        }
    }
}

uint16_t x87_control_word() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void x87_load_control_word(uint16_t cw) { asm volatile("fnclex\n\tfldcw %0" : : "m"(cw)); }

// Whatever the caller's control word (here: exceptions unmasked as in the
// legacy environment, 53-bit precision, rounding up), the masked operations
// compute at 64 bits, nearest even, do not trap, and leave the word as it was.
TEST(F80Backends, MaskedOpsIgnoreCallerControlWord) {
    const uint16_t caller = 0x0A72; // rounding up, precision 53 bits, IE/ZE/OE unmasked
    const Float80 one{1ULL << 63, 0x3FFF}, zero{0, 0};
    const Float80 quarter_ulp{1ULL << 63, 0x3FFF - 65}; // 2^-65
    const uint16_t saved = x87_control_word();
    x87_load_control_word(caller);
    F80Result sum = numcon::detail::f80_masked_add(one, quarter_ulp);
    F80Result quotient = numcon::detail::f80_masked_div(one, zero);
    F80Result invalid = numcon::detail::f80_masked_sub(Float80{1ULL << 63, 0x7FFF},
                                                       Float80{1ULL << 63, 0x7FFF});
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
