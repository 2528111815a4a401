// SPDX-License-Identifier: MIT
// u128, the unsigned 128-bit integer of the exact products, quotients and
// wide shifts of the number formats, and the 128-by-64-bit division.
//
// Where the compiler has a 128-bit integer (every 64-bit target) u128 is that
// type, and the code is what the compiler makes of it. A 32-bit target (i386,
// 32-bit Arm) has none: there u128 is a pair of 64-bit words with the same
// operators and the same results, bit for bit, built from 64-bit arithmetic.
// Either way a target has one form of each operation.
#pragma once

#include <bit>
#include <compare>
#include <concepts>
#include <cstdint>

namespace numcon::detail {

// (hi:lo) / d for a normalized d (bit 63 set) and hi < d, by 32-bit digits:
// two steps of schoolbook division (Knuth's algorithm D), each estimate from a
// 64-by-32-bit hardware division, corrected at most twice. The division where
// the processor has no 128-by-64-bit one; compiled on every host, so that the
// tests can check its corrections everywhere.
[[gnu::always_inline]] inline uint64_t div_128_by_64_digits(uint64_t hi, uint64_t lo, uint64_t d,
                                                            uint64_t& rem) {
    constexpr uint64_t b = 1ULL << 32;
    uint64_t d1 = d >> 32, d0 = d & 0xFFFFFFFFu;
    uint64_t n1 = lo >> 32, n0 = lo & 0xFFFFFFFFu;
    uint64_t q1 = hi / d1, r = hi - q1 * d1;
    while (q1 >= b || q1 * d0 > ((r << 32) | n1)) {
        --q1;
        r += d1;
        if (r >= b) break;
    }
    uint64_t mid = ((hi << 32) | n1) - q1 * d;
    uint64_t q0 = mid / d1;
    r = mid - q0 * d1;
    while (q0 >= b || q0 * d0 > ((r << 32) | n0)) {
        --q0;
        r += d1;
        if (r >= b) break;
    }
    rem = ((mid << 32) | n0) - q0 * d;
    return (q1 << 32) | q0;
}

// (hi:lo) / d for a normalized d (bit 63 set) and hi < d, so the quotient
// fits in 64 bits: the processor's own division where it has one.
[[gnu::always_inline]] inline uint64_t div_128_by_64(uint64_t hi, uint64_t lo, uint64_t d,
                                                     uint64_t& rem) {
#if defined(__x86_64__)
    uint64_t q;
    asm("divq %[d]" : "=a"(q), "=d"(rem) : [d] "r"(d), "a"(lo), "d"(hi) : "cc");
    return q;
#else
    return div_128_by_64_digits(hi, lo, d, rem);
#endif
}

#ifdef __SIZEOF_INT128__

__extension__ typedef unsigned __int128 u128;

#else

class u128 {
  public:
    constexpr u128() = default;
    constexpr u128(uint64_t low) : lo_(low) {}

    // The low bits, as a cast of the built-in type gives them.
    template <std::integral T>
    requires(!std::same_as<T, bool>) constexpr explicit operator T() const {
        return static_cast<T>(lo_);
    }
    constexpr explicit operator bool() const { return (hi_ | lo_) != 0; }

    friend constexpr bool operator==(const u128&, const u128&) = default;
    friend constexpr std::strong_ordering operator<=>(const u128&, const u128&) = default;

