// SPDX-License-Identifier: MIT
// gridrelax: relaxes the Laplace equation on an 11 x 11 grid, showing the sweep
// counter, then prints rows and columns 1 to 10 and waits for Enter.
#include <numcon/numcon.hpp>

#include "relaxation.hpp"

using namespace numcon;
using namespace gridrelax;

int program_main() {
    f80_setup();
    con_init();
    con_clear_screen();

    relax_start();
    for (;;) {
        relax_sweep();
        con_goto(1, 1);
        con_write_str("k=", 0);
        con_write_int(k, 0);
        con_writeln();
        io_check();
        ++k;
        if (relax_converged()) break;
    }

    con_writeln();
    io_check();
    for (i = 1; i <= 10; ++i) {
        for (j = 1; j <= 10; ++j) {
            con_write_f80(grid[i][j], 3, 4);
            con_write_char(' ', 0);
            con_write_end();
            io_check();
        }
        con_writeln();
        io_check();
    }
    con_readln();
    io_check();
    prog_halt(0);
}
