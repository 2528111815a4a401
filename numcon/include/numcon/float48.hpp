// SPDX-License-Identifier: MIT
// Float48, the 6-byte real: its record layout, its arithmetic with its own
// rounding, its comparisons, limits, hash and stream operators, and its exact
// conversions to and from double and decimal text.
//
// Every operation is done in software and rounds halves away from zero on a
// 48-bit window without a sticky bit, so results are not IEEE results; the
// range is about 2.9e-39 to 1.7e38, with one zero and no infinity or NaN.
//
// Each operation that can fail has two forms (see <numcon/fault.hpp>):
// f48_add and the rest hand a fault (overflow, division by zero) to the fault
// handler, which by default ends the program with its run-time error;
// f48_try_add and the rest return it with the result.
//
// Float48 is the record, six bytes and byte-aligned, as in files of records.
// For variables of a hot loop use Float48Word, the same value held in a
// 64-bit word: it converts to and from Float48 implicitly and has the same
// operators, and the compilers keep it in one register where a Float48 is
// split and joined again on every call.
#pragma once

#if __cplusplus < 202002L
#error "numcon needs C++20: compile with -std=c++20 or later"
#endif

#include <bit>
#include <charconv>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <limits>
#include <system_error>

#include <numcon/fault.hpp>

namespace numcon {

static_assert(std::endian::native == std::endian::little,
              "numcon supports little-endian hosts only");

// The record: the exponent byte (bias 129, 0 = zero), then the 39-bit fraction
// least significant byte first behind a hidden 1, the sign in bit 7 of the
// last byte.
struct Float48 {
    uint8_t bytes[6];
};
static_assert(sizeof(Float48) == 6 && alignof(Float48) == 1);

// A result with its fault; `value` is the canonical zero whenever `fault` is
// not Fault::none.
struct F48Result {
    Float48 value;
    Fault fault;
};

namespace detail {

// The layout as the library works on it: the six bytes in the low 48 bits of
// a 64-bit word (the image), the exponent byte in bits 7-0, the fraction in
// bits 46-8, the sign in bit 47. Named here once for the library and the
// inline functions below.
inline constexpr int f48_exponent_bias = 129;
inline constexpr uint64_t f48_exponent_field = 0xFF;
inline constexpr int f48_fraction_bits = 39;
inline constexpr int f48_fraction_shift = 8;
inline constexpr int f48_sign_shift = 47;
inline constexpr uint64_t f48_sign_bit = uint64_t{1} << f48_sign_shift;
inline constexpr uint64_t f48_image_mask = (uint64_t{1} << 48) - 1;
// A result packed in one word: the fault above the image.
inline constexpr int f48_fault_shift = 48;
inline constexpr uint64_t f48_fraction_field = ((uint64_t{1} << f48_fraction_bits) - 1)
                                               << f48_fraction_shift;

// The six bytes in the low 48 bits of a uint64_t and back, as a 32-bit and a
// 16-bit word copied with memcpy: both compilers keep the value in a register
// that way.
inline uint64_t f48_image(Float48 a) {
    uint32_t low;
    uint16_t high;
    std::memcpy(&low, &a.bytes[0], sizeof low);
    std::memcpy(&high, &a.bytes[4], sizeof high);
    return low | (uint64_t{high} << 32);
}
inline Float48 f48_from_image(uint64_t image) {
    const uint32_t low = static_cast<uint32_t>(image);
    const uint16_t high = static_cast<uint16_t>(image >> 32);
    Float48 r;
    std::memcpy(&r.bytes[0], &low, sizeof low);
    std::memcpy(&r.bytes[4], &high, sizeof high);
    return r;
}

// The value as a signed integer in the order of the values: the exponent byte
// above the fraction, negated for a set sign bit, 0 for every zero.
constexpr int64_t f48_order_key_of_image(uint64_t image) {
    if ((image & f48_exponent_field) == 0) return 0;
    const int64_t magnitude =
        static_cast<int64_t>(((image & ~f48_sign_bit) >> f48_fraction_shift) |
                             ((image & f48_exponent_field) << f48_fraction_bits));
    return (image & f48_sign_bit) ? -magnitude : magnitude;
}
constexpr int64_t f48_order_key(Float48 v) {
    const uint64_t image = uint64_t{v.bytes[0]} | uint64_t{v.bytes[1]} << 8 |
                           uint64_t{v.bytes[2]} << 16 | uint64_t{v.bytes[3]} << 24 |
                           uint64_t{v.bytes[4]} << 32 | uint64_t{v.bytes[5]} << 40;
    return f48_order_key_of_image(image);
}

// The operations themselves, in the library, on images. The failing ones hand
// a fault to the fault handler; the try_ ones return the result's image in
// the low 48 bits and its fault above them, so that both come back in one
// register.
uint64_t f48_image_add(uint64_t a, uint64_t b, Where where);
uint64_t f48_image_sub(uint64_t a, uint64_t b, Where where);
uint64_t f48_image_mul(uint64_t a, uint64_t b, Where where);
uint64_t f48_image_div(uint64_t a, uint64_t b, Where where);
uint64_t f48_image_ldexp(uint64_t a, int n, Where where);
uint64_t f48_image_from_int(int32_t n);
uint64_t f48_image_sin(uint64_t x, Where where);
uint64_t f48_image_cos(uint64_t x, Where where);
uint64_t f48_image_exp(uint64_t x, Where where);
uint64_t f48_try_image_add(uint64_t a, uint64_t b);
uint64_t f48_try_image_sub(uint64_t a, uint64_t b);
uint64_t f48_try_image_mul(uint64_t a, uint64_t b);
uint64_t f48_try_image_div(uint64_t a, uint64_t b);
uint64_t f48_try_image_ldexp(uint64_t a, int n);
uint64_t f48_try_image_sin(uint64_t x);
uint64_t f48_try_image_cos(uint64_t x);
uint64_t f48_try_image_exp(uint64_t x);

inline F48Result f48_result_of(uint64_t packed) {
    return {f48_from_image(packed & f48_image_mask), static_cast<Fault>(packed >> f48_fault_shift)};
}

// The double of an image: exact, every Float48 is a double. The 39 fraction
// bits move to the top of the double's 52, the exponent is rebiased, and a
// zero exponent byte gives +0.0 whatever the other 40 bits hold.
constexpr uint64_t f48_double_bits(uint64_t image) {
    const uint64_t e = image & f48_exponent_field;
    const uint64_t bits = (image >> f48_sign_shift << 63) |
                          ((e + 1023 - f48_exponent_bias) << 52) |
                          (((image & f48_fraction_field) >> f48_fraction_shift)
                           << (52 - f48_fraction_bits));
    return e == 0 ? 0 : bits;
}

} // namespace detail

// ---- Arithmetic ----
//
// The failing forms; the trailing `where` records the calling statement for
// the error line. Inline only to pass the values in and out as 64-bit words.

inline Float48 f48_add(Float48 a, Float48 b, Where where = Where::current()) {
    return detail::f48_from_image(
        detail::f48_image_add(detail::f48_image(a), detail::f48_image(b), where));
}
inline Float48 f48_sub(Float48 a, Float48 b, Where where = Where::current()) {
    return detail::f48_from_image(
        detail::f48_image_sub(detail::f48_image(a), detail::f48_image(b), where));
}
inline Float48 f48_mul(Float48 a, Float48 b, Where where = Where::current()) {
    return detail::f48_from_image(
        detail::f48_image_mul(detail::f48_image(a), detail::f48_image(b), where));
}
inline Float48 f48_div(Float48 a, Float48 b, Where where = Where::current()) {
    return detail::f48_from_image(
        detail::f48_image_div(detail::f48_image(a), detail::f48_image(b), where));
}
namespace detail {
// A nonzero a * 2^n in range is `a` with its exponent byte moved by n, inline;
// a zero and the ends of the range go to the library.
inline uint64_t f48_ldexp_image(uint64_t a, int n, Where where) {
    const int e = static_cast<int>(a & f48_exponent_field);
    if (e != 0 && static_cast<unsigned>(e + n - 1) < 255u) [[likely]]
        return a + static_cast<uint64_t>(static_cast<int64_t>(n));
    return f48_image_ldexp(a, n, where);
}
} // namespace detail
// a * 2^n, exact: f48_mul(a, 2^n) without the multiplication, for any int n.
// Below the range the canonical zero; above it an overflow, as f48_mul.
inline Float48 f48_ldexp(Float48 a, int n, Where where = Where::current()) {
    return detail::f48_from_image(detail::f48_ldexp_image(detail::f48_image(a), n, where));
}
// Exact for every |n| < 2^31.
inline Float48 f48_from_int(int32_t n) {
    return detail::f48_from_image(detail::f48_image_from_int(n));
}
// Elementary functions, each a fixed sequence of the operations above with
// the same rounding.
inline Float48 f48_sin(Float48 x, Where where = Where::current()) {
    return detail::f48_from_image(detail::f48_image_sin(detail::f48_image(x), where));
}
inline Float48 f48_cos(Float48 x, Where where = Where::current()) {
    return detail::f48_from_image(detail::f48_image_cos(detail::f48_image(x), where));
}
inline Float48 f48_exp(Float48 x, Where where = Where::current()) {
    return detail::f48_from_image(detail::f48_image_exp(detail::f48_image(x), where));
}

// The integer part toward zero, and x less it (with the sign of x, or zero),
// exact; the sine's reduction takes them apart so.
Float48 f48_int_part(Float48 x);
Float48 f48_frac_part(Float48 x);

// The fault-returning forms.
inline F48Result f48_try_add(Float48 a, Float48 b) {
    return detail::f48_result_of(
        detail::f48_try_image_add(detail::f48_image(a), detail::f48_image(b)));
}
inline F48Result f48_try_sub(Float48 a, Float48 b) {
    return detail::f48_result_of(
        detail::f48_try_image_sub(detail::f48_image(a), detail::f48_image(b)));
}
inline F48Result f48_try_mul(Float48 a, Float48 b) {
    return detail::f48_result_of(
        detail::f48_try_image_mul(detail::f48_image(a), detail::f48_image(b)));
}
inline F48Result f48_try_div(Float48 a, Float48 b) {
    return detail::f48_result_of(
        detail::f48_try_image_div(detail::f48_image(a), detail::f48_image(b)));
}
inline F48Result f48_try_ldexp(Float48 a, int n) {
    return detail::f48_result_of(detail::f48_try_image_ldexp(detail::f48_image(a), n));
}
inline F48Result f48_try_sin(Float48 x) {
    return detail::f48_result_of(detail::f48_try_image_sin(detail::f48_image(x)));
}
inline F48Result f48_try_cos(Float48 x) {
    return detail::f48_result_of(detail::f48_try_image_cos(detail::f48_image(x)));
}
inline F48Result f48_try_exp(Float48 x) {
    return detail::f48_result_of(detail::f48_try_image_exp(detail::f48_image(x)));
}

// Exact. Neither ever makes a zero with its sign bit set: every zero gives the
// canonical zero, as in the arithmetic.
constexpr Float48 f48_abs(Float48 a) {
    if (a.bytes[0] == 0) return Float48{};
    a.bytes[5] &= 0x7F;
    return a;
}

// ---- Conversions ----

inline double f48_to_double(Float48 v) {
    return std::bit_cast<double>(detail::f48_double_bits(detail::f48_image(v)));
}
// The doubles of `count` records, one every `stride` bytes from `records`
// (stride 6 for an array of Float48, at least 6 for a field of a larger
// record), as f48_to_double gives them, into `out`: `count` doubles one after
// the other, 8 bytes each in the host's order, at any alignment. Two records
// at a time where the processor has vector registers.
void f48_to_doubles(const void* records, std::size_t stride, std::size_t count, void* out);

// The double's exact value narrowed by the type's one rule: the top 40
// significand bits, half away from zero on the next bit, the bits below it
// not looked at. Below 2^-128 (about 2.9e-39) the canonical zero without a
// fault; from (2 - 2^-40) * 2^126 up Fault::overflow; a NaN or an infinity
// Fault::invalid. Signed zeros give the canonical zero.
F48Result f48_try_from_double(double v);
// The same; a fault goes to the fault handler (run-time error 205 or 207).
Float48 f48_from_double(double v, Where where = Where::current());

// ---- Decimal text that reads back ----

// The longest text to_chars writes: a sign, 14 digits, the point and a
// four-character exponent, as in "-1.2345678901234e-38".
inline constexpr std::size_t f48_chars_max_length = 20;

// The shortest decimal that from_chars reads back to the same value; of
// several as short, the one nearest to the value (of two equally near, the
// larger in magnitude). Written as std::to_chars writes a double without a
// format: plain or with an exponent ("1e+20", "1e-05"), whichever is shorter,
// plain when both are as long. Every zero is "0". Too small a buffer gives
// {last, std::errc::value_too_large}.
std::to_chars_result to_chars(char* first, char* last, Float48 value);

// The syntax of std::from_chars in the general format: an optional '-', digits
// with an optional point (at least one digit), an optional exponent ('e' or
// 'E', an optional sign, digits; without digits it is not part of the number).
// No '+' in front, no blanks, no hexadecimal; "inf" and "nan" are no Float48
// values and give std::errc::invalid_argument like any other text that is not
// a number (ptr == first).
//
// The result is the Float48 nearest to the exact decimal value, halves away
// from zero as the type rounds, from any number of digits. A value that does
// not fit gives std::errc::result_out_of_range with ptr past the number and
// `value` untouched: from (2 - 2^-40) * 2^126 up, and every nonzero value
// below 2^-128 (the convention of std::from_chars for a result that
// underflows). Every zero decimal, "-0" too, gives the canonical zero.
std::from_chars_result from_chars(const char* first, const char* last, Float48& value);

// ---- The value in a register ----

class Float48Word {
  public:
    constexpr Float48Word() noexcept = default; // the canonical zero
    Float48Word(Float48 v) noexcept : image_(detail::f48_image(v)) {}
    operator Float48() const noexcept { return detail::f48_from_image(image_); }

