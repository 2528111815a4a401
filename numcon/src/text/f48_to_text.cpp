#include <algorithm>

#include <numcon/numtext.hpp>

#include "float48/f48_kernels.hpp"
#include "float48/f48_pow10.hpp"
#include "text/numtext_form.hpp"

namespace numcon {

namespace {

constexpr uint64_t f48_ten = 0x200000000084;

int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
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
    const int e = static_cast<int>(f48_exponent_of(image));
    if (e == 0) return s; // twelve zeros, exponent 0
    // 77/256 is a slight underestimate of log10 2; the scaled value is brought
    // into [1, 10) by at most one more factor of ten below. No step can leave
    // the range.
    int exponent = floor_div((e - 128) * 77 + 5, 256);
    if (exponent == -39) exponent = -38; // 10^39 is beyond the Float48 range
    uint64_t y = image & ~f48_sign_bit;
    if (exponent <= 0) {
        y = f48_mul_images(y, f48_pow10_image(-exponent)).image;
    } else {
        y = f48_div_images(y, f48_pow10_image(exponent)).image;
    }
    if (f48_exponent_of(y) < 129) {
        y = f48_mul_images(y, f48_ten).image;
        --exponent;
    }
    s.exponent = exponent;
    const int keep = form >= 0 ? std::min(form + exponent + 1, 11) : -form;
    const int wanted = std::clamp(keep + 1, 1, 12);

    // y = M * 2^(e_y - 168), with 1 <= y < 10 the exponent byte is 129..132.
    const uint64_t m = f48_significand_of(y);
    const int shift = 168 - static_cast<int>(f48_exponent_of(y));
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

} // namespace

namespace detail {

std::size_t f48_text_into_image(char (&buffer)[f48_text_buffer_size], uint64_t image,
                                int16_t form) {
    int limited = form < -11 ? -11 : form > 11 ? 11 : form;
    const bool negative = f48_sign_of(image) != 0;
    TextBuffer out{buffer, f48_text_buffer_size, 0};
    DigitString s = f48_digits(image, limited);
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

} // namespace numcon
