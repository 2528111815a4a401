// SPDX-License-Identifier: MIT
// Results with their fault: the arithmetic's way of saying that an operation
// failed without ending the program. The failing forms (f48_add and the rest)
// turn a fault into the run-time error of the same number.
#pragma once

#include <cstdint>

#include <numcon/real.hpp>

namespace numcon {

// The numbers are the run-time error numbers of the same faults.
enum class Fault : uint16_t {
    none = 0,
    division_by_zero = 200,
    overflow = 205,
    invalid = 207,
};

// `value` is the canonical zero whenever `fault` is not Fault::none.
struct F48Result {
    Float48 value;
    Fault fault;
};

namespace detail {

// The operations themselves, in the library, on images: the result's image in
// the low 48 bits and its fault above them, so that both come back in one
// register.
uint64_t f48_try_image_add(uint64_t a, uint64_t b);
uint64_t f48_try_image_sub(uint64_t a, uint64_t b);
uint64_t f48_try_image_mul(uint64_t a, uint64_t b);
uint64_t f48_try_image_div(uint64_t a, uint64_t b);
uint64_t f48_try_image_sin(uint64_t x);
uint64_t f48_try_image_cos(uint64_t x);
uint64_t f48_try_image_exp(uint64_t x);
uint64_t f48_try_image_from_f80(Float80 v);

inline F48Result f48_result_of(uint64_t packed) {
    return {f48_from_image(packed & 0xFFFFFFFFFFFF), static_cast<Fault>(packed >> 48)};
}

} // namespace detail

// Inline only to pass the values as 64-bit words, as the failing forms do.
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
inline F48Result f48_try_sin(Float48 x) {
    return detail::f48_result_of(detail::f48_try_image_sin(detail::f48_image(x)));
}
inline F48Result f48_try_cos(Float48 x) {
    return detail::f48_result_of(detail::f48_try_image_cos(detail::f48_image(x)));
}
inline F48Result f48_try_exp(Float48 x) {
    return detail::f48_result_of(detail::f48_try_image_exp(detail::f48_image(x)));
}
// Narrowing: the top 40 significand bits, rounded on bit 23 half away from
// zero; below the Float48 range 0, above it (infinities and NaNs included)
// Fault::overflow.
inline F48Result f80_try_to_f48(Float80 v) {
    return detail::f48_result_of(detail::f48_try_image_from_f80(v));
}

// Narrowing and widening back in one step, for a Float80 variable that holds
// Float48 values: f48_to_f80 of f80_try_to_f48(v).value, with its fault,
// without forming the six bytes in between.
struct F80Narrowed {
    Float80 value; // +0 whenever `fault` is not Fault::none
    Fault fault;
};
F80Narrowed f80_try_narrow(Float80 v);

} // namespace numcon
