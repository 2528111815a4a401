// SPDX-License-Identifier: MIT
// Float48 arithmetic written a second time, plainly, in 64- and 128-bit
// integers: the yardstick of the fuzz targets and of the elementary-function
// tests. Each operation also tells whether it must fail, so the targets can
// check failures both ways. The sine, cosine and exponential are built on
// these operations, step by step, and hold their own copy of the stored
// constants, so that they share no code with the library's.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <numcon/float80.hpp>

#include "fuzz_check.hpp"

namespace fuzzing {

using numcon::Float48;
using u128 = unsigned __int128;

constexpr uint64_t hidden_bit = uint64_t{1} << 39;

struct Parts {
    int exponent; // the exponent byte, 0 = zero
    bool negative;
    uint64_t significand; // 2^39 + fraction
};

inline Parts parts(const Float48& v) {
    uint64_t fraction = (uint64_t{v.bytes[5] & 0x7Fu} << 32) | (uint64_t{v.bytes[4]} << 24) |
                        (uint64_t{v.bytes[3]} << 16) | (uint64_t{v.bytes[2]} << 8) | v.bytes[1];
    return {v.bytes[0], (v.bytes[5] & 0x80) != 0, hidden_bit | fraction};
}

inline Float48 image(int exponent, bool negative, uint64_t significand) {
    uint64_t fraction = significand - hidden_bit;
    Float48 v{};
    v.bytes[0] = static_cast<uint8_t>(exponent);
    for (int i = 0; i < 5; ++i)
        v.bytes[1 + i] = static_cast<uint8_t>(fraction >> (8 * i));
    if (negative) v.bytes[5] |= 0x80;
    return v;
}

inline Float48 flip_sign(Float48 v) {
    v.bytes[5] ^= 0x80;
    return v;
}

inline bool same(const Float48& a, const Float48& b) {
    return std::memcmp(a.bytes, b.bytes, 6) == 0;
}
inline bool is_canonical_zero(const Float48& v) {
    return same(v, Float48{});
}
inline std::string hex(const Float48& v) {
    return hex_image(v.bytes, 6);
}

// A result, or the run-time error number that the operation must raise.
struct Expected {
    int error; // 0: no failure
    Float48 value;
};

constexpr Expected zero{0, {}};

// 48 bits S with bit 47 set, rounded by its guard byte, halves up; the
// exponent check comes after the carry.
inline Expected round_guard(uint64_t s, int exponent, bool negative) {
    uint64_t r = (s + 128) >> 8;
    if (r == uint64_t{1} << 40) {
        r = hidden_bit;
        ++exponent;
    }
    if (exponent >= 256) return {205, {}};
    return {0, image(exponent, negative, r)};
}

inline Expected ref_add(Float48 a, Float48 b) {
    Parts pa = parts(a), pb = parts(b);
    if (pb.exponent == 0) return {0, a};
    if (pa.exponent == 0) return {0, b};
    Parts x = pa.exponent <= pb.exponent ? pa : pb;
    Parts y = pa.exponent <= pb.exponent ? pb : pa;
    const Float48& y_image = pa.exponent <= pb.exponent ? b : a;
    int d = y.exponent - x.exponent;
    if (d >= 41) return {0, y_image};
    uint64_t wy = y.significand << 8;
    uint64_t wx = (x.significand << 8) >> d;
    int e = y.exponent;
    if (x.negative == y.negative) {
        uint64_t s = wy + wx;
        if (s >= uint64_t{1} << 48) {
            s >>= 1;
            if (++e == 256) return {205, {}};
        }
        return round_guard(s, e, x.negative);
    }
    int64_t diff = static_cast<int64_t>(wx) - static_cast<int64_t>(wy);
    bool negative = diff >= 0 ? x.negative : y.negative;
    uint64_t s = static_cast<uint64_t>(diff >= 0 ? diff : -diff);
    if (s == 0) return zero;
    while ((s & (uint64_t{1} << 47)) == 0) {
        s <<= 1;
        if (--e == 0) return zero;
    }
    return round_guard(s, e, negative);
}

inline Expected ref_sub(Float48 a, Float48 b) {
    return ref_add(a, flip_sign(b));
}

inline Expected ref_mul(Float48 a, Float48 b) {
    Parts pa = parts(a), pb = parts(b);
    if (pa.exponent == 0 || pb.exponent == 0) return zero;
    uint64_t s = static_cast<uint64_t>((u128{pa.significand} * pb.significand) >> 32);
    int e = pa.exponent + pb.exponent - 128;
    if ((s & (uint64_t{1} << 47)) == 0) {
        s <<= 1;
        --e;
    }
    uint64_t r = (s + 128) >> 8;
    if (r == uint64_t{1} << 40) {
        r = hidden_bit;
        ++e;
    }
    if (e <= 0) return zero;
    if (e >= 256) return {205, {}};
    return {0, image(e, pa.negative != pb.negative, r)};
}

inline Expected ref_div(Float48 a, Float48 b) {
    Parts pa = parts(a), pb = parts(b);
    if (pb.exponent == 0) return {200, {}};
    if (pa.exponent == 0) return zero;
    int e;
    u128 numerator;
    if (pa.significand >= pb.significand) {
        e = pa.exponent - pb.exponent + 129;
        numerator = u128{pa.significand} << 40; // 2 x M_a x 2^39
    } else {
        e = pa.exponent - pb.exponent + 128;
        numerator = u128{pa.significand} << 41;
    }
    // floor(q + 1/2) = floor((2 x numerator' + M_b) / (2 x M_b)).
    uint64_t r = static_cast<uint64_t>((numerator + pb.significand) / (u128{pb.significand} * 2));
    if (e <= 0) return zero;
    if (e >= 256) return {205, {}};
    return {0, image(e, pa.negative != pb.negative, r)};
}

inline Float48 ref_from_int(int32_t n) {
    if (n == 0) return {};
    uint64_t m = n < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(n))
                       : static_cast<uint64_t>(n);
    int k = 64 - __builtin_clzll(m);
    return image(128 + k, n < 0, m << (40 - k));
}

