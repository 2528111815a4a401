// SPDX-License-Identifier: MIT
#include "relaxation.hpp"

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
constexpr Float48 zero48{};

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

// The sweep works on locals and leaves avg, change, max_change, i and j as the
// loops over them would: the scalars round through their Float48 values all
// the same. Flattened, so that with link-time optimisation every operation of
// a cell is inlined here.
[[gnu::flatten]] void relax_sweep() {
    Float48 last_avg = avg, last_change = change, largest = zero48;
    Float80 wide_largest = widen(largest); // widened once for each new largest change
    for (int r = 1; r <= 9; ++r) {
        for (int c = 1; c <= 9; ++c) {
            Float80 s = f80_add(grid[r + 1][c], grid[r - 1][c]);
            s = f80_add(s, grid[r][c + 1]);
            s = f80_add(s, grid[r][c - 1]);
            s = f80_div(s, four);
            last_avg = f80_to_f48(s);
            const Float80 wide_avg = widen(last_avg);
            last_change = f80_to_f48(f80_abs(f80_sub(grid[r][c], wide_avg)));
            grid[r][c] = wide_avg;
            const Float80 wide_change = widen(last_change);
            if (f80_compare(wide_change, wide_largest) > 0) {
                largest = last_change;
                wide_largest = wide_change;
            }
        }
    }
    avg = last_avg;
    change = last_change;
    max_change = largest;
    i = 10;
    j = 10;
}

bool relax_converged() {
    return f80_compare(widen(max_change), tolerance) <= 0;
}

} // namespace gridrelax
