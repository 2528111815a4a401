#include <numcon/numtext.hpp>

#include "f48_kernels.hpp"
#include "f48_pow10.hpp"
#include "numtext_form.hpp"

namespace numcon {

namespace {

constexpr Float48 f48_ten{{0x84, 0x00, 0x00, 0x00, 0x00, 0x20}};

int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The twelve digits of |v| scaled by Float48 powers of ten into [1, 10): the
// legacy digits come from the rounded scaled value, truncated, not from v.
detail::DigitString f48_digits(Float48 v) {
    detail::DigitString s{};
    s.count = 12;
    const int e = v.bytes[0];
    if (e == 0) return s; // twelve zeros, exponent 0
    // 77/256 is a slight underestimate of log10 2; the scaled value is brought
    // into [1, 10) by at most one more factor of ten below.
    int exponent = floor_div((e - 128) * 77 + 5, 256);
    if (exponent == -39) exponent = -38; // 10^39 is beyond the Float48 range
    Float48 y = v;
    y.bytes[5] &= 0x7F;
    if (exponent <= 0) {
        y = detail::f48_mul_inline(y, detail::f48_pow10(-exponent), Where::current());
    } else {
        y = detail::f48_div_inline(y, detail::f48_pow10(exponent), Where::current());
    }
    if (y.bytes[0] < 129) {
        y = detail::f48_mul_inline(y, f48_ten, Where::current());
        --exponent;
    }
    s.exponent = exponent;

    // y = M * 2^(e_y - 168), with 1 <= y < 10 the exponent byte is 129..132.
    uint64_t m = 0;
    for (int i = 5; i >= 1; --i)
        m = (m << 8) | y.bytes[i];
    m = (m & ((uint64_t{1} << 39) - 1)) | (uint64_t{1} << 39);
    const int shift = 168 - y.bytes[0];
    const uint64_t mask = (uint64_t{1} << shift) - 1;
    s.digit[0] = static_cast<uint8_t>(m >> shift);
    uint64_t fraction = m & mask;
    for (int i = 1; i < 12; ++i) {
        fraction *= 10;
        s.digit[i] = static_cast<uint8_t>(fraction >> shift);
        fraction &= mask;
    }
    return s;
}

} // namespace

namespace detail {

std::size_t f48_text_into(char (&buffer)[f48_text_buffer_size], Float48 v, int16_t spec) {
    int limited = spec < -11 ? -11 : spec > 11 ? 11 : spec;
    const bool negative = (v.bytes[5] & 0x80) != 0;
    DigitString s = f48_digits(v);
    TextBuffer out{buffer, f48_text_buffer_size, 0};
    if (limited >= 0) {
        const int keep = limited + s.exponent + 1;
        digits_round(s, keep > 11 ? 11 : keep);
        text_fixed(out, s, negative, limited);
    } else {
        digits_round(s, -limited);
        text_exponent(out, s, negative, -limited, 2);
    }
    return out.length;
}

} // namespace detail

std::string f48_to_text(Float48 v, int16_t spec) {
    char buffer[detail::f48_text_buffer_size];
    return std::string(buffer, detail::f48_text_into(buffer, v, spec));
}

} // namespace numcon
