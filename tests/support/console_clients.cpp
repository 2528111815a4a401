// SPDX-License-Identifier: MIT
#include "support/console_clients.hpp"

#include <cstdint>

#include <numcon/console.hpp>

namespace testing_support {

// Draws a counter at one fixed position, starting from 0 and calling io_check once per pass; the
// loop has no exit of its own.
void count_in_place() {
    using namespace numcon;
    con_init();
    con_clear_screen();
    for (int32_t i = 0;; ++i) {
        con_goto(1, 1);
        con_write_str("k=", 0);
        con_write_int(i, 0);
        con_write_end();
        io_check();
    }
}

} // namespace testing_support