// The Float48 nearest to a positive integer below 2^127, ties away from zero.
inline Float48 ref_nearest(u128 x) {
    int bits = 0;
    for (u128 t = x; t != 0; t >>= 1)
        ++bits;
    uint64_t m;
    if (bits <= 40) {
        m = static_cast<uint64_t>(x) << (40 - bits);
    } else {
        int shift = bits - 40;
        m = static_cast<uint64_t>((x + (u128{1} << (shift - 1))) >> shift);
        if (m == uint64_t{1} << 40) {
            m = hidden_bit;
            ++bits;
        }
    }
    return image(128 + bits, false, m);
}

// A product that cannot fail, such as one of the powers of ten below.
inline Float48 must(const Expected& e) {
    FUZZ_CHECK(e.error == 0, "reference operation failed with %d", e.error);
    return e.value;
}

// 10^n, 0 <= n <= 38, as the text forms scale by it, in Float48 itself: the
// Float48 nearest to 10^(4 (n div 4)), then (n mod 4) products by 10, each
// rounded.
inline Float48 ref_pow10(int n) {
    u128 base = 1;
    for (int i = 0; i < n / 4 * 4; ++i)
        base *= 10;
    Float48 p = ref_nearest(base);
    for (int i = 0; i < n % 4; ++i)
        p = must(ref_mul(p, ref_from_int(10)));
    return p;
}

// ---------------------------------------------------------------------------
// Sine, cosine and exponential: their fixed sequences of operations, step by
// step on the operations above, with the stored constants written out once
// more as images (exponent byte first), apart from the library's copy.

namespace constants {
constexpr Float48 two_pi{{0x83, 0x21, 0xA2, 0xDA, 0x0F, 0x49}};
constexpr Float48 pi{{0x82, 0x21, 0xA2, 0xDA, 0x0F, 0x49}};
constexpr Float48 half_pi{{0x81, 0x21, 0xA2, 0xDA, 0x0F, 0x49}};
constexpr Float48 neg_half_pi{{0x81, 0x21, 0xA2, 0xDA, 0x0F, 0xC9}};
constexpr Float48 ln2{{0x80, 0xD2, 0xF7, 0x17, 0x72, 0x31}};
constexpr Float48 sqrt2{{0x81, 0xFB, 0x33, 0xF3, 0x04, 0x35}};
constexpr Float48 one{{0x81, 0x00, 0x00, 0x00, 0x00, 0x00}};
// c0 belongs to the highest power.
constexpr Float48 sin_coeff[7] = {
    {{0x58, 0x9D, 0x39, 0x9F, 0x3F, 0xD7}}, {{0x60, 0x43, 0x9D, 0x30, 0x92, 0x30}},
    {{0x67, 0xAA, 0x3F, 0x28, 0x32, 0xD7}}, {{0x6E, 0xB6, 0x2A, 0x1D, 0xEF, 0x38}},
    {{0x74, 0x0D, 0xD0, 0x00, 0x0D, 0xD0}}, {{0x7A, 0x88, 0x88, 0x88, 0x88, 0x08}},
    {{0x7E, 0xAB, 0xAA, 0xAA, 0xAA, 0xAA}},
};
constexpr Float48 exp_coeff[8] = {
    {{0x6D, 0x2E, 0x1D, 0x11, 0x60, 0x31}}, {{0x70, 0x46, 0x2C, 0xFE, 0xE5, 0x7F}},
    {{0x74, 0x36, 0x7C, 0x89, 0x84, 0x21}}, {{0x77, 0x53, 0x3C, 0xFF, 0xC3, 0x2E}},
    {{0x7A, 0xD2, 0x7D, 0x5B, 0x95, 0x1D}}, {{0x7C, 0x25, 0xB8, 0x46, 0x58, 0x63}},
    {{0x7E, 0x16, 0xFC, 0xEF, 0xFD, 0x75}}, {{0x80, 0xD2, 0xF7, 0x17, 0x72, 0x31}},
};
} // namespace constants

