// The bit layout of Float48, named once for every operation.
//
// The six bytes are read into the low 48 bits of a uint64_t (little-endian),
// which puts the exponent byte in bits 7-0, the 39-bit fraction in bits 46-8
// and the sign in bit 47. The operations work on that image and on the 40-bit
// significand M = 2^39 + fraction.
#pragma once

#include <bit>
#include <cstdint>

#include <numcon/real.hpp>

namespace numcon::detail {

constexpr int f48_fraction_bits = 39;
constexpr uint64_t f48_hidden_bit = uint64_t{1} << f48_fraction_bits;
constexpr uint64_t f48_fraction_mask = f48_hidden_bit - 1;
constexpr int f48_fraction_shift = 8; // position of the fraction in the image
constexpr int f48_sign_shift = 47;
constexpr uint64_t f48_sign_bit = uint64_t{1} << f48_sign_shift;
// The significand is computed with 8 guard bits below it, in a 48-bit window.
constexpr int f48_guard_bits = 8;
constexpr uint64_t f48_round_half = uint64_t{1} << (f48_guard_bits - 1);
constexpr uint64_t f48_window_top = uint64_t{1} << 47;

// The same six bytes as two little-endian words. Going through bit_cast rather
// than memcpy lets the compilers keep an argument in its register.
struct [[gnu::packed]] F48Words {
    uint32_t low;
    uint16_t high;
};
static_assert(sizeof(F48Words) == sizeof(Float48));

inline uint64_t f48_image(Float48 a) {
    F48Words w = std::bit_cast<F48Words>(a);
    return w.low | (uint64_t{w.high} << 32);
}

inline Float48 f48_from_image(uint64_t image) {
    return std::bit_cast<Float48>(
        F48Words{static_cast<uint32_t>(image), static_cast<uint16_t>(image >> 32)});
}

inline uint32_t f48_exponent_of(uint64_t image) { return static_cast<uint32_t>(image & 0xFF); }
inline uint64_t f48_sign_of(uint64_t image) { return image >> f48_sign_shift; }
inline uint64_t f48_significand_of(uint64_t image) {
    return ((image >> f48_fraction_shift) & f48_fraction_mask) | f48_hidden_bit;
}

// `exponent` must be 1..255, `significand` in [2^39, 2^40), `sign` 0 or 1.
inline uint64_t f48_pack(uint64_t sign, uint32_t exponent, uint64_t significand) {
    return (sign << f48_sign_shift) | ((significand & f48_fraction_mask) << f48_fraction_shift) |
           exponent;
}


// The failure path of every Float48 operation, kept out of the callers' code.
[[noreturn, gnu::cold, gnu::noinline]] void f48_raise(uint16_t number, Where where);

} // namespace numcon::detail
