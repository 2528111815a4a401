// SPDX-License-Identifier: MIT
// The state of one odestep run and the numerical work behind each report line:
// the right-hand side of y'' = y' - 4y + 5, one Heun step, the reference curve
// t(x) = e^(2x) (cos x + sin x) + 3x/5 + 0.48 and the advance of the abscissa.
// Every step is one Float48 operation, in a fixed order.
//
// The definitions are flattened, so that each operation's inline form reaches
// the library's entry point with the images in registers. (They keep their
// lines in stepping.cpp: a run-time error names the line of the failing
// operation.)
#pragma once

#include <cstdint>

#include <numcon/float48.hpp>

namespace odestep {

// Points 0..n for every n a signed 16-bit count can hold (up to 32767).
inline constexpr int point_count = 32768;

struct StepState {
    numcon::Float48 a; // left end of the interval, as typed
    numcon::Float48 b; // right end of the interval, as typed
    numcon::Float48 h; // (b - a) / n
    int16_t n;         // number of subdivisions: the points are 0..n
    numcon::Float48 x; // running abscissa, 0 at start
    numcon::Float48 y[point_count];
    numcon::Float48 z[point_count];
    numcon::Float48 t[point_count];
};

extern StepState step_state;

struct StepResult {
    numcon::Float48 y_next;
    numcon::Float48 z_next;
};

numcon::Float48 rhs(numcon::Float48 x, numcon::Float48 y, numcon::Float48 z);
StepResult heun_step(numcon::Float48 x, numcon::Float48 h, numcon::Float48 y_i,
                     numcon::Float48 z_i);
numcon::Float48 reference_curve(numcon::Float48 x);
// x <- x + h on step_state.
void advance_abscissa();

} // namespace odestep
