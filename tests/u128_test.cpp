// SPDX-License-Identifier: MIT
// u128 against GMP: every operator on operands of every width, with the carry,
// borrow and normalization cases of the two-word form the 32-bit targets use
// (on 64-bit targets u128 is the compiler's own type, and this costs little).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <gmp.h>
#include <gtest/gtest.h>

#include "support/test_scale.hpp"
#include "u128.hpp"

namespace {

using numcon::detail::u128;

struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
};

constexpr u128 make(uint64_t hi, uint64_t lo) {
    return (u128{hi} << 64) | lo;
}

void set(mpz_t z, u128 x) {
    const uint64_t words[2] = {static_cast<uint64_t>(x), static_cast<uint64_t>(x >> 64)};
    mpz_import(z, 2, -1, sizeof words[0], 0, 0, words);
}

std::string hex(u128 x) {
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx",
                  static_cast<unsigned long long>(static_cast<uint64_t>(x >> 64)),
                  static_cast<unsigned long long>(static_cast<uint64_t>(x)));
    return text;
}

// x, as GMP's exact value of the operation taken modulo 2^128.
::testing::AssertionResult same(u128 x, const mpz_t exact) {
    Mpz wrapped, got;
    mpz_fdiv_r_2exp(wrapped.v, exact, 128);
    set(got.v, x);
    if (mpz_cmp(got.v, wrapped.v) == 0) return ::testing::AssertionSuccess();
    char* want = mpz_get_str(nullptr, 16, wrapped.v);
    auto failure = ::testing::AssertionFailure() << hex(x) << ", want " << want;
    std::free(want);
    return failure;
}

void check_pair(u128 a, u128 b) {
    Mpz za, zb, r;
    set(za.v, a);
    set(zb.v, b);
    const std::string both = hex(a) + " " + hex(b);
    mpz_add(r.v, za.v, zb.v);
    ASSERT_TRUE(same(a + b, r.v)) << "+ " << both;
    mpz_sub(r.v, za.v, zb.v);
    ASSERT_TRUE(same(a - b, r.v)) << "- " << both;
    mpz_mul(r.v, za.v, zb.v);
    ASSERT_TRUE(same(a * b, r.v)) << "* " << both;
    if (b != 0) {
        mpz_fdiv_q(r.v, za.v, zb.v);
        ASSERT_TRUE(same(a / b, r.v)) << "/ " << both;
        mpz_fdiv_r(r.v, za.v, zb.v);
        ASSERT_TRUE(same(a % b, r.v)) << "% " << both;
    }
    mpz_and(r.v, za.v, zb.v);
    ASSERT_TRUE(same(a & b, r.v)) << "& " << both;
    mpz_ior(r.v, za.v, zb.v);
    ASSERT_TRUE(same(a | b, r.v)) << "| " << both;
    mpz_xor(r.v, za.v, zb.v);
    ASSERT_TRUE(same(a ^ b, r.v)) << "^ " << both;
    const int order = mpz_cmp(za.v, zb.v);
    ASSERT_EQ(a < b, order < 0) << both;
    ASSERT_EQ(a == b, order == 0) << both;
    ASSERT_EQ(a > b, order > 0) << both;
    const int n = static_cast<int>(static_cast<uint64_t>(b) & 127);
    mpz_mul_2exp(r.v, za.v, static_cast<mp_bitcnt_t>(n));
    ASSERT_TRUE(same(a << n, r.v)) << "<< " << n << " " << hex(a);
    mpz_fdiv_q_2exp(r.v, za.v, static_cast<mp_bitcnt_t>(n));
    ASSERT_TRUE(same(a >> n, r.v)) << ">> " << n << " " << hex(a);
}

TEST(U128, OperatorsOnTheEdgesOfTheWords) {
    const uint64_t ones = ~uint64_t{0}, top = uint64_t{1} << 63;
    // High word, low word.
    const uint64_t words[][2] = {
        {0, 0},       {0, 1},    {0, 2},          {0, ones},
        {1, 0},       {1, ones}, {ones, 0},       {ones, ones},
        {top, 0},     {top, 1},  {top - 1, ones}, {0, top},
        {0, top - 1}, {ones, 1}, {1, 1},          {0x123456789ABCDEF0, 0x0FEDCBA987654321},
    };
    for (const auto& a : words)
        for (const auto& b : words)
            check_pair(make(a[0], a[1]), make(b[0], b[1]));
    for (int n = 0; n < 128; ++n)
        check_pair(make(0x8000000000000001, 0x8000000000000001), n);
}

// Operands of random widths, so that single-word and two-word divisors,
// quotients of one and of two words, and carries of every kind all come up.
TEST(U128, OperatorsOnRandomOperandsOfEveryWidth) {
    std::mt19937_64 rng(20270103);
    auto draw = [&rng]() {
        const int bits = static_cast<int>(rng() % 129);
        const u128 x = make(rng(), rng());
        return bits == 0 ? u128{0} : x >> (128 - bits);
    };
    const long count = testing_support::scaled(200000);
    for (long i = 0; i < count; ++i) {
        check_pair(draw(), draw());
        if (HasFatalFailure()) return;
    }
}

} // namespace
