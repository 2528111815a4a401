// SPDX-License-Identifier: MIT
#include "relaxation.hpp"

#include <numcon/float80.hpp>
#include <numcon/fault.hpp>

namespace gridrelax {

using namespace numcon;

Float80 grid[grid_size][grid_size];
Float48 x, y, h, avg, change, max_change;
uint16_t i, j, k;

namespace {

// The Float80 nearest to 0.15, 0.1 and 1e-5.
constexpr Float80 x_coefficient{0x999999999999999AULL, 0x3FFC};
constexpr Float80 y_coefficient{0xCCCCCCCCCCCCCCCDULL, 0x3FFB};
constexpr Float80 tolerance{0xA7C5AC471B478423ULL, 0x3FEE};
constexpr Float80 zero80{0, 0};
constexpr Float80 four{0x8000000000000000ULL, 0x4001};

// The Float48 nearest to 0.3, 0.1 and 1.3.
constexpr Float48 lower_edge{{0x7F, 0x9A, 0x99, 0x99, 0x99, 0x19}};
constexpr Float48 coordinate_step{{0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}};
constexpr Float48 upper_edge{{0x81, 0x66, 0x66, 0x66, 0x66, 0x26}};

Float80 widen(Float48 v) {
    return f48_to_f80(v);
}

} // namespace

Float48 boundary_value(Float48 p, Float48 q) {
    Float80 px = f80_mul(widen(p), x_coefficient);
    Float80 qy = f80_mul(widen(q), y_coefficient);
    return f80_to_f48(f80_add(px, qy));
}

void relax_start() {
    x = lower_edge;
    y = lower_edge;
    h = coordinate_step;
    // The running coordinate is built by repeated addition, so it drifts from
    // the edge constants; the corners keep the values of the second pass.
    for (i = 0; i <= 10; ++i) {
        grid[i][0] = widen(boundary_value(x, lower_edge));
        grid[i][10] = widen(boundary_value(x, upper_edge));
        x = next_coordinate(x);
    }
    for (j = 0; j <= 10; ++j) {
        grid[0][j] = widen(boundary_value(lower_edge, y));
        grid[10][j] = widen(boundary_value(upper_edge, y));
        y = next_coordinate(y);
    }
    for (i = 1; i <= 9; ++i) {
        for (j = 1; j <= 9; ++j)
            grid[i][j] = zero80;
    }
    k = 1;
}

namespace {

// A cell's new value and its change, both widened as the sweep keeps them.
struct CellStep {
    Float80 wide_avg;
    Float80 wide_change;
};

// The steps of one cell, each a checked operation that ends the program where
// it fails.
CellStep relax_cell_checked(int r, int c) {
    Float80 s = f80_add(grid[r + 1][c], grid[r - 1][c]);
    s = f80_add(s, grid[r][c + 1]);
    s = f80_add(s, grid[r][c - 1]);
    s = f80_div(s, four);
    const Float80 wide_avg = widen(f80_to_f48(s));
    const Float80 wide_change = widen(f80_to_f48(f80_abs(f80_sub(grid[r][c], wide_avg))));
    return {wide_avg, wide_change};
}

// The same steps as one unchecked run, true when none of them failed. A
// failed sum or quotient (by 4) leaves an infinity or a NaN that the later
// steps keep up to the first narrowing, which reports it as an overflow; a
// failed difference reaches the second narrowing the same way. So the faults
// of the two narrowings cover the whole cell, and when either is set the
// checked steps run again and end the program at the one that failed.
bool relax_cell_unchecked(int r, int c, CellStep& step) {
    const F80Unchecked s = f80_unchecked(grid[r + 1][c]) + f80_unchecked(grid[r - 1][c]) +
                           f80_unchecked(grid[r][c + 1]) + f80_unchecked(grid[r][c - 1]);
    const F80Narrowed wide_avg = f80_try_narrow(f80_from_unchecked(s / f80_unchecked(four)));
    const F80Unchecked difference = f80_unchecked(grid[r][c]) - f80_unchecked(wide_avg.value);
    const F80Narrowed wide_change = f80_try_narrow(f80_from_unchecked(f80_abs(difference)));
    step = {wide_avg.value, wide_change.value};
    return (wide_avg.fault == Fault::none) & (wide_change.fault == Fault::none);
}

} // namespace

// The sweep works on locals and leaves avg, change, max_change, i and j as the
// loops over them would. The scalars are kept widened: each is a narrowed
// result, so narrowing it again at the end gives back its Float48 exactly.
// Flattened, so that with link-time optimisation every operation of a cell is
// inlined here and the unchecked ones keep their values in registers.
[[gnu::flatten]] void relax_sweep() {
    const bool unchecked = f80_unchecked_ready(); // nothing in the sweep changes it
    CellStep step{};
    Float80 wide_largest = zero80; // max_change = 0, widened
    for (int r = 1; r <= 9; ++r) {
        for (int c = 1; c <= 9; ++c) {
            if (!unchecked || !relax_cell_unchecked(r, c, step)) [[unlikely]]
                step = relax_cell_checked(r, c);
            grid[r][c] = step.wide_avg;
            // Both are widened Float48 values, never a NaN: the unchecked
            // comparison is exact.
            if (f80_unchecked(step.wide_change) > f80_unchecked(wide_largest))
                wide_largest = step.wide_change;
        }
    }
    avg = f80_to_f48(step.wide_avg);
    change = f80_to_f48(step.wide_change);
    max_change = f80_to_f48(wide_largest);
    i = 10;
    j = 10;
}

bool relax_converged() {
    return f80_compare(widen(max_change), tolerance) <= 0;
}

} // namespace gridrelax
