// SPDX-License-Identifier: MIT
#include <numcon/text.hpp>

#include "float48/f48_kernels.hpp"
#include "float48/f48_pow10.hpp"

namespace numcon {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// The value is built digit by digit in Float48 and then scaled by the same
// powers of ten as the text form, each step rounded. Only the products can
// leave the range: v * 10 + d adds at most 9 to a value whose last place is
// then far above 9, and the quotients divide by powers of ten of at least 1.
// A fault of any step is a number that cannot be read.
std::optional<Float48> text_to_f48(std::string_view token) {
    using namespace detail;
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    F48Chain chain;
    uint64_t v = 0;
    std::size_t integer_digits = 0;
    for (; i < token.size() && is_digit(token[i]); ++i, ++integer_digits) {
        v = chain(f48_add_images(chain(f48_mul_images(v, f48_ten_image)),
                                 f48_image_from_int(token[i] - '0')));
        if (chain.fault != Fault::none) return std::nullopt;
    }
    if (integer_digits == 0 && (i == token.size() || token[i] != '.')) return std::nullopt;
    int64_t fraction_digits = 0;
    if (i < token.size() && token[i] == '.') {
        for (++i; i < token.size() && is_digit(token[i]); ++i, ++fraction_digits) {
            v = chain(f48_add_images(chain(f48_mul_images(v, f48_ten_image)),
                                     f48_image_from_int(token[i] - '0')));
            if (chain.fault != Fault::none) return std::nullopt;
        }
    }
    int64_t exponent = 0;
    if (i < token.size() && (token[i] == 'E' || token[i] == 'e')) {
        const std::optional<int32_t> e =
            text_to_int(std::string_view(token.data() + i + 1, token.size() - i - 1));
        if (!e || *e < -63 || *e > 63) return std::nullopt;
        exponent = *e;
        i = token.size();
    }
    if (i != token.size()) return std::nullopt;

    int64_t scale = exponent - fraction_digits;
    if (scale < -36) {
        v = chain(f48_div_images(v, f48_pow10_image(36)));
        scale += 36;
    }
    if (scale < -38 || scale > 38) return std::nullopt;
    if (scale >= 0) {
        v = chain(f48_mul_images(v, f48_pow10_image(static_cast<int>(scale))));
    } else {
        v = chain(f48_div_images(v, f48_pow10_image(static_cast<int>(-scale))));
    }
    if (chain.fault != Fault::none) return std::nullopt;
    if (f48_exponent_of(v) == 0) return Float48{}; // +0, whatever the sign
    if (negative) v |= f48_sign_bit;
    return f48_from_image(v);
}

} // namespace numcon
