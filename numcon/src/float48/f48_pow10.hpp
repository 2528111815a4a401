// SPDX-License-Identifier: MIT
// Float48 powers of ten, shared by the text form and the number parser so that
// a printed value and its reading are scaled by the same roundings.
#pragma once

#include <cstdint>

#include <numcon/float80.hpp>

namespace numcon::detail {

// The Float48 nearest to 10^(4k), k = 0..9 (ties away from zero): exact up to
// 10^16, rounded from 10^20 on.
extern const Float48 f48_pow10_base[10];

// 10^n for 0 <= n <= 38: f48_pow10_base[n / 4] multiplied by 10 (n mod 4) times,
// each product rounded, so 10^n need not be the nearest Float48 value: the
// scaling of the text forms and of the parser is this one, in the type itself.
// The products are taken once, when the library is compiled.
extern const uint64_t f48_pow10_images[39];

inline uint64_t f48_pow10_image(int n) {
    return f48_pow10_images[n];
}
inline Float48 f48_pow10(int n) {
    return f48_from_image(f48_pow10_image(n));
}

} // namespace numcon::detail