    // The image: the six bytes of the record in the low 48 bits.
    static constexpr Float48Word from_image(uint64_t image) noexcept {
        Float48Word w;
        w.image_ = image & detail::f48_image_mask;
        return w;
    }
    constexpr uint64_t image() const noexcept { return image_; }

  private:
    uint64_t image_ = 0;
};

namespace detail {
inline Float48Word f48_word_of(uint64_t image) {
    return Float48Word::from_image(image);
}
template <class T>
concept f48_operand = std::same_as<T, Float48> || std::same_as<T, Float48Word>;
// A pair of operands of which at least one is a Float48Word: the result is
// one too, whatever the other is.
template <class A, class B>
concept f48_word_pair =
    f48_operand<A> && f48_operand<B> &&
    (std::same_as<A, Float48Word> || std::same_as<B, Float48Word>);
inline uint64_t f48_image(Float48Word v) {
    return v.image();
}
} // namespace detail

template <class A, class B>
    requires detail::f48_word_pair<A, B>
inline Float48Word f48_add(A a, B b, Where where = Where::current()) {
    return detail::f48_word_of(
        detail::f48_image_add(detail::f48_image(a), detail::f48_image(b), where));
}
template <class A, class B>
    requires detail::f48_word_pair<A, B>
inline Float48Word f48_sub(A a, B b, Where where = Where::current()) {
    return detail::f48_word_of(
        detail::f48_image_sub(detail::f48_image(a), detail::f48_image(b), where));
}
template <class A, class B>
    requires detail::f48_word_pair<A, B>
inline Float48Word f48_mul(A a, B b, Where where = Where::current()) {
    return detail::f48_word_of(
        detail::f48_image_mul(detail::f48_image(a), detail::f48_image(b), where));
}
template <class A, class B>
    requires detail::f48_word_pair<A, B>
inline Float48Word f48_div(A a, B b, Where where = Where::current()) {
    return detail::f48_word_of(
        detail::f48_image_div(detail::f48_image(a), detail::f48_image(b), where));
}
inline Float48Word f48_ldexp(Float48Word a, int n, Where where = Where::current()) {
    return detail::f48_word_of(detail::f48_ldexp_image(a.image(), n, where));
}
inline double f48_to_double(Float48Word v) {
    return std::bit_cast<double>(detail::f48_double_bits(v.image()));
}

// ---- Operators ----
//
// By value: every zero (exponent byte 0, whatever the other bits) is equal to
// every other. Equal values can still differ in their bytes, hence a weak
// ordering; there is no value outside the order.
//
// The arithmetic operators are the failing operations under another name: a
// + b is f48_add(a, b), and an overflow or a division by zero goes to the
// fault handler located at this header, as an operator has no room for the
// caller's place; call f48_add and the rest directly to have the caller's
// statement named. Float48Word has the same operators, and a Float48 and a
// Float48Word mixed give a Float48Word.

constexpr bool operator==(Float48 a, Float48 b) {
    return detail::f48_order_key(a) == detail::f48_order_key(b);
}
constexpr std::weak_ordering operator<=>(Float48 a, Float48 b) {
    return detail::f48_order_key(a) <=> detail::f48_order_key(b);
}
constexpr bool operator==(Float48Word a, Float48Word b) {
    return detail::f48_order_key_of_image(a.image()) == detail::f48_order_key_of_image(b.image());
}
constexpr std::weak_ordering operator<=>(Float48Word a, Float48Word b) {
    return detail::f48_order_key_of_image(a.image()) <=> detail::f48_order_key_of_image(b.image());
}
inline bool operator==(Float48Word a, Float48 b) {
    return a == Float48Word(b);
}
inline std::weak_ordering operator<=>(Float48Word a, Float48 b) {
    return a <=> Float48Word(b);
}

constexpr Float48 operator-(Float48 a) {
    if (a.bytes[0] == 0) return Float48{};
    a.bytes[5] ^= 0x80;
    return a;
}
constexpr Float48 operator+(Float48 a) {
    return a;
}
constexpr Float48Word operator-(Float48Word a) {
    const uint64_t image = a.image();
    return Float48Word::from_image((image & detail::f48_exponent_field) == 0
                                       ? 0
                                       : image ^ detail::f48_sign_bit);
}
constexpr Float48Word operator+(Float48Word a) {
    return a;
}
constexpr Float48Word f48_abs(Float48Word a) {
    const uint64_t image = a.image();
    return Float48Word::from_image(
        (image & detail::f48_exponent_field) == 0 ? 0 : image & ~detail::f48_sign_bit);
}

#define NUMCON_F48_OPERATOR(op, function)                                                          \
    inline Float48 operator op(Float48 a, Float48 b) {                                             \
        return function(a, b);                                                                     \
    }                                                                                              \
    template <class A, class B>                                                                    \
        requires detail::f48_word_pair<A, B>                                                       \
    inline Float48Word operator op(A a, B b) {                                                     \
        return function(a, b);                                                                     \
    }                                                                                              \
    inline Float48& operator op##=(Float48 & a, Float48 b) {                                       \
        return a = function(a, b);                                                                 \
    }                                                                                              \
    template <class B>                                                                             \
        requires detail::f48_operand<B>                                                            \
    inline Float48Word& operator op##=(Float48Word & a, B b) {                                     \
        return a = function(a, b);                                                                 \
    }
