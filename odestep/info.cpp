// SPDX-License-Identifier: MIT
//
// What odestep --help and --version print (cli/program_entry.cpp).
#include "info_options.hpp"

// Holds the program's name and its help text as constant data. The adjacent literals join into one
// string, so each line carries its own \n and a comma between them would start another member. The
// text restates the equation of rhs and the pauses of program_main, and must change with them.
const numcon_cli::ProgramInfo numcon_cli::program_info = {
    "odestep",
    "Usage: odestep [--help | --version]\n"
    "\n"
    "Asks (in Russian) for an interval, a number of subdivisions and the initial\n"
    "values y(x0) and y'(x0), then integrates y'' = y' - 4y + 5 by Heun's method\n"
    "and prints one line per point with x, y, y' and the reference curve t(x),\n"
    "waiting for a line after each. It ignores every other argument. On a\n"
    "terminal it uses the whole screen; otherwise it reads its answers from\n"
    "standard input and writes a plain transcript to standard output.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after a normal end, 1 when standard output cannot be written,\n"
    "the error number after a run-time error\n"
    "(106 for a malformed number, 200, 205, 207), 255 after Ctrl-C.\n"
    "See odestep(1).\n",
};