// 1 + c[n-1] t + ... + c[0] t^n in Horner form, every step rounded.
inline Float48 ref_poly(Float48 t, const Float48* c, int n) {
    Float48 acc = must(ref_mul(c[0], t));
    for (int k = 1; k < n; ++k)
        acc = must(ref_mul(must(ref_add(acc, c[k])), t));
    return must(ref_add(acc, constants::one));
}

// The integer part toward zero: the fraction bits below the binary point
// cleared.
inline Float48 ref_int_part(Float48 x) {
    Parts p = parts(x);
    if (p.exponent >= 168) return x;
    if (p.exponent <= 128) return {};
    int fraction_bits = 168 - p.exponent;
    uint64_t kept = (p.significand >> fraction_bits) << fraction_bits;
    return image(p.exponent, p.negative, kept);
}

// y >= c for a y with its sign bit clear and a positive c: exponent bytes,
// then fractions.
inline bool ref_at_least(Float48 y, Float48 c) {
    Parts py = parts(y), pc = parts(c);
    if (py.exponent != pc.exponent) return py.exponent > pc.exponent;
    return py.significand >= pc.significand;
}

inline Float48 ref_sin(Float48 x) {
    using namespace constants;
    if (x.bytes[0] < 108) return x;
    Float48 magnitude = x;
    magnitude.bytes[5] &= 0x7F;
    if (ref_at_least(magnitude, two_pi)) {
        Float48 q = must(ref_div(x, two_pi));
        Float48 frac = must(ref_sub(q, ref_int_part(q)));
        x = must(ref_mul(frac, two_pi));
    }
    if (x.bytes[5] & 0x80) x = must(ref_add(x, two_pi));
    bool negate = ref_at_least(x, pi);
    if (negate) x = must(ref_sub(x, pi));
    if (ref_at_least(x, half_pi)) x = must(ref_sub(pi, x));
    if (x.bytes[0] >= 108) x = must(ref_mul(ref_poly(must(ref_mul(x, x)), sin_coeff, 7), x));
    if (negate && x.bytes[0] != 0) x = flip_sign(x);
    return x;
}

inline Float48 ref_cos(Float48 x) {
    Float48 y = must(ref_add(x, constants::neg_half_pi));
    if (y.bytes[0] != 0) y = flip_sign(y);
    return ref_sin(y);
}

inline Expected ref_exp(Float48 x) {
    using namespace constants;
    bool negative = (x.bytes[5] & 0x80) != 0;
    Float48 a = x;
    a.bytes[5] &= 0x7F;
    Expected quotient = ref_div(a, ln2);
    if (quotient.error != 0) return quotient;
    Float48 q = quotient.value;
    if (q.bytes[0] >= 136) return {205, {}};
    // floor(2q + 1/2), in a long double, which holds 2q + 1/2 exactly here.
    Parts pq = parts(q);
    int32_t n = 0;
    if (pq.exponent != 0) {
        long double twice =
            std::ldexp(static_cast<long double>(pq.significand), pq.exponent - 129 - 39 + 1);
        n = static_cast<int32_t>(std::floor(twice + 0.5L));
    }
    Float48 h = ref_from_int(n);
    if (h.bytes[0] != 0) --h.bytes[0];
    Float48 r = must(ref_sub(q, h));
    Float48 p = ref_poly(r, exp_coeff, 8);
    if (n % 2 != 0) p = must(ref_mul(p, sqrt2));
    int k = n / 2;
    if (p.bytes[0] + k > 255) return {205, {}};
    p.bytes[0] = static_cast<uint8_t>(p.bytes[0] + k);
    if (negative) p = must(ref_div(one, p));
    return {0, p};
}

} // namespace fuzzing
