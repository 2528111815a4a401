// SPDX-License-Identifier: MIT
// Decimal text to Float48, nearest with halves away from zero, from any number
// of digits.
//
// The rounding is the type's own narrowing, f80_try_to_f48, applied to the
// exact decimal value cut (not rounded) to a 64-bit significand with the right
// exponent. Cutting keeps the answer: the narrowing looks at the top 41 bits
// only, and every boundary between two results (a halfway point, 41
// significant bits) lies on the 64-bit grid, so the exact value and its cut
// form are on the same side of each; the exponent does not change either. So
// the one rounding rule of the type also rounds the decimals.
//
// The cut significand comes from a 64 x 128-bit product with a power of ten
// (most numbers: at most 19 significant digits), or exactly from big-integer
// arithmetic when the product cannot decide.
#include <numcon/float80.hpp>

#include "text/f48_big_integer.hpp"

namespace numcon {

namespace {

using detail::F48BigInteger;

using detail::f80_exponent_bias;
// Decimal exponents of the leading digit that can give a Float48: the values
// lie between 2.9e-39 and 1.7e38.
constexpr int64_t lowest_leading_exponent = -39;
constexpr int64_t highest_leading_exponent = 38;
// With up to 19 digits the power of ten 10^k has k in this range.
constexpr int pow10_low = -60;
constexpr int pow10_high = 40;
// Significant digits beyond these never matter: a boundary between two
// results has at most 130 significant digits (the longest, (2M + 1) * 2^-169,
// is an odd integer below 2^41 times 5^169 over a power of ten), so the digits
// from the 201st on only count as "some nonzero digit follows".
constexpr int kept_digits = 200;

// 10^k = (high * 2^64 + low) * 2^shift, the 128-bit significand cut, with
// its top bit set; exact when the cut dropped nothing.
struct Pow10 {
    uint64_t high;
    uint64_t low;
    int32_t shift;
    bool exact;
};

struct Pow10Table {
    Pow10 entry[pow10_high - pow10_low + 1];

