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

F48Result f48_try_add(Float48 a, Float48 b);
F48Result f48_try_sub(Float48 a, Float48 b);
F48Result f48_try_mul(Float48 a, Float48 b);
F48Result f48_try_div(Float48 a, Float48 b);
F48Result f48_try_sin(Float48 x);
F48Result f48_try_cos(Float48 x);
F48Result f48_try_exp(Float48 x);
// Narrowing: the top 40 significand bits, rounded on bit 23 half away from
// zero; below the Float48 range 0, above it (infinities and NaNs included)
// Fault::overflow.
F48Result f80_try_to_f48(Float80 v);

} // namespace numcon
