// SPDX-License-Identifier: MIT
#include <numcon/text.hpp>

#include "float80/f80_backend.hpp"
#include "text/f80_pow10.hpp"
#include "text/numtext_form.hpp"

namespace numcon {

namespace {

using detail::f80_exponent_bias;
using detail::f80_exponent_field;
using detail::f80_integer_bit;
using detail::f80_sign_bit;
constexpr uint64_t ten_to_18 = 1000000000000000000;

// An exact Float80 of a nonzero integer.
Float80 f80_of_integer(uint64_t n) {
    int shift = 0;
    while ((n & f80_integer_bit) == 0) {
        n <<= 1;
        ++shift;
    }
    return Float80{n, static_cast<uint16_t>(f80_exponent_bias + 63 - shift)};
}

// The value of a Float80 that holds an integer below 10^18, or false when it
// does not (only an operand the arithmetic refuses, such as an unnormal, gets
// here that way).
bool f80_integer_value(Float80 y, uint64_t& value) {
    const int e = y.sign_exponent & f80_exponent_field;
    if ((y.sign_exponent & f80_sign_bit) != 0) return false;
    if (e == 0 && y.significand == 0) {
        value = 0;
        return true;
    }
    if ((y.significand >> 63) == 0 || e < f80_exponent_bias || e > f80_exponent_bias + 63)
        return false;
    const int shift = f80_exponent_bias + 63 - e;
    if (shift > 0 && (y.significand & ((uint64_t{1} << shift) - 1)) != 0) return false;
    value = y.significand >> shift;
    return value < ten_to_18;
}

bool f80_at_least(Float80 a, Float80 b) { // both positive normal values
    if (a.sign_exponent != b.sign_exponent) return a.sign_exponent > b.sign_exponent;
    return a.significand >= b.significand;
}

Float80 mul(Float80 a, Float80 b) {
    return detail::f80_masked_mul(a, b).value;
}
Float80 div(Float80 a, Float80 b) {
    return detail::f80_masked_div(a, b).value;
}
Float80 round_int(Float80 a) {
    return detail::f80_masked_round_int(a).value;
}

int floor_div(int64_t a, int64_t b) {
    return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b));
}

// The 18 digits of |x| scaled by Float80 powers of ten to an integer below
// 10^18. The masked operations never fail and leave the caller's Float80
// settings alone. False when the scaled value is not such an integer.
bool f80_digits(Float80 x, detail::DigitString& s) {
    s = detail::DigitString{};
    const int e = x.sign_exponent & f80_exponent_field;
    if (e == 0) return true; // zeros and denormals print as zeros, unrounded
    s.count = 18;
    // 19728/65536 is just below log10 2.
    int exponent = floor_div(int64_t{e - f80_exponent_bias} * 19728, 65536);
    int n = 17 - exponent;
    Float80 y{x.significand, static_cast<uint16_t>(e)};
    const Float80 ten_to_4096 = detail::f80_pow10_binary[9];
    if (n > 4096) {
        y = mul(y, ten_to_4096);
        n -= 4096;
    } else if (n < -4096) {
        y = div(y, ten_to_4096);
        n += 4096;
    }
    const int magnitude = n < 0 ? -n : n;
    uint64_t small = 1;
    for (int i = 0; i < magnitude % 8; ++i)
        small *= 10;
    Float80 p = f80_of_integer(small);
    for (int k = 0; k < 10; ++k) {
        if (((magnitude / 8) >> k) & 1) p = mul(p, detail::f80_pow10_binary[k]);
    }
    y = n >= 0 ? mul(y, p) : div(y, p);
    y = round_int(y);
    if ((y.sign_exponent & f80_exponent_field) != f80_exponent_field &&
        f80_at_least(y, f80_of_integer(ten_to_18))) {
        y = div(y, f80_of_integer(10));
        ++exponent;
    }
    y = round_int(y);
    s.exponent = exponent;
    uint64_t value = 0;
    if (!f80_integer_value(y, value)) return false;
    for (int i = 17; i >= 0; --i) {
        s.digit[i] = static_cast<uint8_t>(value % 10);
        value /= 10;
    }
    return true;
}

void put_text(detail::TextBuffer& out, const char* text) {
    for (; *text != 0; ++text)
        out.put(*text);
}

} // namespace

namespace detail {

std::size_t f80_text_into(char (&buffer)[f80_text_buffer_size], Float80 v, int16_t form) {
    int limited = form < -18 ? -18 : form > 18 ? 18 : form;
    const bool negative = (v.sign_exponent & f80_sign_bit) != 0;
    TextBuffer out{buffer, f80_text_buffer_size, 0};
    if ((v.sign_exponent & f80_exponent_field) == f80_exponent_field) {
        if ((v.significand >> 48) == 0x8000) {
            put_text(out, negative ? "-INF" : "INF");
        } else {
            put_text(out, "NAN");
        }
        return out.length;
    }
    DigitString s{};
    if (!f80_digits(v, s)) {
        put_text(out, "NAN");
        return out.length;
    }
    if (limited >= 0 && s.exponent >= 36) limited = -18;
    if (limited >= 0) {
        const int keep = limited + s.exponent + 1;
        if (keep <= 17) digits_round(s, keep);
        text_fixed(out, s, negative, limited);
    } else {
        if (-limited <= 17) digits_round(s, -limited);
        text_exponent(out, s, negative, -limited, 4);
    }
    return out.length;
}

} // namespace detail

} // namespace numcon
