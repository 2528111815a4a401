// SPDX-License-Identifier: MIT
// Float48 arithmetic written a second time, plainly, in 64- and 128-bit
// integers: the yardstick of the fuzz targets. Each operation also tells
// whether it must fail, so the targets can check failures both ways.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <numcon/real.hpp>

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

} // namespace fuzzing
