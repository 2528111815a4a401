// SPDX-License-Identifier: MIT
// odestep: asks for an interval, a number of subdivisions and the initial
// values, then integrates y'' = y' - 4y + 5 by Heun's method and reports each
// point, pausing after every line.
#include <numcon/numcon.hpp>

#include "stepping.hpp"

using namespace numcon;
using namespace odestep;

namespace {

// The Russian prompts, "Enter the interval:" and "Enter the number of
// subdivisions:". con_write_utf8 writes them in code page 866, the console's
// character set, which a UTF-8 terminal shows as Cyrillic again.
constexpr std::string_view interval_prompt = "Введите значение интервала:";
constexpr std::string_view subdivisions_prompt = "Введите число разбиений:";

void write_report_line(int i) {
    StepState& s = step_state;
    con_write_str("x[", 0);
    con_write_int(i, 0);
    con_write_str("]=", 0);
    con_write_f48(s.x, 2, 2);
    con_write_str(", y=", 0);
    con_write_f48(s.y[i], 2, 6);
    con_write_str(", z=", 0);
    con_write_f48(s.z[i], 2, 6);
    con_write_str(", t=", 0);
    con_write_f48(s.t[i], 2, 6);
    con_writeln();
    io_check();
}

} // namespace

int program_main() {
    StepState& s = step_state;
    con_init();
    con_clear_screen();

    con_write_utf8(interval_prompt, 0);
    con_writeln();
    io_check();
    s.a = con_read_f48();
    s.b = con_read_f48();
    con_readln();
    io_check();

    con_write_utf8(subdivisions_prompt, 0);
    con_writeln();
    io_check();
    // No range test: the low 16 bits count, so 65536 is 0 and 40000 is -25536.
    s.n = static_cast<int16_t>(static_cast<uint16_t>(con_read_int()));
    con_readln();
    io_check();

    con_write_str("y(x0)=", 0);
    con_write_end();
    io_check();
    s.y[0] = con_read_f48();
    con_readln();
    io_check();

    con_write_str("y'(x0)=", 0);
    con_write_end();
    io_check();
    s.z[0] = con_read_f48();
    con_readln();
    io_check();

    // Only the length of the interval enters: the abscissa starts at 0.
    Float48 m = f48_from_int(s.n);
    Float48 d = f48_sub(s.b, s.a);
    s.h = f48_div(d, m);

    for (int i = 0; i <= s.n; ++i) {
        StepResult next = heun_step(s.x, s.h, s.y[i], s.z[i]);
        if (i + 1 < point_count) {
            s.y[i + 1] = next.y_next;
            s.z[i + 1] = next.z_next;
        }
        s.t[i] = reference_curve(s.x);
        write_report_line(i);
        advance_abscissa();

        con_write_str("Enter", 0);
        con_writeln();
        io_check();
        con_readln();
        io_check();
    }
    prog_halt(0);
}
