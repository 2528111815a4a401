// SPDX-License-Identifier: MIT
// The Float80 powers of ten of the Float80 text form.
#pragma once

#include <numcon/float80.hpp>

namespace numcon::detail {

// The Float80 nearest to 10^(8 * 2^k), k = 0..9: 10^8, 10^16, 10^32, ...,
// 10^4096 (64-bit significand, ties to even). 10^8 and 10^16 are exact.
extern const Float80 f80_pow10_binary[10];

} // namespace numcon::detail