NUMCON_F48_OPERATOR(+, f48_add)
NUMCON_F48_OPERATOR(-, f48_sub)
NUMCON_F48_OPERATOR(*, f48_mul)
NUMCON_F48_OPERATOR(/, f48_div)
#undef NUMCON_F48_OPERATOR

// The shortest form of to_chars, honouring the stream's width and fill.
std::ostream& operator<<(std::ostream& out, Float48 v);
// Skips leading white space (as any formatted input), then takes characters
// while they can continue a number in the syntax of from_chars (a '-' first,
// digits, one point, one 'e' or 'E' after a digit, a sign right after it) and
// reads them by from_chars; "1e5-3" is 1e5, then "-3". Text that is not a
// number, an exponent without digits ("1e"), and a value out of range set
// failbit and leave `v` as it was.
std::istream& operator>>(std::istream& in, Float48& v);

} // namespace numcon

template <> class std::numeric_limits<numcon::Float48> {
  public:
    static constexpr bool is_specialized = true;
    static constexpr bool is_signed = true;
    static constexpr bool is_integer = false;
    static constexpr bool is_exact = false;
    static constexpr bool has_infinity = false;
    static constexpr bool has_quiet_NaN = false;
    static constexpr bool has_signaling_NaN = false;
    static constexpr std::float_denorm_style has_denorm = std::denorm_absent;
    static constexpr bool has_denorm_loss = false;
    // Halves go away from zero, which is still rounding to the nearest value.
    static constexpr std::float_round_style round_style = std::round_to_nearest;
    static constexpr bool is_iec559 = false;
    static constexpr bool is_bounded = true;
    static constexpr bool is_modulo = false;
    static constexpr int digits = 40;
    static constexpr int digits10 = 11;
    // 13 digits are not enough for every value: above 1000 (in [1000, 1024))
    // the values lie 2^-30 apart, closer than 13 digits there (1e-9).
    static constexpr int max_digits10 = 14;
    static constexpr int radix = 2;
    static constexpr int min_exponent = -127; // min() is 2^(min_exponent - 1)
    static constexpr int min_exponent10 = -38;
    static constexpr int max_exponent = 127; // max() is below 2^max_exponent
    static constexpr int max_exponent10 = 38;
    // Overflow and division by zero go to the fault handler in the failing
    // operations.
    static constexpr bool traps = true;
    static constexpr bool tinyness_before = false;

    static constexpr numcon::Float48 min() noexcept { return {{0x01, 0, 0, 0, 0, 0x00}}; }
    static constexpr numcon::Float48 max() noexcept {
        return {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}};
    }
    static constexpr numcon::Float48 lowest() noexcept {
        return {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    }
    static constexpr numcon::Float48 epsilon() noexcept { return {{0x5A, 0, 0, 0, 0, 0}}; } // 2^-39
    static constexpr numcon::Float48 round_error() noexcept { return {{0x80, 0, 0, 0, 0, 0}}; }
    static constexpr numcon::Float48 infinity() noexcept { return {}; }
    static constexpr numcon::Float48 quiet_NaN() noexcept { return {}; }
    static constexpr numcon::Float48 signaling_NaN() noexcept { return {}; }
    static constexpr numcon::Float48 denorm_min() noexcept { return min(); }
};

// Equal values hash equal: every zero hashes as the canonical zero.
template <> struct std::hash<numcon::Float48> {
    std::size_t operator()(numcon::Float48 v) const noexcept {
        uint64_t h = static_cast<uint64_t>(numcon::detail::f48_order_key(v));
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return static_cast<std::size_t>(h);
    }
};
template <> struct std::hash<numcon::Float48Word> {
    std::size_t operator()(numcon::Float48Word v) const noexcept {
        return std::hash<numcon::Float48>{}(v);
    }
};
