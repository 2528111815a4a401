// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstring>

#include <numcon/text.hpp>

#include "float48/f48_kernels.hpp"
#include "float48/f48_pow10.hpp"
#include "text/digits.hpp"
#include "text/numtext_form.hpp"

namespace numcon {

namespace {

int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// |v| (the image without its sign, not zero) scaled by Float48 powers of ten
// into [1, 10), and the power: y = |v| / 10^exponent in the type itself, each
// step rounded.
uint64_t f48_scaled(uint64_t image, int& exponent) {
    using namespace detail;
    const int e = static_cast<int>(f48_exponent_of(image));
    // 77/256 is a slight underestimate of log10 2; the scaled value is brought
    // into [1, 10) by at most one more factor of ten below. No step can leave
    // the range.
    int x = floor_div((e - (f48_exponent_bias - 1)) * 77 + 5, 256);
    if (x == -39) x = -38; // 10^39 is beyond the Float48 range
    // y and the powers are nonzero, so the products skip the zero tests; the
    // product by 10^0 = 1 is exact and is y itself.
    uint64_t y = image & ~f48_sign_bit;
    if (x < 0) {
        y = f48_mul_images<false>(y, f48_pow10_image(-x)).image;
    } else if (x > 0) {
        y = f48_div_images(y, f48_pow10_image(x)).image;
    }
    if (f48_exponent_of(y) < f48_exponent_bias) { // below 1
        y = f48_mul_images<false>(y, f48_ten_image).image;
        --x;
    }
    exponent = x;
    return y;
}

// The twelve digits of |v| scaled by Float48 powers of ten into [1, 10): the
// digits of that scaling in the type itself, read off the rounded scaled value
// and truncated, not the correctly rounded decimal of v.
//
// Only the digits that the text in `form` (already limited to -11..11) reads
// are worked out: its rounding to k digits looks at digit k and keeps those
// before it. The rest stay 0 and are never read.
detail::DigitString f48_digits(uint64_t image, int form) {
    using namespace detail;
    DigitString s{};
    s.count = 12;
    if (f48_exponent_of(image) == 0) return s; // twelve zeros, exponent 0
    int exponent = 0;
    const uint64_t y = f48_scaled(image, exponent);
    s.exponent = exponent;
    // Only the exponent form reads the digit string (the fixed form is
    // f48_fixed_text), but the rule for a fixed form is kept with it.
    const int keep = form >= 0 ? std::min(form + exponent + 1, 11) : -form;
    const int wanted = std::clamp(keep + 1, 1, 12);

    // y = M * 2^(e_y - 168), with 1 <= y < 10 the exponent byte is 129..132.
    const uint64_t m = f48_significand_of(y);
    const int shift = f48_integer_exponent - static_cast<int>(f48_exponent_of(y));
    const uint64_t mask = (uint64_t{1} << shift) - 1;
    s.digit[0] = static_cast<uint8_t>(m >> shift);
    uint64_t fraction = m & mask;
    for (int i = 1; i < wanted; ++i) {
        fraction *= 10;
        s.digit[i] = static_cast<uint8_t>(fraction >> shift);
        fraction &= mask;
    }
    return s;
}

constexpr uint64_t powers_of_ten[12] = {
    1,       10,       100,       1000,       10000,       100000,
    1000000, 10000000, 100000000, 1000000000, 10000000000, 100000000000,
};

// The fixed form with `decimals` (0..11) decimals: the same text as
// f48_digits, digits_round and text_fixed make, worked out as one integer.
//
// The digit string is the truncated decimal expansion of y (1 <= y < 10), and
// its rounding to `keep` digits adds one when digit `keep` is 5 or more, that
// is when the part of y 10^(keep - 1) below its integer part is at least 1/2:
// so the kept digits are the integer R = floor(y 10^(keep - 1) + 1/2), exactly,
// on the significand of y. A carry out of the first digit makes R = 10^keep
// and raises the exponent; the text is then the same integer with one more
// integer digit. Digits beyond the eleven a text keeps read as zeros, so the
// printed digits are R followed by `pad` zeros, with leading zeros up to the
// integer part's one digit. Flattened: the scaling is inlined, whatever the
// compiler's estimate of its size.
[[gnu::flatten]] std::size_t f48_fixed_text(char (&buffer)[detail::f48_text_buffer_size],
                                            uint64_t image, int decimals) {
    using namespace detail;
    uint64_t r = 0;
    int exponent = 0;
    int pad = 0;
    if (f48_exponent_of(image) != 0) {
        const uint64_t y = f48_scaled(image, exponent);
        const int wanted = decimals + exponent + 1;
        const int keep = std::min(wanted, 11);
        pad = wanted - keep;
        const uint64_t m = f48_significand_of(y);
        const int shift = f48_integer_exponent - static_cast<int>(f48_exponent_of(y));
        if (keep >= 1) {
            const unsigned __int128 scaled =
                static_cast<unsigned __int128>(m) * powers_of_ten[keep - 1] +
                (uint64_t{1} << (shift - 1));
            r = static_cast<uint64_t>(scaled >> shift);
        } else if (keep == 0) {
            r = m >= (uint64_t{5} << shift); // digit 0 is 5 or more
        }
        if (keep >= 0 && r == powers_of_ten[keep]) ++exponent;
    }

    // "-" when the sign bit is set, then the integer digits ("0" when the
    // exponent is negative), the point and the decimals.
    std::memset(buffer, '0', sizeof buffer);
    const bool negative = f48_sign_of(image) != 0;
    if (negative) buffer[0] = '-';
    char* start = buffer + negative;
    const int integer_digits = exponent < 0 ? 1 : exponent + 1;
    char* integer_end = start + integer_digits;
    char* end = integer_end;
    if (decimals > 0) {
        *integer_end = '.';
        end = integer_end + 1 + decimals;
    }
    if (pad <= decimals) {
        // The last decimals - pad digits of R are decimals, the rest integer.
        const uint64_t unit = powers_of_ten[decimals - pad];
        put_digits_before(end - pad, r % unit);
        put_digits_before(integer_end, r / unit);
    } else {
        put_digits_before(integer_end - (pad - decimals), r);
    }
    return static_cast<std::size_t>(end - buffer);
}

} // namespace

namespace detail {

std::size_t f48_text_into_image(char (&buffer)[f48_text_buffer_size], uint64_t image,
                                int16_t form) {
    int limited = form < -11 ? -11 : form > 11 ? 11 : form;
    if (limited >= 0) return f48_fixed_text(buffer, image, limited);
    const bool negative = f48_sign_of(image) != 0;
    TextBuffer out{buffer, f48_text_buffer_size, 0};
    DigitString s = f48_digits(image, limited);
    digits_round(s, -limited);
    text_exponent(out, s, negative, -limited, 2);
    return out.length;
}

} // namespace detail

} // namespace numcon
