// Number tokens: text_to_int against an independent reading of the integer
// syntax in plain integer arithmetic, text_to_f48 against the number syntax, the
// range rules and the decimal value of the token.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <numcon/input.hpp>
#include <numcon/real.hpp>

#include "fuzz_check.hpp"

using numcon::Float48;

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The integer syntax: optional sign, then decimal digits in the signed 32-bit
// range, or "$" and at most 8 significant hexadecimal digits read as two's
// complement and negated for "-".
std::optional<int32_t> expected_int(std::string_view t) {
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i < t.size() && t[i] == '$') {
        ++i;
        if (i == t.size()) return std::nullopt;
        uint32_t bits = 0;
        int significant = 0;
        for (; i < t.size(); ++i) {
            int d = hex_digit(t[i]);
            if (d < 0) return std::nullopt;
            if (significant > 0 || d != 0) ++significant;
            if (significant > 8) return std::nullopt;
            bits = bits * 16 + static_cast<uint32_t>(d);
        }
        if (negative) bits = 0u - bits;
        return static_cast<int32_t>(bits);
    }
    if (i == t.size()) return std::nullopt;
    uint64_t magnitude = 0;
    for (; i < t.size(); ++i) {
        if (!is_digit(t[i])) return std::nullopt;
        magnitude = magnitude * 10 + static_cast<uint64_t>(t[i] - '0');
        if (magnitude > 2147483648u) magnitude = 2147483649u; // saturate: out of range anyway
    }
    if (magnitude > (negative ? 2147483648u : 2147483647u)) return std::nullopt;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                         : static_cast<int64_t>(magnitude));
}

void check_int(std::string_view token) {
    std::optional<int32_t> got = numcon::text_to_int(token);
    std::optional<int32_t> want = expected_int(token);
    FUZZ_CHECK(got.has_value() == want.has_value(), "text_to_int(\"%.*s\") %s, expected %s",
               static_cast<int>(token.size()), token.data(), got ? "accepted" : "refused",
               want ? "accept" : "refuse");
    if (got) {
        FUZZ_CHECK(*got == *want, "text_to_int(\"%.*s\") = %d, expected %d",
                   static_cast<int>(token.size()), token.data(), *got, *want);
    }
}

// What the number syntax alone decides about a token.
struct NumberShape {
    bool well_formed = false; // syntax, exponent range and scale range all hold
    bool negative = false;
    std::string digits;        // every digit, integer and fraction, leading zeros removed
    int64_t decimal_scale = 0; // value = digits x 10^decimal_scale
};

NumberShape number_shape(std::string_view t) {
    NumberShape shape;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) shape.negative = t[i++] == '-';
    std::string all;
    size_t int_digits = 0;
    while (i < t.size() && is_digit(t[i])) all += t[i++], ++int_digits;
    int64_t fraction_digits = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) all += t[i++], ++fraction_digits;
    } else if (int_digits == 0) {
        return shape;
    }
    int64_t exponent = 0;
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
        std::optional<int32_t> e = expected_int(t.substr(i + 1));
        if (!e || *e < -63 || *e > 63) return shape;
        exponent = *e;
    } else if (i != t.size()) {
        return shape;
    }
    int64_t s = exponent - fraction_digits;
    if (s < -36) s += 36;
    if (s < -38 || s > 38) return shape;
    shape.well_formed = true;
    size_t first = all.find_first_not_of('0');
    shape.digits = first == std::string::npos ? std::string() : all.substr(first);
    shape.decimal_scale = exponent - fraction_digits;
    return shape;
}

long double f48_value(const Float48& v) {
    if (v.bytes[0] == 0) return 0;
    uint64_t m = (uint64_t{1} << 39) | (uint64_t{v.bytes[5] & 0x7Fu} << 32) |
                 (uint64_t{v.bytes[4]} << 24) | (uint64_t{v.bytes[3]} << 16) |
                 (uint64_t{v.bytes[2]} << 8) | v.bytes[1];
    long double x = std::ldexp(static_cast<long double>(m), v.bytes[0] - 129 - 39);
    return (v.bytes[5] & 0x80) ? -x : x;
}

void check_f48(std::string_view token) {
    std::optional<Float48> got = numcon::text_to_f48(token);
    NumberShape shape = number_shape(token);
    std::string shown(token);
    if (!shape.well_formed) {
        FUZZ_CHECK(!got, "text_to_f48(\"%s\") accepted a malformed token as %s", shown.c_str(),
                   fuzzing::hex_image(got->bytes, 6).c_str());
        return;
    }
    // The exact decimal value of the token; strtold reads a long digit string
    // correctly rounded, which is far finer than the checks below need.
    long double exact = 0;
    if (!shape.digits.empty()) {
        std::string text = shape.digits + "e" + std::to_string(shape.decimal_scale);
        exact = std::strtold(text.c_str(), nullptr);
    }
    // The digits are accumulated as one integer in Float48, so more than 39 of
    // them always overflow and fewer never do; each rounding is a relative
    // 2^-40 at most, so only values near the top of the range are in doubt.
    size_t n = shape.digits.size();
    long double integer = shape.digits.empty() ? 0 : std::strtold(shape.digits.c_str(), nullptr);
    bool must_overflow = n >= 40 || integer > 1.71e38L || exact > 1.71e38L;
    bool may_overflow = must_overflow || integer > 1.70e38L || exact > 1.70e38L;
    if (must_overflow) {
        FUZZ_CHECK(!got, "text_to_f48(\"%s\") accepted an out-of-range value as %s",
                   shown.c_str(), fuzzing::hex_image(got->bytes, 6).c_str());
        return;
    }
    if (!may_overflow) {
        FUZZ_CHECK(got, "text_to_f48(\"%s\") refused a number in range", shown.c_str());
    }
    if (!got) return;

    const Float48& v = *got;
    std::string image = fuzzing::hex_image(v.bytes, 6);
    if (v.bytes[0] == 0) {
        FUZZ_CHECK(image == "00 00 00 00 00 00", "text_to_f48(\"%s\") = %s, a non-canonical zero",
                   shown.c_str(), image.c_str());
    }
    if (exact == 0 || exact < 2.5e-39L) {
        FUZZ_CHECK(v.bytes[0] == 0, "text_to_f48(\"%s\") = %s, expected zero", shown.c_str(),
                   image.c_str());
        return;
    }
    if (v.bytes[0] != 0) {
        FUZZ_CHECK(((v.bytes[5] & 0x80) != 0) == shape.negative,
                   "text_to_f48(\"%s\") = %s has the wrong sign", shown.c_str(), image.c_str());
    }
    if (exact >= 1e-38L) {
        long double value = std::fabs(f48_value(v));
        FUZZ_CHECK(std::fabs(value - exact) <= exact * 1e-9L,
                   "text_to_f48(\"%s\") = %s = %.12Lg, far from %.12Lg", shown.c_str(),
                   image.c_str(), value, exact);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view token(reinterpret_cast<const char*>(data), size);
    check_int(token);
    check_f48(token);
    return 0;
}
