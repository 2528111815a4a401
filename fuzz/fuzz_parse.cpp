// SPDX-License-Identifier: MIT
// Number tokens: text_to_int against an independent reading of the integer
// syntax in plain integer arithmetic, text_to_f48 byte for byte against the
// number syntax evaluated with the reference Float48 operations, and against
// the decimal value of the token.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <numcon/text.hpp>
#include <numcon/console.hpp>
#include <numcon/float80.hpp>

#include "f48_reference.hpp"
#include "fuzz_check.hpp"

using numcon::Float48;

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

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

// text_to_f48 as the number syntax describes it, computed with the reference
// operations: the digits accumulated as v x 10 + d, then one or two scalings by
// the powers of ten of the text forms, built by rounded products in Float48
// itself; any step beyond the range refuses the token.
std::optional<Float48> model_f48(std::string_view t) {
    using namespace fuzzing;
    const Float48 ten = ref_from_int(10);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    Float48 v{};
    bool in_range = true;
    auto take_digit = [&](char c) {
        Expected times_ten = ref_mul(v, ten);
        Expected sum = ref_add(times_ten.value, ref_from_int(c - '0'));
        if (times_ten.error != 0 || sum.error != 0) in_range = false;
        v = sum.value;
    };
    size_t int_digits = 0;
    for (; i < t.size() && is_digit(t[i]) && in_range; ++i, ++int_digits)
        take_digit(t[i]);
    int64_t fraction_digits = 0;
    if (i < t.size() && t[i] == '.' && in_range) {
        for (++i; i < t.size() && is_digit(t[i]) && in_range; ++i, ++fraction_digits) {
            take_digit(t[i]);
        }
    } else if (int_digits == 0) {
        return std::nullopt;
    }
    if (!in_range) return std::nullopt;
    int64_t exponent = 0;
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
        std::optional<int32_t> e = expected_int(t.substr(i + 1));
        if (!e || *e < -63 || *e > 63) return std::nullopt;
        exponent = *e;
    } else if (i != t.size()) {
        return std::nullopt;
    }
    int64_t s = exponent - fraction_digits;
    if (s < -36) {
        v = must(ref_div(v, ref_pow10(36)));
        s += 36;
    }
    if (s < -38 || s > 38) return std::nullopt;
    if (s >= 0) {
        Expected scaled = ref_mul(v, ref_pow10(static_cast<int>(s)));
        if (scaled.error != 0) return std::nullopt;
        v = scaled.value;
    } else {
        v = must(ref_div(v, ref_pow10(static_cast<int>(-s))));
    }
    if (v.bytes[0] == 0) return Float48{};
    if (negative) v.bytes[5] |= 0x80;
    return v;
}

long double f48_value(const Float48& v) {
    if (v.bytes[0] == 0) return 0;
    fuzzing::Parts p = fuzzing::parts(v);
    long double x = std::ldexp(static_cast<long double>(p.significand), v.bytes[0] - 129 - 39);
    return p.negative ? -x : x;
}

// The token's value as written, when it is a plain decimal: sign, digits,
// point, exponent with decimal digits. Empty for anything else.
std::optional<long double> decimal_value(std::string_view t) {
    std::string text(t);
    if (text.find_first_not_of("+-.0123456789eE") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    long double x = std::strtold(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return x;
}

void check_f48(std::string_view token) {
    std::optional<Float48> got = numcon::text_to_f48(token);
    std::optional<Float48> want = model_f48(token);
    std::string shown(token);
    FUZZ_CHECK(got.has_value() == want.has_value(), "text_to_f48(\"%s\") %s, expected %s",
               shown.c_str(), got ? fuzzing::hex(*got).c_str() : "refused",
               want ? fuzzing::hex(*want).c_str() : "refused");
    if (!got) return;
    const Float48& v = *got;
    FUZZ_CHECK(fuzzing::same(v, *want), "text_to_f48(\"%s\") = %s, expected %s", shown.c_str(),
               fuzzing::hex(v).c_str(), fuzzing::hex(*want).c_str());
    FUZZ_CHECK(v.bytes[0] != 0 || fuzzing::is_canonical_zero(v),
               "text_to_f48(\"%s\") = %s, a zero with other bits", shown.c_str(),
               fuzzing::hex(v).c_str());
    // Beside the model, the meaning: an accepted decimal lies within the
    // roundings (each a relative 2^-40 or so, about 60 of them at most) of
    // the value strtold reads; only values near the bottom of the range,
    // which the scaling steps flush to zero, are left out.
    std::optional<long double> exact = decimal_value(token);
    if (exact && std::fabs(*exact) >= 1e-37L) {
        long double value = f48_value(v);
        FUZZ_CHECK(std::fabs(value - *exact) <= std::fabs(*exact) * 1e-10L,
                   "text_to_f48(\"%s\") = %s = %.12Lg, far from %.12Lg", shown.c_str(),
                   fuzzing::hex(v).c_str(), value, *exact);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The token alone in its block, so that a read past its end is seen.
    const fuzzing::ExactText token(data, size);
    check_int(token.view());
    check_f48(token.view());
    return 0;
}
