// SPDX-License-Identifier: MIT
// The exact reference of the number tests, on GMP: owning wrappers for mpz_t
// and mpq_t, the exact value of a Float48 and of a Float80 as a rational, and
// the one rounding every Float48 result is checked against: a rational to a
// 40-bit significand, halves away from zero.
//
// Written from the format's definition, not from the library: the value of a
// Float48 is (-1)^s * M * 2^(e - 129 - 39) with M = 2^39 + fraction, read off
// the bytes as they lie in memory.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <gmp.h>

#include <numcon/float80.hpp>

namespace testing_support {

struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    explicit Mpz(const char* digits) { mpz_init_set_str(v, digits, 10); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    operator mpz_ptr() { return v; }
    operator mpz_srcptr() const { return v; }
};

struct Mpq {
    mpq_t v;
    Mpq() { mpq_init(v); }
    ~Mpq() { mpq_clear(v); }
    Mpq(const Mpq&) = delete;
    Mpq& operator=(const Mpq&) = delete;
    operator mpq_ptr() { return v; }
    operator mpq_srcptr() const { return v; }
};

inline void mpz_set_u64(mpz_t z, uint64_t x) {
    mpz_import(z, 1, -1, sizeof x, 0, 0, &x);
}

inline uint64_t mpz_get_u64(const mpz_t z) {
    if (mpz_sgn(z) < 0 || mpz_sizeinbase(z, 2) > 64) throw std::logic_error("not a uint64_t");
    uint64_t x = 0;
    mpz_export(&x, nullptr, -1, sizeof x, 0, 0, z);
    return x;
}

// A rational in failure messages: "-3/8".
inline std::string rational_text(const mpq_t q) {
    char* text = mpq_get_str(nullptr, 10, q);
    std::string out(text);
    void (*free_function)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &free_function);
    free_function(text, out.size() + 1);
    return out;
}

// q *= 2^shift for a shift of either sign.
inline void mpq_scale_2exp(mpq_t q, long shift) {
    if (shift >= 0)
        mpq_mul_2exp(q, q, static_cast<mp_bitcnt_t>(shift));
    else
        mpq_div_2exp(q, q, static_cast<mp_bitcnt_t>(-shift));
}

// The exact value of a Float48; 0 for every image with exponent byte 0.
inline void f48_exact_value(mpq_t q, numcon::Float48 x) {
    mpq_set_ui(q, 0, 1);
    if (x.bytes[0] == 0) return;
    uint64_t m = uint64_t{1} << 39 | uint64_t{x.bytes[5] & 0x7Fu} << 32;
    for (int i = 1; i <= 4; ++i)
        m |= uint64_t{x.bytes[i]} << (8 * (i - 1));
    Mpz z;
    mpz_set_u64(z, m);
    mpq_set_z(q, z);
    mpq_scale_2exp(q, long{x.bytes[0]} - 129 - 39);
    if (x.bytes[5] & 0x80u) mpq_neg(q, q);
}

// The exact value of a Float80 from its fields, unnormals and denormals too:
// (-1)^s * significand * 2^(max(e, 1) - 16383 - 63).
inline void f80_exact_value(mpq_t q, numcon::Float80 v) {
    Mpz m;
    mpz_set_u64(m, v.significand);
    mpq_set_z(q, m);
    const int biased = v.sign_exponent & 0x7FFF;
    mpq_scale_2exp(q, long{biased == 0 ? 1 : biased} - 16383 - 63);
    if (v.sign_exponent & 0x8000) mpq_neg(q, q);
}

// A nonzero rational rounded to a 40-bit significand, halves away from zero,
// with an unbounded exponent: |q| ~ significand * 2^(e_after - 129 - 39).
struct F48Rounded {
    unsigned sign;
    long e_before;        // the exponent byte of |q| itself, before rounding
    long e_after;         // after a carry out of the rounding
    uint64_t significand; // in [2^39, 2^40)
};

// num / den (both positive, not necessarily in lowest terms) with `sign`.
inline F48Rounded f48_round_half_away(mpz_srcptr num, mpz_srcptr den, unsigned sign) {
    if (mpz_sgn(num) <= 0 || mpz_sgn(den) <= 0) throw std::logic_error("not a positive ratio");
    F48Rounded out{};
    out.sign = sign;
    Mpz n, d, t;
    mpz_set(n, num);
    mpz_set(d, den);
    // k = floor(log2 |q|)
    long k = static_cast<long>(mpz_sizeinbase(n, 2)) - static_cast<long>(mpz_sizeinbase(d, 2));
    if (k >= 0) {
        mpz_mul_2exp(t, d, static_cast<mp_bitcnt_t>(k));
        if (mpz_cmp(n, t) < 0) --k;
    } else {
        mpz_mul_2exp(t, n, static_cast<mp_bitcnt_t>(-k));
        if (mpz_cmp(t, d) < 0) --k;
    }
    // R = floor(|q| * 2^(39 - k) + 1/2) = floor((2 n' + d') / (2 d'))
    const long scale = 39 - k;
    if (scale >= 0)
        mpz_mul_2exp(n, n, static_cast<mp_bitcnt_t>(scale));
    else
        mpz_mul_2exp(d, d, static_cast<mp_bitcnt_t>(-scale));
    mpz_mul_2exp(t, n, 1);
    mpz_add(t, t, d);
    mpz_mul_2exp(d, d, 1);
    mpz_fdiv_q(t, t, d);
    out.significand = mpz_get_u64(t);
    out.e_before = k + 129;
    out.e_after = out.e_before;
    if (out.significand == uint64_t{1} << 40) {
        out.significand = uint64_t{1} << 39;
        ++out.e_after;
    }
    if (out.significand >> 39 != 1) throw std::logic_error("bad rounding");
    return out;
}

inline F48Rounded f48_round_half_away(const mpq_t q) {
    if (mpq_sgn(q) == 0) throw std::logic_error("f48_round_half_away of 0");
    Mpz magnitude;
    mpz_abs(magnitude, mpq_numref(q));
    return f48_round_half_away(magnitude, mpq_denref(q), mpq_sgn(q) < 0);
}

// The Float48 of a rounding whose exponent byte lies in 1..255.
inline numcon::Float48 f48_of_rounded(const F48Rounded& r) {
    if (r.e_after < 1 || r.e_after > 255) throw std::out_of_range("outside the Float48 range");
    numcon::Float48 x{};
    x.bytes[0] = static_cast<uint8_t>(r.e_after);
    for (int i = 1; i <= 5; ++i)
        x.bytes[i] = static_cast<uint8_t>(r.significand >> (8 * (i - 1)));
    x.bytes[5] = static_cast<uint8_t>((x.bytes[5] & 0x7Fu) | (r.sign << 7));
    return x;
}

// The Float48 nearest to q (ties away from zero), +0 for 0; a q that rounds
// outside the range is a test bug.
inline numcon::Float48 f48_nearest(const mpq_t q) {
    if (mpq_sgn(q) == 0) return numcon::Float48{};
    return f48_of_rounded(f48_round_half_away(q));
}

} // namespace testing_support
