// SPDX-License-Identifier: MIT
//
// What gridrelax --help and --version print (cli/program_entry.cpp).
#include "info_options.hpp"

// Constant data with no logic: a program name and one usage text joined from adjacent literals, so
// a comma between them would split it into extra initialisers; its 11 x 11 grid and four decimals
// repeat by hand grid_size and the con_write_f80 arguments, and must change with them.
const numcon_cli::ProgramInfo numcon_cli::program_info = {
    "gridrelax",
    "Usage: gridrelax [--help | --version]\n"
    "\n"
    "Relaxes the Laplace equation on an 11 x 11 grid by Gauss-Seidel sweeps,\n"
    "showing the sweep counter, then prints the 10 x 10 interior with four\n"
    "decimals and waits for Enter. It reads nothing else and ignores every other\n"
    "argument. On a terminal it uses the whole screen; otherwise it writes a\n"
    "plain transcript to standard output.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after a normal end, 1 when standard output cannot be written,\n"
    "the error number after a run-time error\n"
    "(200, 205, 207), 255 after Ctrl-C. See gridrelax(1).\n",
};
