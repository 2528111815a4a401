// SPDX-License-Identifier: MIT
// Text forms of arbitrary Float48 and Float80 images with every form argument:
// the text against a second writing of the text forms, its length against the
// bounds the library declares, its shape (sign, digit groups, point, exponent),
// the texts fixed for zeros and special values, and closeness of the digits to
// the value.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <numcon/text.hpp>
#include <numcon/float80.hpp>

#include "f48_reference.hpp"
#include "fuzz_check.hpp"

using numcon::Float48;
using numcon::Float80;

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// What a text holds once its shape has been checked.
struct Shape {
    bool ok = false;
    size_t integer_digits = 0;
    bool exponent_form = false;
    char first_digit = 0;
};

// Fixed form: ["-"] digits ["." D digits], the point only when D > 0.
Shape fixed_shape(const std::string& t, bool negative, int d) {
    Shape s;
    size_t i = 0;
    if (negative) {
        if (t.empty() || t[0] != '-') return s;
        ++i;
    }
    size_t start = i;
    while (i < t.size() && is_digit(t[i]))
        ++i;
    s.integer_digits = i - start;
    if (s.integer_digits == 0) return s;
    s.first_digit = t[start];
    if (s.integer_digits > 1 && t[start] == '0') return s;
    if (d > 0) {
        if (i >= t.size() || t[i] != '.') return s;
        ++i;
        for (int k = 0; k < d; ++k, ++i) {
            if (i >= t.size() || !is_digit(t[i])) return s;
        }
    }
    s.ok = i == t.size();
    return s;
}

// Exponent form: "-" or " ", one digit, ["." N-1 digits], "E", "+" or "-",
// exactly `exponent_digits` digits.
Shape exponent_shape(const std::string& t, bool negative, int n, int exponent_digits) {
    Shape s;
    s.exponent_form = true;
    size_t want = static_cast<size_t>(1 + n + (n > 1 ? 1 : 0) + 2 + exponent_digits);
    if (t.size() != want) return s;
    size_t i = 0;
    if (t[i++] != (negative ? '-' : ' ')) return s;
    if (!is_digit(t[i])) return s;
    s.first_digit = t[i++];
    if (n > 1) {
        if (t[i++] != '.') return s;
        for (int k = 1; k < n; ++k) {
            if (!is_digit(t[i++])) return s;
        }
    }
    if (t[i++] != 'E') return s;
    if (t[i] != '+' && t[i] != '-') return s;
    ++i;
    for (int k = 0; k < exponent_digits; ++k) {
        if (!is_digit(t[i++])) return s;
    }
    s.ok = true;
    return s;
}

std::string zero_text(bool negative, int16_t form, int exponent_digits) {
    if (form >= 0) {
        std::string t = negative ? "-0" : "0";
        if (form > 0) t += "." + std::string(static_cast<size_t>(form), '0');
        return t;
    }
    int n = -form;
    std::string t = negative ? "-0" : " 0";
    if (n > 1) t += "." + std::string(static_cast<size_t>(n - 1), '0');
    return t + "E+" + std::string(static_cast<size_t>(exponent_digits), '0');
}

long double parsed(const std::string& t) {
    return std::strtold(t.c_str(), nullptr);
}

// |x| scaled by the power of ten that the text's exponent gives, so that it
// compares with the text's mantissa even where the text's own value would lie
// beyond the range of long double.
long double scaled_to_exponent(const std::string& t, long double x) {
    long k = std::strtol(t.c_str() + t.find('E') + 1, nullptr, 10);
    long half = k / 2;
    return x * std::pow(10.0L, -half) * std::pow(10.0L, -(k - half));
}

long double mantissa(const std::string& t) {
    return std::fabs(parsed(t.substr(0, t.find('E'))));
}

// The text forms written out a second time from their description: the
// digit string (Float48 from the reference operations, Float80 from long
// double arithmetic where long double is the x87 type), its rounding, and the
// two layouts.
struct Digits {
    int digit[18] = {};
    int count = 0;
    int exponent = 0;
    int at(int i) const { return i < count ? digit[i] : 0; }
};

int floor_div(int64_t a, int64_t b) {
    return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b));
}

