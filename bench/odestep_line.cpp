// SPDX-License-Identifier: MIT
// The arithmetic and text side of odestep's run, without the console: for
// each of 32,768 points the Heun step, the reference curve, the four numbers
// of the report line in their text forms and the advance of the abscissa, as
// odestep does them for the interval 0 to 10 in 32,767 steps from y = 1,
// y' = 0. Run under callgrind, its instruction count divided by 32,768 is
// the arithmetic's share of one report line:
//
//     valgrind --tool=callgrind --callgrind-out-file=/dev/null build/bin/odestep_line
#include <cstdio>

#include <numcon/numcon.hpp>

#include "stepping.hpp"
#include "text/numtext_form.hpp"

using namespace numcon;
using namespace odestep;

int main() {
    StepState& s = step_state;
    s.a = f48_from_int(0);
    s.b = f48_from_int(10);
    s.n = 32767;
    s.y[0] = f48_from_int(1);
    s.z[0] = f48_from_int(0);
    s.h = f48_div(f48_sub(s.b, s.a), f48_from_int(s.n));
    unsigned long checksum = 0;
    char text[detail::f48_text_buffer_size];
    for (int i = 0; i <= s.n; ++i) {
        const StepResult next = heun_step(s.x, s.h, s.y[i], s.z[i]);
        if (i + 1 < point_count) {
            s.y[i + 1] = next.y_next;
            s.z[i + 1] = next.z_next;
        }
        s.t[i] = reference_curve(s.x);
        // The forms con_write_f48 asks for with widths 2 and 2 or 6 decimals.
        checksum += detail::f48_text_into(text, s.x, 2) + static_cast<unsigned char>(text[0]);
        checksum += detail::f48_text_into(text, s.y[i], 6) + static_cast<unsigned char>(text[1]);
        checksum += detail::f48_text_into(text, s.z[i], 6) + static_cast<unsigned char>(text[2]);
        checksum += detail::f48_text_into(text, s.t[i], 6) + static_cast<unsigned char>(text[3]);
        advance_abscissa();
    }
    std::printf("%lu\n", checksum);
    return 0;
}
