// SPDX-License-Identifier: MIT
// The one place where the arithmetic meets the console: a fault becomes the
// run-time error of its number. Alone in its file, so that a test harness may
// link its own in its place.
#include <numcon/console.hpp>

#include "checked/checked.hpp"

namespace numcon::detail {

void fault_raise(Fault fault, Where where) {
    run_error(static_cast<uint16_t>(fault), where);
}

} // namespace numcon::detail
