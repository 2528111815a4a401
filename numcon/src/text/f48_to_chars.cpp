// SPDX-License-Identifier: MIT
// The shortest decimal that reads back to the same Float48.
//
// A decimal reads back to x = M * 2^E exactly when it lies in the interval
// [x - u_low / 2, x + u / 2): u is the unit in the last place of x, u_low that
// of the next value down (u / 2 when M = 2^39), the lower end belongs to it
// (halves round away from zero), the upper end does not. The smallest value,
// 2^-128, keeps only its upper half: below it a decimal reads as zero, which
// from_chars refuses. All three ends are multiples of 2^(E - 2).
//
// In units of 10^q, with 10^q no larger than the narrowest interval, the
// interval holds at least one integer; dividing its ends by ten while an
// integer remains gives the fewest digits, and of the integers then left the
// one nearest to x. Every quantity is an exact integer: the ends times a power
// of five, shifted, or shifted and divided by one.
#include <cstring>

#include <numcon/float48.hpp>

#include "float48/f48_bits.hpp"
#include "text/digits.hpp"

namespace numcon {

using namespace detail;

namespace {

using u128 = unsigned __int128;

// 5^n for n <= 55, all below 2^128.
struct Pow5Table {
    u128 value[56];
    constexpr Pow5Table() : value{} {
        value[0] = 1;
        for (int n = 1; n < 56; ++n)
            value[n] = value[n - 1] * 5;
    }
};
constexpr Pow5Table pow5;

// floor(log10(2^e)) for |e| < 1650.
constexpr int floor_log10_pow2(int e) {
    return (e * 78913) >> 18;
}

struct Scaled {
    uint64_t floor; // floor(n * 2^f / 10^q)
    bool exact;     // nothing was cut
};

Scaled scale_down(uint64_t n, int f, int q) {
    // 10^q = 2^q * 5^q; n * 2^(f - q) is an integer but for f - q = -1.
    const int shift = f - q;
    u128 v = n;
    bool exact = true;
    if (shift >= 0) {
        v <<= shift;
    } else {
        exact = (n & ((uint64_t{1} << -shift) - 1)) == 0;
        v >>= -shift;
    }
    if (q == 0) return {static_cast<uint64_t>(v), exact};
    const uint64_t d = static_cast<uint64_t>(pow5.value[q]);
    if (v >> 64 == 0) {
        const uint64_t low = static_cast<uint64_t>(v);
        return {low / d, exact && low % d == 0};
    }
    return {static_cast<uint64_t>(v / d), exact && v % d == 0};
}

Scaled scale_up(uint64_t n, int f, int q) {
    // n * 2^f * 10^-q = n * 5^-q / 2^(q - f), with q - f > 0.
    const u128 p = pow5.value[-q];
    const u128 low = static_cast<u128>(n) * static_cast<uint64_t>(p);
    const u128 high = static_cast<u128>(n) * static_cast<uint64_t>(p >> 64);
    // The 192-bit product in three words.
    const uint64_t w0 = static_cast<uint64_t>(low);
    const u128 mid = (low >> 64) + static_cast<uint64_t>(high);
    const uint64_t w1 = static_cast<uint64_t>(mid);
    const uint64_t w2 = static_cast<uint64_t>((high >> 64) + (mid >> 64));
    const int r = q - f; // 1..127; the quotient fits 64 bits
    if (r < 64) {
        const uint64_t below = w0 & ((uint64_t{1} << r) - 1);
        const uint64_t quotient = (w0 >> r) | (w1 << (64 - r));
        return {quotient, below == 0};
    }
    const int s = r - 64;
    const uint64_t below = s == 0 ? 0 : w1 & ((uint64_t{1} << s) - 1);
    const uint64_t quotient = s == 0 ? w1 : (w1 >> s) | (w2 << (64 - s));
    return {quotient, w0 == 0 && below == 0};
}

Scaled scaled(uint64_t n, int f, int q) {
    return q >= 0 ? scale_down(n, f, q) : scale_up(n, f, q);
}

int digit_count(uint64_t d) {
    int n = 1;
    for (uint64_t p = 10; n < 20 && d >= p; p *= 10)
        ++n;
    return n;
}

} // namespace

std::to_chars_result to_chars(char* first, char* last, Float48 value) {
    const uint64_t image = f48_image(value);
    const uint32_t e = f48_exponent_of(image);
    if (e == 0) {
        if (first == last) return {last, std::errc::value_too_large};
        *first = '0';
        return {first + 1, std::errc{}};
    }
    const uint64_t m = f48_significand_of(image);
    const bool negative = f48_sign_of(image) != 0;

    // The interval in units of 2^f.
    const int f = static_cast<int>(e) - detail::f48_exponent_bias - detail::f48_fraction_bits - 2;
    const uint64_t x4 = m << 2;
    const uint64_t low = m != f48_hidden_bit ? x4 - 2 : e > 1 ? x4 - 1 : x4;
    const uint64_t high = x4 + 2;

    int q = floor_log10_pow2(f + 1); // 10^q <= 2^(f + 1), the narrowest width
    const Scaled lo = scaled(low, f, q);
    const Scaled hi = scaled(high, f, q);
    const uint64_t twice_x = scaled(x4 << 1, f, q).floor; // floor(2x / 10^q)
    uint64_t a = lo.floor + (lo.exact ? 0 : 1);           // first integer >= low
    uint64_t b = hi.exact ? hi.floor - 1 : hi.floor;      // last integer < high
    uint64_t unit = 1;                                    // 10^(scale - q)
    for (;;) {
        const uint64_t a10 = (a + 9) / 10;
        const uint64_t b10 = b / 10;
        if (a10 > b10) break;
        a = a10;
        b = b10;
        unit *= 10;
        ++q;
    }
    // Nearest to x: floor(x / 10^q + 1/2), from the finer twice_x exactly.
    uint64_t d = (twice_x + unit) / (2 * unit);
    d = d < a ? a : d > b ? b : d;

    const int count = digit_count(d);
    const int exponent = q + count - 1; // of the first digit
    // "e", the sign and two digits: |exponent| is at most 39.
    const int scientific = count + (count > 1 ? 1 : 0) + 4;
    const int plain = q >= 0 ? count + q : exponent >= 0 ? count + 1 : count + 1 - exponent;
    const bool use_plain = plain <= scientific;
    const int length = (negative ? 1 : 0) + (use_plain ? plain : scientific);
    if (last - first < length) return {last, std::errc::value_too_large};

    char* p = first;
    if (negative) *p++ = '-';
    char digits[20];
    put_digits_before(digits + count, d); // d > 0
    if (use_plain) {
        if (q >= 0) {
            std::memcpy(p, digits, count);
            std::memset(p + count, '0', q);
        } else if (exponent >= 0) {
            std::memcpy(p, digits, exponent + 1);
            p[exponent + 1] = '.';
            std::memcpy(p + exponent + 2, digits + exponent + 1, count - exponent - 1);
        } else {
            p[0] = '0';
            p[1] = '.';
            std::memset(p + 2, '0', -exponent - 1);
            std::memcpy(p + 1 - exponent, digits, count);
        }
    } else {
        p[0] = digits[0];
        char* t = p + 1;
        if (count > 1) {
            *t++ = '.';
            std::memcpy(t, digits + 1, count - 1);
            t += count - 1;
        }
        *t++ = 'e';
        *t++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        put_digits_fixed(t, static_cast<uint32_t>(magnitude), 2);
    }
    return {first + length, std::errc{}};
}

} // namespace numcon