Digits f48_digits(const Float48& v) {
    using namespace fuzzing;
    Digits s;
    s.count = 12;
    if (v.bytes[0] == 0) return s;
    int e = floor_div((v.bytes[0] - 128) * 77 + 5, 256);
    if (e == -39) e = -38;
    Float48 y = v;
    y.bytes[5] &= 0x7F;
    y = must(e <= 0 ? ref_mul(y, ref_pow10(-e)) : ref_div(y, ref_pow10(e)));
    if (y.bytes[0] < 129) {
        y = must(ref_mul(y, ref_from_int(10)));
        --e;
    }
    FUZZ_CHECK(y.bytes[0] >= 129 && y.bytes[0] <= 132, "%s scales to %s, not into [1, 16)",
               hex(v).c_str(), hex(y).c_str());
    // y = M / 2^shift exactly; its decimal expansion digit by digit.
    int shift = 168 - y.bytes[0];
    uint64_t m = parts(y).significand;
    s.digit[0] = static_cast<int>(m >> shift);
    FUZZ_CHECK(s.digit[0] <= 9, "%s scales to %s, 10 or more", hex(v).c_str(), hex(y).c_str());
    u128 rest = m & ((uint64_t{1} << shift) - 1);
    for (int i = 1; i < 12; ++i) {
        rest *= 10;
        s.digit[i] = static_cast<int>(rest >> shift);
        rest &= (u128{1} << shift) - 1;
    }
    s.exponent = e;
    return s;
}

// Only for a normal value (integer bit set, exponent field 1..7FFE), and only
// where long double is the x87 type: the arithmetic is then the x87's own,
// rounded to 64 bits and to nearest even as the process starts.
Digits f80_digits(const Float80& v) {
    Digits s;
    if ((v.sign_exponent & 0x7FFF) == 0) return s;
    static long double ten_to[10]; // 10^(8 x 2^k), read as the nearest long double
    static bool ready = false;
    if (!ready) {
        for (int k = 0; k < 10; ++k) {
            ten_to[k] = std::strtold(("1e" + std::to_string(8 << k)).c_str(), nullptr);
        }
        ready = true;
    }
    int field = v.sign_exponent & 0x7FFF;
    int e = floor_div(int64_t{field - 16383} * 19728, 65536);
    int n = 17 - e;
    long double y = 0;
    Float80 positive{v.significand, static_cast<uint16_t>(field)};
    std::memcpy(&y, &positive, 10);
    if (n > 4096) {
        y *= ten_to[9];
        n -= 4096;
    } else if (n < -4096) {
        y /= ten_to[9];
        n += 4096;
    }
    int magnitude = n < 0 ? -n : n;
    long double p = 1;
    for (int i = 0; i < magnitude % 8; ++i)
        p *= 10;
    for (int k = 0; k < 10; ++k) {
        if (((magnitude / 8) >> k) & 1) p *= ten_to[k];
    }
    y = n >= 0 ? y * p : y / p;
    y = std::rint(y);
    if (y >= 1e18L) {
        y /= 10;
        ++e;
    }
    uint64_t value = static_cast<uint64_t>(std::rint(y));
    s.count = 18;
    for (int i = 17; i >= 0; --i, value /= 10)
        s.digit[i] = static_cast<int>(value % 10);
    s.exponent = e;
    return s;
}

// Keeps `keep` digits, half up on the digit string; keep < 0 keeps none.
void round_digits(Digits& s, int keep) {
    if (keep < 0) {
        s.count = 0;
        return;
    }
    if (keep >= s.count) return;
    bool up = s.digit[keep] >= 5;
    s.count = keep;
    if (!up) return;
    int i = keep - 1;
    for (; i >= 0 && s.digit[i] == 9; --i)
        s.digit[i] = 0;
    if (i >= 0) {
        ++s.digit[i];
    } else {
        s.digit[0] = 1;
        s.count = 1;
        ++s.exponent;
    }
}

std::string fixed_text(const Digits& s, bool negative, int decimals) {
    std::string t = negative ? "-" : "";
    int next = 0;
    if (s.exponent < 0) {
        t += '0';
    } else {
        for (; next <= s.exponent; ++next)
            t += static_cast<char>('0' + s.at(next));
    }
    if (decimals == 0) return t;
    t += '.';
    int zeros = s.exponent < 0 ? std::min(decimals, -s.exponent - 1) : 0;
    t.append(static_cast<size_t>(zeros), '0');
    for (int i = zeros; i < decimals; ++i, ++next)
        t += static_cast<char>('0' + s.at(next));
    return t;
}