    Pow10Table() {
        for (int k = pow10_low; k <= pow10_high; ++k) {
            F48BigInteger b(1);
            int32_t scale = 0;
            if (k >= 0) {
                b.multiply_pow10(k);
            } else {
                // floor(2^n / 10^-k) with n large enough for 128 bits.
                scale = 130 + (-k * 1701) / 512 + 1; // 1701/512 > log2(10)
                b.shift_left(scale);
                b.divide_pow10(-k);
            }
            const int length = b.bit_length();
            Pow10& p = entry[k - pow10_low];
            p.high = b.window(length - 64);
            p.low = b.window(length - 128);
            p.shift = length - 128 - scale;
            p.exact = k >= 0 && b.exact_in_top(128);
        }
    }
};

const Pow10& pow10_of(int k) {
    static const Pow10Table table;
    return table.entry[k - pow10_low];
}

// The digits of the number: where they are and what they say.
struct Digits {
    const char* integer_begin;
    const char* integer_end;
    const char* fraction_begin;
    const char* fraction_end;
    uint64_t leading;           // the first 19 significant digits (or fewer)
    int leading_count;          // how many of them
    bool nonzero_after_leading; // a nonzero significant digit after those
    int64_t leading_exponent;   // the decimal exponent of the first significant digit
    bool zero;                  // every digit is 0
};

bool is_digit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

// Value of the decimal significand `significand` * 10^k (significand
// nonzero) cut to the Float80 form, when the 128-bit power can decide;
// false otherwise.
bool cut_fast(uint64_t significand, int k, uint64_t& cut, int32_t& exponent) {
    const Pow10& p = pow10_of(k);
    const int lz = std::countl_zero(significand);
    const uint64_t w = significand << lz;
    const unsigned __int128 upper = static_cast<unsigned __int128>(w) * p.high;
    const unsigned __int128 lower = static_cast<unsigned __int128>(w) * p.low;
    const unsigned __int128 middle =
        (upper & ~uint64_t{0}) + static_cast<uint64_t>(lower >> 64); // bits 64-191, carry
    const uint64_t word1 = static_cast<uint64_t>(middle);
    const uint64_t word2 = static_cast<uint64_t>(upper >> 64) + static_cast<uint64_t>(middle >> 64);
    // The product lies in [2^190, 2^192).
    const int top = static_cast<int>(word2 >> 63) + 190;
    if (!p.exact) {
        // The power is cut, so the exact product is up to w (< 2^64) above the
        // computed one: the top 41 bits are certain unless every bit from the
        // 42nd down to bit 64 is one, where adding could carry into them.
        const int free_bits = top - 41 - 128 + 1; // of word2, below the top 41
        const uint64_t mask = (uint64_t{1} << free_bits) - 1;
        if (word1 == ~uint64_t{0} && (word2 & mask) == mask) return false;
    }
    cut = top == 191 ? word2 : (word2 << 1) | (word1 >> 63);
    exponent = top + p.shift - lz + f80_exponent_bias;
    return true;
}

// The same from all the digits, exactly. `count` digits (at most 201) of the
// significand, then the value is that integer times 10^k.
void cut_exact(const char* digits, int count, int64_t k, uint64_t& cut, int32_t& exponent) {
    F48BigInteger b;
    for (int i = 0; i < count; ++i)
        b.multiply_add(10, static_cast<uint32_t>(digits[i] - '0'));
    int32_t scale = 0;
    if (k >= 0) {
        b.multiply_pow10(static_cast<int>(k));
    } else {
        // floor(b * 2^scale / 10^-k) keeps at least 64 bits.
        const int m = static_cast<int>(-k);
        scale = 66 + (m * 1701) / 512 + 1 - b.bit_length();
        if (scale < 0) scale = 0;
        b.shift_left(scale);
        b.divide_pow10(m);
    }
    cut = b.top_bits();
    exponent = b.bit_length() - 1 - scale + f80_exponent_bias;
}

} // namespace

std::from_chars_result from_chars(const char* first, const char* last, Float48& value) {
    const char* p = first;
    bool negative = false;
    if (p != last && *p == '-') {
        negative = true;
        ++p;
    }

    Digits d{};
    d.zero = true;
    uint64_t position = 0; // digits seen, the integer ones first
    int64_t first_significant = -1;
    const auto take = [&](char c) {
        const uint32_t digit = static_cast<uint32_t>(c - '0');
        if (d.zero) {
            if (digit == 0) {
                ++position;
                return;
            }
            d.zero = false;
            first_significant = static_cast<int64_t>(position);
        }
        if (d.leading_count < 19) {
            d.leading = d.leading * 10 + digit;
            ++d.leading_count;
        } else if (digit != 0) {
            d.nonzero_after_leading = true;
        }
        ++position;
    };

    d.integer_begin = p;
    while (p != last && is_digit(*p))
        take(*p++);
    d.integer_end = p;
    d.fraction_begin = d.fraction_end = p;
    if (p != last && *p == '.') {
        d.fraction_begin = ++p;
        while (p != last && is_digit(*p))
            take(*p++);
        d.fraction_end = p;
    }
    const int64_t integer_digits = d.integer_end - d.integer_begin;
    if (integer_digits == 0 && d.fraction_end == d.fraction_begin)
        return {first, std::errc::invalid_argument};

    int64_t exponent_part = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool exponent_negative = false;
        if (q != last && (*q == '+' || *q == '-')) exponent_negative = *q++ == '-';
        if (q != last && is_digit(*q)) {
            // Held below 10^12, far past any exponent that can give a value
            // (the digits before it are fewer than that in any real text).
            for (; q != last && is_digit(*q); ++q)
                if (exponent_part < 1000000000000) exponent_part = exponent_part * 10 + (*q - '0');
            if (exponent_negative) exponent_part = -exponent_part;
            p = q;
        }
    }
    const std::from_chars_result done{p, std::errc{}};
    const std::from_chars_result out_of_range{p, std::errc::result_out_of_range};

    if (d.zero) {
        value = Float48{};
        return done;
    }
    d.leading_exponent = integer_digits - 1 - first_significant + exponent_part;
    if (d.leading_exponent > highest_leading_exponent ||
        d.leading_exponent < lowest_leading_exponent)
        return out_of_range;

    uint64_t cut = 0;
    int32_t exponent = 0;
    const int64_t k = d.leading_exponent - (d.leading_count - 1);
    if (d.nonzero_after_leading || !cut_fast(d.leading, static_cast<int>(k), cut, exponent)) {
        // All the significant digits, or the first 200 and a 1 for the rest.
        char digits[kept_digits + 1];
        int count = 0;
        bool more = false;
        const auto collect = [&](const char* b, const char* e) {
            for (; b != e; ++b) {
                if (count == 0 && *b == '0') continue;
                if (count < kept_digits)
                    digits[count++] = *b;
                else if (*b != '0')
                    more = true;
            }
        };
        collect(d.integer_begin, d.integer_end);
        collect(d.fraction_begin, d.fraction_end);
        if (more) digits[count++] = '1';
        // Trailing zeros only make the numbers longer.
        while (digits[count - 1] == '0')
            --count;
        cut_exact(digits, count, d.leading_exponent - (count - 1), cut, exponent);
    }

    const Float80 wide{cut,
                       static_cast<uint16_t>((negative ? detail::f80_sign_bit : 0u) | exponent)};
    const F48Result r = f80_try_to_f48(wide);
    // Overflow, or a nonzero value that the narrowing takes to zero.
    if (r.fault != Fault::none || r.value.bytes[0] == 0) return out_of_range;
    value = r.value;
    return done;
}

} // namespace numcon
