// SPDX-License-Identifier: MIT
#include "text/numtext_form.hpp"

#include "text/digits.hpp"

namespace numcon::detail {

void digits_round(DigitString& s, int keep) {
    if (keep < 0) {
        s.count = 0;
        return;
    }
    if (keep >= s.count) return; // nothing beyond the kept digits but zeros
    const bool up = s.digit[keep] >= 5;
    s.count = keep;
    if (!up) return;
    int i = keep - 1;
    while (i >= 0 && s.digit[i] == 9) {
        s.digit[i] = 0;
        --i;
    }
    if (i >= 0) {
        ++s.digit[i];
        return;
    }
    s.digit[0] = 1;
    s.count = 1;
    ++s.exponent;
}

namespace {

// The digit of the string at i, as a character ('0' beyond its digits).
inline char digit_char(const DigitString& s, int i) {
    return static_cast<char>('0' + digit_at(s, i));
}

// The slow road of text_fixed, one checked character at a time, for a text
// that might not fit the buffer.
void text_fixed_checked(TextBuffer& out, const DigitString& s, bool negative, int decimals) {
    if (negative) out.put('-');
    int next = 0; // index of the next digit of the string to write
    if (s.exponent < 0) {
        out.put('0');
    } else {
        for (; next <= s.exponent; ++next)
            out.put(digit_char(s, next));
    }
    if (decimals <= 0) return;
    out.put('.');
    int left = decimals;
    if (s.exponent < 0) {
        const int zeros = -s.exponent - 1 < left ? -s.exponent - 1 : left;
        for (int i = 0; i < zeros; ++i)
            out.put('0');
        left -= zeros;
    }
    for (; left > 0; --left, ++next)
        out.put(digit_char(s, next));
}

} // namespace

void text_fixed(TextBuffer& out, const DigitString& s, bool negative, int decimals) {
    const int integer_digits = s.exponent < 0 ? 1 : s.exponent + 1;
    const std::size_t longest = 2 + static_cast<std::size_t>(integer_digits) +
                                static_cast<std::size_t>(decimals > 0 ? decimals : 0);
    if (out.capacity - out.length < longest) {
        text_fixed_checked(out, s, negative, decimals);
        return;
    }
    // The same characters written straight into the buffer, which holds them.
    char* p = out.data + out.length;
    *p = '-';
    p += negative;
    int next = 0;
    if (s.exponent < 0) {
        *p++ = '0';
    } else {
        for (; next <= s.exponent; ++next)
            *p++ = digit_char(s, next);
    }
    if (decimals > 0) {
        *p++ = '.';
        int left = decimals;
        if (s.exponent < 0) {
            const int zeros = -s.exponent - 1 < left ? -s.exponent - 1 : left;
            for (int i = 0; i < zeros; ++i)
                *p++ = '0';
            left -= zeros;
        }
        for (; left > 0; --left, ++next)
            *p++ = digit_char(s, next);
    }
    out.length = static_cast<std::size_t>(p - out.data);
}

void text_exponent(TextBuffer& out, const DigitString& s, bool negative, int digits,
                   int exponent_digits) {
    out.put(negative ? '-' : ' ');
    out.put(static_cast<char>('0' + digit_at(s, 0)));
    if (digits > 1) {
        out.put('.');
        for (int i = 1; i < digits; ++i)
            out.put(static_cast<char>('0' + digit_at(s, i)));
    }
    out.put('E');
    out.put(s.exponent < 0 ? '-' : '+');
    const int magnitude = s.exponent < 0 ? -s.exponent : s.exponent;
    char field[4];
    put_digits_fixed(field, static_cast<uint32_t>(magnitude), exponent_digits);
    for (int i = 0; i < exponent_digits; ++i)
        out.put(field[i]);
}

} // namespace numcon::detail