std::string exponent_text(const Digits& s, bool negative, int digits, int exponent_digits) {
    std::string t = negative ? "-" : " ";
    t += static_cast<char>('0' + s.at(0));
    if (digits > 1) {
        t += '.';
        for (int i = 1; i < digits; ++i)
            t += static_cast<char>('0' + s.at(i));
    }
    t += s.exponent < 0 ? "E-" : "E+";
    std::string magnitude = std::to_string(s.exponent < 0 ? -s.exponent : s.exponent);
    return t + std::string(static_cast<size_t>(exponent_digits) - magnitude.size(), '0') +
           magnitude;
}

std::string model_f48_text(const Float48& v, int16_t form) {
    int limited = std::clamp<int>(form, -11, 11);
    bool negative = (v.bytes[5] & 0x80) != 0;
    Digits s = f48_digits(v);
    if (limited >= 0) {
        round_digits(s, std::min(limited + s.exponent + 1, 11));
        return fixed_text(s, negative, limited);
    }
    round_digits(s, -limited);
    return exponent_text(s, negative, -limited, 2);
}

std::string model_f80_text(const Float80& v, int16_t form) {
    int limited = std::clamp<int>(form, -18, 18);
    bool negative = (v.sign_exponent & 0x8000) != 0;
    Digits s = f80_digits(v);
    if (limited >= 0 && s.exponent < 36) {
        int keep = limited + s.exponent + 1;
        if (keep <= 17) round_digits(s, keep);
        return fixed_text(s, negative, limited);
    }
    int digits = limited >= 0 ? 18 : -limited;
    if (digits <= 17) round_digits(s, digits);
    return exponent_text(s, negative, digits, 4);
}

void check_f48(const Float48& v, int16_t form) {
    std::string t = numcon::f48_to_text(v, form);
    std::string image = fuzzing::hex_image(v.bytes, 6);
    FUZZ_CHECK(t.size() <= numcon::f48_text_max_length, "f48_to_text(%s, %d) = \"%s\", too long",
               image.c_str(), form, t.c_str());
    std::string model = model_f48_text(v, form);
    FUZZ_CHECK(t == model, "f48_to_text(%s, %d) = \"%s\", expected \"%s\"", image.c_str(), form,
               t.c_str(), model.c_str());
    int16_t limited = form < -11 ? int16_t{-11} : form > 11 ? int16_t{11} : form;
    bool negative = (v.bytes[5] & 0x80) != 0;
    if (v.bytes[0] == 0) {
        std::string want = zero_text(negative, limited, 2);
        FUZZ_CHECK(t == want, "f48_to_text(%s, %d) = \"%s\", expected \"%s\"", image.c_str(), form,
                   t.c_str(), want.c_str());
        return;
    }
    uint64_t m = (uint64_t{1} << 39) | (uint64_t{v.bytes[5] & 0x7Fu} << 32) |
                 (uint64_t{v.bytes[4]} << 24) | (uint64_t{v.bytes[3]} << 16) |
                 (uint64_t{v.bytes[2]} << 8) | v.bytes[1];
    long double x = std::ldexp(static_cast<long double>(m), v.bytes[0] - 129 - 39);
    if (limited >= 0) {
        Shape s = fixed_shape(t, negative, limited);
        FUZZ_CHECK(s.ok && s.integer_digits <= 39 && t.size() <= 52, "f48_to_text(%s, %d) = \"%s\"",
                   image.c_str(), form, t.c_str());
        long double error = std::fabs(std::fabs(parsed(t)) - x);
        FUZZ_CHECK(error <= std::pow(10.0L, -limited) + x * 1e-9L,
                   "f48_to_text(%s, %d) = \"%s\" for %.15Lg", image.c_str(), form, t.c_str(), x);
    } else {
        int n = -limited;
        Shape s = exponent_shape(t, negative, n, 2);
        FUZZ_CHECK(s.ok && s.first_digit != '0' && t.size() <= 17, "f48_to_text(%s, %d) = \"%s\"",
                   image.c_str(), form, t.c_str());
        long double y = scaled_to_exponent(t, x);
        long double error = std::fabs(mantissa(t) - y);
        FUZZ_CHECK(error <= y * (std::pow(10.0L, 1 - n) + 1e-9L),
                   "f48_to_text(%s, %d) = \"%s\" for %.15Lg", image.c_str(), form, t.c_str(), x);
    }
}

