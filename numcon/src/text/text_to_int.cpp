// SPDX-License-Identifier: MIT
#include <numcon/text.hpp>

namespace numcon {

namespace {

// Turns a whole token into a signed 32-bit integer: an optional sign, then decimal digits or "$"
// with hex digits, gathered in 64 bits so that the range test after each digit sees the true
// value. Blanks, trailing characters or a missing digit give nullopt. text_to_f48 reads its
// exponents through it.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::optional<int32_t> text_to_int(std::string_view token) {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    if (i < token.size() && token[i] == '$') {
        ++i;
        if (i == token.size()) return std::nullopt;
        uint64_t bits = 0;
        for (; i < token.size(); ++i) {
            const int d = hex_digit(token[i]);
            if (d < 0) return std::nullopt;
            bits = bits * 16 + static_cast<uint64_t>(d);
            if (bits > 0xFFFFFFFF) return std::nullopt; // a ninth significant digit
        }
        // The 32 bits are a two's complement value; "-" negates it modulo 2^32.
        uint32_t value = static_cast<uint32_t>(bits);
        // "-$1" becomes 0xFFFFFFFF, that is -1, and "-$80000000" stays -2147483648.
        if (negative) value = 0u - value;
        return static_cast<int32_t>(value);
    }
    if (i == token.size()) return std::nullopt;
    uint64_t magnitude = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return std::nullopt;
        magnitude = magnitude * 10 + static_cast<uint64_t>(token[i] - '0');
        if (magnitude > uint64_t{1} << 31) return std::nullopt;
    }
    if (!negative && magnitude > 0x7FFFFFFF) return std::nullopt;
    const int64_t value = negative ? -static_cast<int64_t>(magnitude) : int64_t(magnitude);
    return static_cast<int32_t>(value);
}

} // namespace numcon