    friend constexpr u128 operator~(u128 a) { return {~a.hi_, ~a.lo_}; }
    friend constexpr u128 operator&(u128 a, u128 b) { return {a.hi_ & b.hi_, a.lo_ & b.lo_}; }
    friend constexpr u128 operator|(u128 a, u128 b) { return {a.hi_ | b.hi_, a.lo_ | b.lo_}; }
    friend constexpr u128 operator^(u128 a, u128 b) { return {a.hi_ ^ b.hi_, a.lo_ ^ b.lo_}; }
    friend constexpr u128 operator+(u128 a, u128 b) {
        const uint64_t lo = a.lo_ + b.lo_;
        return {a.hi_ + b.hi_ + (lo < a.lo_), lo};
    }
    friend constexpr u128 operator-(u128 a, u128 b) {
        return {a.hi_ - b.hi_ - (a.lo_ < b.lo_), a.lo_ - b.lo_};
    }
    // The low 128 bits of the product: the full product of the low words, from
    // four 32-by-32-bit products, and the low words of the cross products.
    friend constexpr u128 operator*(u128 a, u128 b) {
        const uint64_t a0 = a.lo_ & 0xFFFFFFFFu, a1 = a.lo_ >> 32;
        const uint64_t b0 = b.lo_ & 0xFFFFFFFFu, b1 = b.lo_ >> 32;
        const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        const uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
        return {hi + a.lo_ * b.hi_ + a.hi_ * b.lo_, (mid << 32) | (p00 & 0xFFFFFFFFu)};
    }
    // Shift counts 0 to 127, as for the built-in type.
    friend constexpr u128 operator<<(u128 a, int n) {
        if (n == 0) return a;
        if (n >= 64) return {a.lo_ << (n - 64), 0};
        return {(a.hi_ << n) | (a.lo_ >> (64 - n)), a.lo_ << n};
    }
    friend constexpr u128 operator>>(u128 a, int n) {
        if (n == 0) return a;
        if (n >= 64) return {0, a.hi_ >> (n - 64)};
        return {a.hi_ >> n, (a.lo_ >> n) | (a.hi_ << (64 - n))};
    }
    friend u128 operator/(u128 a, u128 b) {
        u128 rem;
        return divide(a, b, rem);
    }
    friend u128 operator%(u128 a, u128 b) {
        u128 rem;
        divide(a, b, rem);
        return rem;
    }

    constexpr u128& operator&=(u128 b) { return *this = *this & b; }
    constexpr u128& operator|=(u128 b) { return *this = *this | b; }
    constexpr u128& operator^=(u128 b) { return *this = *this ^ b; }
    constexpr u128& operator+=(u128 b) { return *this = *this + b; }
    constexpr u128& operator-=(u128 b) { return *this = *this - b; }
    constexpr u128& operator*=(u128 b) { return *this = *this * b; }
    constexpr u128& operator<<=(int n) { return *this = *this << n; }
    constexpr u128& operator>>=(int n) { return *this = *this >> n; }
    u128& operator/=(u128 b) { return *this = *this / b; }
    u128& operator%=(u128 b) { return *this = *this % b; }

  private:
    constexpr u128(uint64_t high, uint64_t low) : hi_(high), lo_(low) {}

    // a / b and its remainder, for a nonzero b. A divisor of one word takes
    // the high word's quotient, then div_128_by_64 on the normalized divisor;
    // a wider one, whose quotient has one word, bit by bit.
    static u128 divide(u128 a, u128 b, u128& rem) {
        if (b.hi_ == 0) {
            const uint64_t d = b.lo_;
            const uint64_t q_hi = a.hi_ / d;
            const uint64_t r = a.hi_ % d;
            const int s = std::countl_zero(d);
            const uint64_t top = s == 0 ? r : (r << s) | (a.lo_ >> (64 - s));
            uint64_t r_lo;
            const uint64_t q_lo = div_128_by_64(top, a.lo_ << s, d << s, r_lo);
            rem = r_lo >> s;
            return {q_hi, q_lo};
        }
        uint64_t q = 0;
        u128 r = a >> 64;
        // r, the remainder of a's leading bits, stays below a / 2 before it
        // takes the next bit: the shift loses nothing.
        for (int i = 63; i >= 0; --i) {
            r = (r << 1) | ((a.lo_ >> i) & 1);
            q <<= 1;
            if (r >= b) {
                r -= b;
                q |= 1;
            }
        }
        rem = r;
        return q;
    }

    // High word first, so that the defaulted comparison orders by value.
    uint64_t hi_ = 0;
    uint64_t lo_ = 0;
};

#endif

} // namespace numcon::detail
