// SPDX-License-Identifier: MIT
// The grid of the Laplace problem on 0.3 <= x, y <= 1.3 and its Gauss-Seidel
// relaxation. Cells are Float80, scalars Float48: every scalar is widened when
// read and narrowed when stored, and all arithmetic is Float80.
#pragma once

#include <cstdint>

#include <numcon/float80.hpp>

namespace gridrelax {

inline constexpr int grid_size = 11;

// grid[i][j]: i counts in the x direction (x = 0.3 + 0.1 i), j in y.
extern numcon::Float80 grid[grid_size][grid_size];
extern numcon::Float48 x, y, h, avg, change, max_change;
extern uint16_t i, j, k;

numcon::Float48 boundary_value(numcon::Float48 p, numcon::Float48 q);
// c + h, added in Float80 and narrowed: the step of the running coordinate of
// the boundary passes.
inline numcon::Float48 next_coordinate(numcon::Float48 c) {
    return numcon::f80_to_f48(numcon::f80_add(numcon::f48_to_f80(c), numcon::f48_to_f80(h)));
}
// Boundary from 0.15 x + 0.1 y, interior 0, k = 1.
void relax_start();
// One sweep over the 81 interior cells, rows outer, columns inner, each new
// value used at once; leaves the sweep's largest change in max_change.
void relax_sweep();
// True once the last sweep's largest change is at most the tolerance 1e-5.
bool relax_converged();

} // namespace gridrelax