void check_f80(const Float80& v, int16_t form) {
    std::string t = numcon::f80_to_text(v, form);
    char image[40];
    std::snprintf(image, sizeof image, "%016llX %04X",
                  static_cast<unsigned long long>(v.significand), v.sign_exponent);
    FUZZ_CHECK(t.size() <= numcon::f80_text_max_length, "f80_to_text(%s, %d) = \"%s\", too long",
               image, form, t.c_str());
    int16_t limited = form < -18 ? int16_t{-18} : form > 18 ? int16_t{18} : form;
    bool negative = (v.sign_exponent & 0x8000) != 0;
    unsigned field = v.sign_exponent & 0x7FFFu;
    if (field == 0x7FFF) {
        const char* want = (v.significand >> 48) == 0x8000 ? (negative ? "-INF" : "INF") : "NAN";
        FUZZ_CHECK(t == want, "f80_to_text(%s, %d) = \"%s\", expected \"%s\"", image, form,
                   t.c_str(), want);
        return;
    }
    if (field == 0) {
        std::string want = zero_text(negative, limited, 4);
        FUZZ_CHECK(t == want, "f80_to_text(%s, %d) = \"%s\", expected \"%s\"", image, form,
                   t.c_str(), want.c_str());
        return;
    }
    // Only the digit string of a normal value (integer bit set) is defined; any
    // other image (an unnormal, which the arithmetic refuses) reads "NAN" or
    // gives a text of the allowed shape and length.
    bool normal = (v.significand >> 63) != 0;
    if (!normal && t == "NAN") return;
    long double x = 0;
    if constexpr (LDBL_MANT_DIG == 64) {
        Float80 positive = v;
        positive.sign_exponent &= 0x7FFF;
        std::memcpy(&x, &positive, 10);
    } else {
        normal = false;
    }
    int n = limited >= 0 ? 18 : -limited;
    Shape s;
    if (limited >= 0) {
        s = fixed_shape(t, negative, limited);
        if (!s.ok) s = exponent_shape(t, negative, 18, 4); // E of 36 and more
        FUZZ_CHECK(s.ok && (s.exponent_form || s.integer_digits <= 36) && t.size() <= 56,
                   "f80_to_text(%s, %d) = \"%s\"", image, form, t.c_str());
        if (normal && x >= 1e37L) {
            FUZZ_CHECK(s.exponent_form, "f80_to_text(%s, %d) = \"%s\"", image, form, t.c_str());
        }
        if (normal && x < 1e35L) {
            FUZZ_CHECK(!s.exponent_form, "f80_to_text(%s, %d) = \"%s\"", image, form, t.c_str());
        }
    } else {
        s = exponent_shape(t, negative, n, 4);
        FUZZ_CHECK(s.ok && t.size() <= 26, "f80_to_text(%s, %d) = \"%s\"", image, form, t.c_str());
    }
    if (!normal) return;
    std::string model = model_f80_text(v, form);
    FUZZ_CHECK(t == model, "f80_to_text(%s, %d) = \"%s\", expected \"%s\"", image, form, t.c_str(),
               model.c_str());
    if (x >= 1e-200L && s.exponent_form) {
        FUZZ_CHECK(s.first_digit != '0', "f80_to_text(%s, %d) = \"%s\"", image, form, t.c_str());
    }
    // Below 1e-204 the leading digit may be 0: one significant digit fewer.
    long double digits = std::pow(10.0L, (s.first_digit == '0' ? 2 : 1) - n);
    long double error, bound;
    if (s.exponent_form) {
        long double y = scaled_to_exponent(t, x);
        error = std::fabs(mantissa(t) - y);
        bound = y * (digits + 1e-15L);
    } else {
        error = std::fabs(std::fabs(parsed(t)) - x);
        bound = std::pow(10.0L, -limited) + x * 1e-15L;
    }
    FUZZ_CHECK(error <= bound, "f80_to_text(%s, %d) = \"%s\" for %.21Lg", image, form, t.c_str(),
               x);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::ByteReader in{data, size};
    int16_t form;
    in.take(&form, 2);
    uint8_t kind = in.byte();
    if ((kind & 1) == 0) {
        Float48 v;
        in.take(v.bytes, 6);
        check_f48(v, form);
        for (int16_t s = -13; s <= 13; ++s)
            check_f48(v, s);
    } else {
        Float80 v;
        in.take(&v.significand, 8);
        in.take(&v.sign_exponent, 2);
        check_f80(v, form);
        for (int16_t s = -20; s <= 20; ++s)
            check_f80(v, s);
    }
    return 0;
}
