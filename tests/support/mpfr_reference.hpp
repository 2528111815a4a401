// SPDX-License-Identifier: MIT
// Float80 arithmetic as MPFR works it, at 64 bits rounded to nearest even:
// an owning wrapper for mpfr_t, the exact value of a Float48 or a Float80 in
// one, a 64-bit result back as a Float80, and the Float48 narrowing of a
// result (its nearest Float48, halves away from zero, on the exact value).
#pragma once

#include <cstdint>
#include <stdexcept>

#include <gmp.h>
#include <mpfr.h>

#include <numcon/float80.hpp>

#include "support/gmp_reference.hpp"

namespace testing_support {

struct Mpfr {
    mpfr_t v;
    explicit Mpfr(mpfr_prec_t precision = 64) { mpfr_init2(v, precision); }
    ~Mpfr() { mpfr_clear(v); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
    operator mpfr_ptr() { return v; }
    operator mpfr_srcptr() const { return v; }
};

// The exact value of a Float80 from its fields, denormals and unnormals too;
// `out` has 64 bits or more.
inline void mpfr_of_f80(mpfr_t out, numcon::Float80 v) {
    Mpz m;
    mpz_set_u64(m, v.significand);
    int e = v.sign_exponent & 0x7FFF;
    if (e == 0) e = 1; // denormal
    mpfr_set_z_2exp(out, m, e - 16383 - 63, MPFR_RNDN);
    if (v.sign_exponent & 0x8000) mpfr_neg(out, out, MPFR_RNDN);
}

// The Float80 of a value of at most 64 significant bits in its normal range
// (or a zero).
inline numcon::Float80 f80_of_mpfr(const mpfr_t x) {
    if (mpfr_zero_p(x))
        return numcon::Float80{0, static_cast<uint16_t>(mpfr_signbit(x) ? 0x8000 : 0)};
    Mpz m;
    mpfr_exp_t e = mpfr_get_z_2exp(m, x); // x = m * 2^e
    const bool negative = mpz_sgn(m.v) < 0;
    mpz_abs(m, m);
    // Normalised to 64 bits, the integer bit on top.
    const long bits = static_cast<long>(mpz_sizeinbase(m, 2));
    if (bits < 64) {
        mpz_mul_2exp(m, m, static_cast<mp_bitcnt_t>(64 - bits));
        e -= 64 - bits;
    } else if (bits > 64) {
        if (!mpz_divisible_2exp_p(m, static_cast<mp_bitcnt_t>(bits - 64)))
            throw std::logic_error("more than 64 significant bits");
        mpz_fdiv_q_2exp(m, m, static_cast<mp_bitcnt_t>(bits - 64));
        e += bits - 64;
    }
    const long biased = static_cast<long>(e) + 63 + 16383;
    if (biased < 1 || biased > 0x7FFE) throw std::logic_error("outside the normal Float80 range");
    return numcon::Float80{mpz_get_u64(m), static_cast<uint16_t>((negative ? 0x8000 : 0) | biased)};
}

// The exact value of a Float48; `out` has 40 bits or more.
inline void mpfr_of_f48(mpfr_t out, numcon::Float48 x) {
    Mpq q;
    f48_exact_value(q, x);
    mpfr_set_q(out, q, MPFR_RNDN);
}

// The Float48 nearest to x, halves away from zero; a value that rounds
// outside the Float48 range is a test bug.
inline numcon::Float48 f48_narrowed(const mpfr_t x) {
    Mpq q;
    mpfr_get_q(q, x);
    return f48_nearest(q);
}

} // namespace testing_support
