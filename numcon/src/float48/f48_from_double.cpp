// SPDX-License-Identifier: MIT
// A double narrowed by the Float48 narrowing rule: first its exact Float80
// value (built from the bits, so that it needs no x87 and gives the same on
// every machine), then f80_try_to_f48.
#include <bit>

#include <numcon/float80.hpp>

#include "checked/checked.hpp"

namespace numcon {

namespace {

constexpr int32_t double_bias = 1023;
using detail::f80_exponent_bias;
using detail::f80_integer_bit;

} // namespace

F48Result f48_try_from_double(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    const uint16_t sign = static_cast<uint16_t>((bits >> 63) << 15);
    const int32_t biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) return {Float48{}, Fault::invalid}; // infinities and NaNs
    Float80 wide{0, sign};
    if (biased != 0) {
        wide.significand = f80_integer_bit | (fraction << 11);
        wide.sign_exponent |= static_cast<uint16_t>(biased - double_bias + f80_exponent_bias);
    } else if (fraction != 0) {
        // Subnormal: fraction * 2^-1074, normalised so that bit 63 is the
        // integer bit; far below Float48's range, but its value all the same.
        const int lz = std::countl_zero(fraction);
        wide.significand = fraction << lz;
        wide.sign_exponent |= static_cast<uint16_t>(f80_exponent_bias - 1074 + 63 - lz);
    }
    return f80_try_to_f48(wide);
}

Float48 f48_from_double(double v, Where where) {
    const F48Result r = f48_try_from_double(v);
    if (r.fault != Fault::none) [[unlikely]]
        detail::fault_raise(r.fault, where);
    return r.value;
}

} // namespace numcon
