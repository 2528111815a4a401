// SPDX-License-Identifier: MIT
//
// Reads a count and that many numbers through the console and prints their
// sum: the console's statements as a program of its own uses them. Each
// statement ends with io_check, which turns an input error into the run-time
// error 106; only where the program wants to ask again does it look at
// io_result itself.
#include <numcon/numcon.hpp>

using namespace numcon;

int main() {
    con_init();

    con_write_str("How many numbers? ", 0);
    con_write_end();
    io_check();
    int32_t count = con_read_int();
    con_readln();
    io_check(); // a malformed count ends the program: Runtime error 106

    Float48 sum = f48_from_int(0);
    for (int32_t i = 1; i <= count; ++i) {
        con_write_str("Number ", 0);
        con_write_int(i, 0);
        con_write_str(": ", 0);
        con_write_end();
        io_check();
        Float48 x = con_read_f48();
        con_readln();
        if (io_result != 0) {
            // A malformed number: the rest of that statement did nothing.
            // Clear the error, drop what is left of the line, ask again.
            io_result = 0;
            con_readln();
            con_write_str("not a number, again", 0);
            con_writeln();
            io_check();
            --i;
            continue;
        }
        sum = f48_add(sum, x);
    }

    con_write_str("Sum: ", 0);
    con_write_f48(sum, 0, 4);
    con_writeln();
    io_check();
    prog_halt(0);
}
