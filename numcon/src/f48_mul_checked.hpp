// A Float48 product that reports overflow instead of raising run-time error
// 205: the number parser must turn an out-of-range value into an input error.
#pragma once

#include <numcon/real.hpp>

namespace numcon::detail {

// Exactly f48_mul(a, b), except that a result beyond the Float48 range sets
// `overflow` and returns the canonical zero.
Float48 f48_mul_checked(Float48 a, Float48 b, bool& overflow);

} // namespace numcon::detail
