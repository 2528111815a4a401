// SPDX-License-Identifier: MIT
// gridrelax as one would write it on hardware long double alone: the same
// grid, boundary, sweep order and stop test, the sums and the average in long
// double, printf for the output (the stream-mode transcript of gridrelax: the
// sweep counter lines, an empty line, the table). It is the yardstick for the
// cost of the whole run: instruction counts of the two under callgrind.
//
// Its scalars stay long double instead of being narrowed to a 6-byte real
// after each step, so its last digits and sweep count may differ slightly.
#include <cmath>
#include <cstdio>

namespace {

long double grid[11][11];

long double boundary_value(long double p, long double q) {
    return 0.15L * p + 0.1L * q;
}

} // namespace

int main() {
    const long double lower_edge = 0.3L, upper_edge = 1.3L, step = 0.1L;
    long double x = lower_edge, y = lower_edge;
    for (int i = 0; i <= 10; ++i) {
        grid[i][0] = boundary_value(x, lower_edge);
        grid[i][10] = boundary_value(x, upper_edge);
        x += step;
    }
    for (int j = 0; j <= 10; ++j) {
        grid[0][j] = boundary_value(lower_edge, y);
        grid[10][j] = boundary_value(upper_edge, y);
        y += step;
    }

    long double max_change;
    int k = 1;
    do {
        max_change = 0;
        for (int i = 1; i <= 9; ++i) {
            for (int j = 1; j <= 9; ++j) {
                long double avg =
                    (grid[i + 1][j] + grid[i - 1][j] + grid[i][j + 1] + grid[i][j - 1]) / 4;
                long double change = std::fabs(grid[i][j] - avg);
                grid[i][j] = avg;
                if (change > max_change) max_change = change;
            }
        }
        std::printf("k=%d\n", k);
        ++k;
    } while (max_change > 1e-5L);

    std::printf("\n");
    for (int i = 1; i <= 10; ++i) {
        for (int j = 1; j <= 10; ++j)
            std::printf("%3.4Lf ", grid[i][j]);
        std::printf("\n");
    }
    return 0;
}
