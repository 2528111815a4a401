// SPDX-License-Identifier: MIT
// The checked layer: where a fault of the arithmetic goes to the fault
// handler (<numcon/fault.hpp>). The arithmetic returns its faults by value
// (F48Bits, F80Result); the public operations that fail instead of returning
// a fault are those results passed through here.
#pragma once

#include <cstdint>

#include <numcon/fault.hpp>

#include "float48/f48_bits.hpp"
#include "float80/f80_backend.hpp"

namespace numcon::detail {

// Hands `fault` (never Fault::none) and the statement `where` to the fault
// handler, which ends the program or throws. Out of line, so that a checked
// operation keeps only a compare and a jump for it.
[[noreturn, gnu::cold, gnu::noinline]] void fault_raise(Fault fault, Where where);

inline uint64_t f48_checked(F48Bits r, Where where) {
    if (r.fault != Fault::none) [[unlikely]]
        fault_raise(r.fault, where);
    return r.image;
}

// A Float80 result with an error flag: an invalid operation is reported before
// a division by zero, and that before an overflow.
[[noreturn, gnu::cold, gnu::noinline]] inline void f80_fail(uint8_t flags, Where where) {
    fault_raise((flags & f80_flag_invalid)   ? Fault::invalid
                : (flags & f80_flag_divzero) ? Fault::division_by_zero
                                             : Fault::overflow,
                where);
}

inline Float80 f80_checked(F80ErrorResult r, Where where) {
    constexpr uint8_t errors = f80_flag_invalid | f80_flag_divzero | f80_flag_overflow;
    if (r.flags & errors) [[unlikely]]
        f80_fail(r.flags, where);
    return f80_error_value(r);
}

// The fault-returning public form of a kernel's result (fault.hpp): the image
// and the fault in one word.
inline uint64_t f48_packed(F48Bits r) {
    return r.image | (static_cast<uint64_t>(r.fault) << f48_fault_shift);
}
inline F48Result f48_result(F48Bits r) {
    return {f48_from_image(r.image), r.fault};
}

} // namespace numcon::detail
