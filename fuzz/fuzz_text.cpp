// Text forms of arbitrary Float48 and Float80 images with every spec value:
// the shape of the text (sign, digit groups, point, exponent), its length, the
// texts fixed for zeros and special values, and closeness of the digits to the
// value.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <numcon/numtext.hpp>
#include <numcon/real.hpp>

#include "fuzz_check.hpp"

using numcon::Float48;
using numcon::Float80;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
    while (i < t.size() && is_digit(t[i])) ++i;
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

std::string zero_text(bool negative, int16_t spec, int exponent_digits) {
    if (spec >= 0) {
        std::string t = negative ? "-0" : "0";
        if (spec > 0) t += "." + std::string(static_cast<size_t>(spec), '0');
        return t;
    }
    int n = -spec;
    std::string t = negative ? "-0" : " 0";
    if (n > 1) t += "." + std::string(static_cast<size_t>(n - 1), '0');
    return t + "E+" + std::string(static_cast<size_t>(exponent_digits), '0');
}

long double parsed(const std::string& t) { return std::strtold(t.c_str(), nullptr); }

// |x| scaled by the power of ten that the text's exponent gives, so that it
// compares with the text's mantissa even where the text's own value would lie
// beyond the range of long double.
long double scaled_to_exponent(const std::string& t, long double x) {
    long k = std::strtol(t.c_str() + t.find('E') + 1, nullptr, 10);
    long half = k / 2;
    return x * std::pow(10.0L, -half) * std::pow(10.0L, -(k - half));
}

long double mantissa(const std::string& t) { return std::fabs(parsed(t.substr(0, t.find('E')))); }

void check_f48(const Float48& v, int16_t spec) {
    std::string t = numcon::f48_to_text(v, spec);
    std::string image = fuzzing::hex_image(v.bytes, 6);
    int16_t limited = spec < -11 ? int16_t{-11} : spec > 11 ? int16_t{11} : spec;
    bool negative = (v.bytes[5] & 0x80) != 0;
    if (v.bytes[0] == 0) {
        std::string want = zero_text(negative, limited, 2);
        FUZZ_CHECK(t == want, "f48_to_text(%s, %d) = \"%s\", expected \"%s\"", image.c_str(), spec,
                   t.c_str(), want.c_str());
        return;
    }
    uint64_t m = (uint64_t{1} << 39) | (uint64_t{v.bytes[5] & 0x7Fu} << 32) |
                 (uint64_t{v.bytes[4]} << 24) | (uint64_t{v.bytes[3]} << 16) |
                 (uint64_t{v.bytes[2]} << 8) | v.bytes[1];
    long double x = std::ldexp(static_cast<long double>(m), v.bytes[0] - 129 - 39);
    if (limited >= 0) {
        Shape s = fixed_shape(t, negative, limited);
        FUZZ_CHECK(s.ok && s.integer_digits <= 39 && t.size() <= 52,
                   "f48_to_text(%s, %d) = \"%s\"", image.c_str(), spec, t.c_str());
        long double error = std::fabs(std::fabs(parsed(t)) - x);
        FUZZ_CHECK(error <= std::pow(10.0L, -limited) + x * 1e-9L,
                   "f48_to_text(%s, %d) = \"%s\" for %.15Lg", image.c_str(), spec, t.c_str(), x);
    } else {
        int n = -limited;
        Shape s = exponent_shape(t, negative, n, 2);
        FUZZ_CHECK(s.ok && s.first_digit != '0' && t.size() <= 17,
                   "f48_to_text(%s, %d) = \"%s\"", image.c_str(), spec, t.c_str());
        long double y = scaled_to_exponent(t, x);
        long double error = std::fabs(mantissa(t) - y);
        FUZZ_CHECK(error <= y * (std::pow(10.0L, 1 - n) + 1e-9L),
                   "f48_to_text(%s, %d) = \"%s\" for %.15Lg", image.c_str(), spec, t.c_str(), x);
    }
}

void check_f80(const Float80& v, int16_t spec) {
    std::string t = numcon::f80_to_text(v, spec);
    char image[40];
    std::snprintf(image, sizeof image, "%016llX %04X",
                  static_cast<unsigned long long>(v.significand), v.sign_exponent);
    int16_t limited = spec < -18 ? int16_t{-18} : spec > 18 ? int16_t{18} : spec;
    bool negative = (v.sign_exponent & 0x8000) != 0;
    unsigned field = v.sign_exponent & 0x7FFFu;
    if (field == 0x7FFF) {
        const char* want = (v.significand >> 48) == 0x8000 ? (negative ? "-INF" : "INF") : "NAN";
        FUZZ_CHECK(t == want, "f80_to_text(%s, %d) = \"%s\", expected \"%s\"", image, spec,
                   t.c_str(), want);
        return;
    }
    if (field == 0) {
        std::string want = zero_text(negative, limited, 4);
        FUZZ_CHECK(t == want, "f80_to_text(%s, %d) = \"%s\", expected \"%s\"", image, spec,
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
                   "f80_to_text(%s, %d) = \"%s\"", image, spec, t.c_str());
        if (normal && x >= 1e37L) {
            FUZZ_CHECK(s.exponent_form, "f80_to_text(%s, %d) = \"%s\"", image, spec, t.c_str());
        }
        if (normal && x < 1e35L) {
            FUZZ_CHECK(!s.exponent_form, "f80_to_text(%s, %d) = \"%s\"", image, spec, t.c_str());
        }
    } else {
        s = exponent_shape(t, negative, n, 4);
        FUZZ_CHECK(s.ok && t.size() <= 26, "f80_to_text(%s, %d) = \"%s\"", image, spec,
                   t.c_str());
    }
    if (!normal) return;
    if (x >= 1e-200L && s.exponent_form) {
        FUZZ_CHECK(s.first_digit != '0', "f80_to_text(%s, %d) = \"%s\"", image, spec, t.c_str());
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
    FUZZ_CHECK(error <= bound, "f80_to_text(%s, %d) = \"%s\" for %.21Lg", image, spec, t.c_str(),
               x);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::ByteReader in{data, size};
    int16_t spec;
    in.take(&spec, 2);
    uint8_t kind = in.byte();
    if ((kind & 1) == 0) {
        Float48 v;
        in.take(v.bytes, 6);
        check_f48(v, spec);
        for (int16_t s = -13; s <= 13; ++s) check_f48(v, s);
    } else {
        Float80 v;
        in.take(&v.significand, 8);
        in.take(&v.sign_exponent, 2);
        check_f80(v, spec);
        for (int16_t s = -20; s <= 20; ++s) check_f80(v, s);
    }
    return 0;
}
