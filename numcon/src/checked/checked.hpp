// The checked layer: where a fault of the arithmetic becomes the run-time
// error of the same number. The arithmetic returns its faults by value
// (F48Bits, F80Result); the public operations that fail instead of returning
// a fault are those results passed through here. Only fault_to_error.cpp,
// behind this header, knows the console.
#pragma once

#include <cstdint>

#include <numcon/fault.hpp>
#include <numcon/where.hpp>

#include "float48/f48_bits.hpp"

namespace numcon::detail {

// Ends the program with run-time error `fault` (never Fault::none), naming
// the statement `where`. Out of line, so that a checked operation keeps only
// a compare and a jump for it.
[[noreturn, gnu::cold, gnu::noinline]] void fault_raise(Fault fault, Where where);

inline uint64_t f48_checked(F48Bits r, Where where) {
    if (r.fault != Fault::none) [[unlikely]]
        fault_raise(r.fault, where);
    return r.image;
}

// The fault-returning public form of a kernel's result.
inline F48Result f48_result(F48Bits r) {
    return {f48_from_image(r.image), r.fault};
}

} // namespace numcon::detail
