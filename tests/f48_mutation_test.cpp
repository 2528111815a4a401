// SPDX-License-Identifier: MIT
// Classes of Float48 behaviour that random operands reach too rarely for the
// differential tests to pin, each over operands shaped to reach it, against
// exact integer arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include <numcon/float48.hpp>

#include "support/f48_images.hpp"
#include "support/test_scale.hpp"
#include "u128.hpp"

namespace {

using numcon::Float48;
using testing_support::f48_hex;
using numcon::detail::u128;

constexpr uint64_t hidden = uint64_t{1} << 39;

Float48 make(uint64_t significand, uint32_t exponent, bool negative) {
    const uint64_t image =
        ((significand - hidden) << 8) | exponent | (negative ? uint64_t{1} << 47 : 0);
    return numcon::detail::f48_from_image(image);
}

// The quotient rounded by the type's rule, the 40 bits from the leading one
// and half away from zero on the next, from the exact integer quotient (mid
// range exponents: no overflow, no underflow).
Float48 exact_quotient(uint64_t ma, uint32_t ea, uint64_t mb, uint32_t eb, bool negative) {
    const bool ge = ma >= mb;
    const u128 n = static_cast<u128>(ma) << (ge ? 39 : 40);
    uint64_t r = static_cast<uint64_t>((2 * n + mb) / (2 * static_cast<u128>(mb)));
    uint32_t e = ea - eb + (ge ? 129 : 128);
    if (r == hidden << 1) {
        r = hidden;
        ++e;
    }
    return make(r, e, negative);
}

// Quotients that lie just above or below a halfway point between two Float48
// values, where the division's quick estimate (a reciprocal in double, at most
// 2^-9 of a unit below the quotient) cannot decide the rounding and the exact
// remainder must. A divisor 2^39 + c or 2^40 - c (c small) makes the quotient
// in units of the result ma (1 -+ c 2^-39 or 2^-40 ...), so a dividend near
// (n + 1/2) 2^39 / c (2^40 / c) puts its fraction within c 2^-40 of a half.
TEST(F48DivisionRounding, QuotientsNextToAHalfwayPointMatchTheExactRounding) {
    std::mt19937_64 rng(0xD1F48);
    const long n = testing_support::scaled(2e5, 20000);
    int failures = 0;
    long near = 0;
    for (long i = 0; i < n && failures < 10; ++i) {
        const uint64_t c = 1 + rng() % (i % 2 ? 1000 : (1u << 20));
        const bool below_one = rng() % 2; // the quotient of the significands below 1
        const uint64_t mb = below_one ? (hidden << 1) - c : hidden + c;
        const int scale = below_one ? 40 : 39;
        // n + 1/2 in [c, 2c) for 2^39 + c, in [c/2, c) for 2^40 - c.
        const uint64_t lo_n = below_one ? c / 2 : c, span = below_one ? (c + 1) / 2 : c;
        const uint64_t k = lo_n + rng() % span;
        int64_t ma = static_cast<int64_t>(((static_cast<u128>(2 * k + 1) << scale) / (2 * c)));
        ma += static_cast<int64_t>(rng() % 5) - 2;
        if (ma < static_cast<int64_t>(hidden) || ma >= static_cast<int64_t>(hidden << 1) ||
            (below_one && static_cast<uint64_t>(ma) >= mb)) {
            continue;
        }
        const uint32_t ea = 100 + static_cast<uint32_t>(rng() % 60);
        const uint32_t eb = 100 + static_cast<uint32_t>(rng() % 60);
        const bool sa = rng() % 2, sb = rng() % 2;
        const Float48 a = make(static_cast<uint64_t>(ma), ea, sa), b = make(mb, eb, sb);
        const Float48 want = exact_quotient(static_cast<uint64_t>(ma), ea, mb, eb, sa != sb);
        const numcon::F48Result got = numcon::f48_try_div(a, b);
        ++near;
        if (got.fault != numcon::Fault::none || !testing_support::f48_same(got.value, want)) {
            ++failures;
            ADD_FAILURE() << f48_hex(a) << " / " << f48_hex(b) << ": got " << f48_hex(got.value)
                          << " fault " << int(got.fault) << ", exact rounding " << f48_hex(want);
        }
    }
    EXPECT_GE(near, n / 2);
}

// f48_to_doubles reads each record as eight bytes where two more follow it
// in the run, two records at a time, and the rest one by one: every count
// (odd and even, the last pair, one record) and stride, in buffers exactly
// as long as the records and the doubles, so that a read or write past
// either end shows under the address sanitizer, and every double is the one
// f48_to_double gives.
TEST(F48ToDoubles, ExactBuffersOfEveryCountAndStride) {
    std::mt19937_64 rng(0x70D0);
    for (const std::size_t stride : {6, 7, 8, 10, 16}) {
        for (std::size_t count = 0; count <= 9; ++count) {
            const std::size_t bytes = count == 0 ? 0 : (count - 1) * stride + 6;
            const auto records = std::make_unique<unsigned char[]>(bytes + (bytes == 0));
            Float48 values[9];
            for (std::size_t i = 0; i < count; ++i) {
                const uint64_t image = rng() & 0xFFFFFFFFFFFFULL;
                values[i] = numcon::detail::f48_from_image(i == 3 ? image & ~0xFFULL : image);
                std::memcpy(records.get() + i * stride, values[i].bytes, 6);
            }
            const auto out = std::make_unique<double[]>(count + (count == 0));
            numcon::f48_to_doubles(records.get(), stride, count, out.get());
            for (std::size_t i = 0; i < count; ++i) {
                const double want = numcon::f48_to_double(values[i]);
                EXPECT_EQ(std::memcmp(&out[i], &want, sizeof want), 0)
                    << "stride " << stride << ", count " << count << ", record " << i << " "
                    << f48_hex(values[i]) << ": " << out[i] << ", expected " << want;
            }
        }
    }
}

} // namespace
