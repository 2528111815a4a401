// SPDX-License-Identifier: MIT
// gridrelax: the relaxation followed sweep by sweep, and the whole run as a
// transcript. The expected table was computed once with MPFR following the same
// order of operations (64-bit Float80 steps, 40-bit narrowing with halves away
// from zero) and is kept in data/gridrelax_table.txt. The boundary, the
// running coordinate and one sweep are also checked, exactly, against the
// same steps worked in MPFR at 64 bits and narrowed on the exact value.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <numcon/f80_config.hpp>

#include "relaxation.hpp"
#include "support/child.hpp"
#include "support/f48_images.hpp"
#include "support/f80_random.hpp"
#include "support/mpfr_reference.hpp"
#include "support/test_scale.hpp"

using namespace numcon;

namespace {

// The decimal expansion of a Float48, 30 significant digits, from its exact
// value.
std::string decimal(Float48 v) {
    if (v.bytes[0] == 0) return "0";
    testing_support::Mpfr x;
    testing_support::mpfr_of_f48(x, v);
    char buf[64];
    mpfr_snprintf(buf, sizeof buf, "%.29Re", x.v);
    return buf;
}

using testing_support::f48_hex;
using testing_support::f48_image;
using testing_support::f80_hex;

// The boundary, the coordinate and a sweep, one operation per step in the
// order of the method, on MPFR.
namespace reference {

using testing_support::f80_image;

const Float80 x_coefficient = f80_image("9A 99 99 99 99 99 99 99 FC 3F"); // 0.15
const Float80 y_coefficient = f80_image("CD CC CC CC CC CC CC CC FB 3F"); // 0.1
const Float80 four = f80_image("00 00 00 00 00 00 00 80 01 40");
const Float48 lower_edge = f48_image("7F 9A 99 99 99 19"); // 0.3
const Float48 step = f48_image("7D CD CC CC CC 4C");       // 0.1
const Float48 upper_edge = f48_image("81 66 66 66 66 26"); // 1.3

// The Float80 steps in MPFR at 64 bits, round to nearest even, as the x87
// works them under f80_setup.
using testing_support::Mpfr;

Float80 f80_op(int (*op)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t), Float80 a, Float80 b) {
    Mpfr x, y, r;
    testing_support::mpfr_of_f80(x, a);
    testing_support::mpfr_of_f80(y, b);
    op(r, x, y, MPFR_RNDN);
    return testing_support::f80_of_mpfr(r);
}
Float80 add(Float80 a, Float80 b) {
    return f80_op(mpfr_add, a, b);
}
Float80 sub(Float80 a, Float80 b) {
    return f80_op(mpfr_sub, a, b);
}
Float80 mul(Float80 a, Float80 b) {
    return f80_op(mpfr_mul, a, b);
}
Float80 div(Float80 a, Float80 b) {
    return f80_op(mpfr_div, a, b);
}
Float80 abs(Float80 a) {
    a.sign_exponent &= 0x7FFF;
    return a;
}
// The exact Float80 of a Float48, and the narrowing: the nearest Float48.
Float80 widen(Float48 v) {
    Mpfr x;
    testing_support::mpfr_of_f48(x, v);
    return testing_support::f80_of_mpfr(x);
}
Float48 narrow(Float80 v) {
    Mpfr x;
    testing_support::mpfr_of_f80(x, v);
    return testing_support::f48_narrowed(x);
}
bool greater(Float80 a, Float80 b) {
    Mpfr x, y;
    testing_support::mpfr_of_f80(x, a);
    testing_support::mpfr_of_f80(y, b);
    return mpfr_greater_p(x, y) != 0;
}

// narrow(0.15 p + 0.1 q), both products and the sum in Float80
Float48 boundary(Float48 p, Float48 q) {
    return narrow(add(mul(widen(p), x_coefficient), mul(widen(q), y_coefficient)));
}

// narrow(c + 0.1)
Float48 next_coordinate(Float48 c) {
    return narrow(add(widen(c), widen(step)));
}

// The lower edge after k additions of the step.
Float48 coordinate(int k) {
    Float48 c = lower_edge;
    for (int n = 0; n < k; ++n)
        c = next_coordinate(c);
    return c;
}

struct Sweep {
    Float48 avg, change, max_change;
};

// One Gauss-Seidel sweep in place: ((N + S) + E) + W, / 4, narrowed; the
// change from the unrounded old cell; the largest change, strictly greater.
Sweep sweep(Float80 (&g)[11][11]) {
    Sweep r{};
    for (int i = 1; i <= 9; ++i) {
        for (int j = 1; j <= 9; ++j) {
            const Float80 sum = add(add(add(g[i + 1][j], g[i - 1][j]), g[i][j + 1]), g[i][j - 1]);
            r.avg = narrow(div(sum, four));
            r.change = narrow(abs(sub(g[i][j], widen(r.avg))));
            g[i][j] = widen(r.avg);
            if (greater(widen(r.change), widen(r.max_change))) r.max_change = r.change;
        }
    }
    return r;
}

} // namespace reference

std::string table_fixture() {
    std::ifstream in(TEST_DATA_DIR "/gridrelax_table.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(Relaxation, BoundaryAndCorners) {
    using namespace gridrelax;
    // Over a grid left from an earlier run: every interior cell starts at 0.
    for (auto& row : grid) {
        for (Float80& cell : row)
            cell = f48_to_f80(f48_image("81 00 00 00 00 00"));
    }
    relax_start();
    for (int r = 1; r < grid_size - 1; ++r) {
        for (int c = 1; c < grid_size - 1; ++c)
            EXPECT_EQ(f80_hex(grid[r][c]), f80_hex(Float80{})) << r << ", " << c;
    }
    // The corners of the upper edge come from the running coordinate, which has
    // drifted to 1.30000000000291038304 after ten additions (a truncating
    // narrowing would give 1.2999999999938154); one more addition ends each pass.
    EXPECT_TRUE(decimal(x).starts_with("1.40000000000327418092")) << decimal(x);
    EXPECT_TRUE(decimal(y).starts_with("1.40000000000327418092")) << decimal(y);
    EXPECT_TRUE(decimal(f80_to_f48(grid[0][0])).starts_with("7.500000000004547473"))
        << decimal(f80_to_f48(grid[0][0]));
    EXPECT_TRUE(decimal(f80_to_f48(grid[10][0])).starts_with("2.2499999999990905052"))
        << decimal(f80_to_f48(grid[10][0]));
    EXPECT_TRUE(decimal(f80_to_f48(grid[0][10])).starts_with("1.7500000000040927261"))
        << decimal(f80_to_f48(grid[0][10]));
    EXPECT_TRUE(decimal(f80_to_f48(grid[10][10])).starts_with("3.2500000000027284841"))
        << decimal(f80_to_f48(grid[10][10]));
    EXPECT_EQ(k, 1);
}

TEST(Relaxation, BoundaryValues) {
    struct Case {
        const char *p, *q, *value;
    };
    const Case cases[] = {
        // the corner (0.3, 0.3); Float48 arithmetic would give 7D 9B ...
        {"7F 9A 99 99 99 19", "7F 9A 99 99 99 19", "7D 9A 99 99 99 19"},
        // both edges the stored 1.3
        {"81 66 66 66 66 26", "81 66 66 66 66 26", "7F 66 66 66 66 26"},
        // (0.5, 0.3), the running x after two additions; each product narrowed
        // before the sum would give 7D A3 ...
        {"80 00 00 00 00 00", "7F 9A 99 99 99 19", "7D A4 70 3D 0A 57"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f48_hex(reference::boundary(f48_image(c.p), f48_image(c.q))), c.value) << c.p;
        EXPECT_EQ(f48_hex(gridrelax::boundary_value(f48_image(c.p), f48_image(c.q))), c.value)
            << c.p << " / " << c.q;
    }
    std::mt19937_64 rng(20240613);
    const long count = testing_support::scaled(20000, 500);
    for (long n = 0; n < count; ++n) {
        // Random coordinates in [0.25, 2), the sizes of the grid's.
        Float48 pq[2];
        for (Float48& v : pq) {
            const uint64_t bits = rng();
            v.bytes[0] = static_cast<uint8_t>(127 + bits % 3);
            for (int b = 1; b <= 5; ++b)
                v.bytes[b] = static_cast<uint8_t>(bits >> (8 * b));
            v.bytes[5] &= 0x7Fu;
        }
        ASSERT_EQ(f48_hex(gridrelax::boundary_value(pq[0], pq[1])),
                  f48_hex(reference::boundary(pq[0], pq[1])))
            << f48_hex(pq[0]) << " / " << f48_hex(pq[1]);
    }
}

// The coordinate of the boundary passes runs by repeated addition and drifts
// from the edge constants; a narrowing that truncated would give
// 1.2999999999938154 after ten additions.
TEST(Relaxation, RunningCoordinate) {
    using namespace gridrelax;
    relax_start();
    const struct {
        int additions;
        const char* image;
    } cases[] = {
        {2, "80 00 00 00 00 00"},  // exactly 0.5
        {3, "80 9A 99 99 99 19"},  // 0.60000000000036379788
        {10, "81 68 66 66 66 26"}, // 1.30000000000291038304
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f48_hex(reference::coordinate(c.additions)), c.image) << c.additions;
        Float48 v = reference::lower_edge;
        for (int n = 0; n < c.additions; ++n)
            v = next_coordinate(v);
        EXPECT_EQ(f48_hex(v), c.image) << c.additions;
    }
    // Coordinates of every size: the sum is rounded once, to nearest.
    std::mt19937_64 rng(20240614);
    for (long n = 0; n < testing_support::scaled(20000, 500); ++n) {
        const uint64_t bits = rng();
        Float48 c{};
        c.bytes[0] = static_cast<uint8_t>(100 + bits % 60);
        for (int b = 1; b <= 5; ++b)
            c.bytes[b] = static_cast<uint8_t>(bits >> (8 * b));
        ASSERT_EQ(f48_hex(next_coordinate(c)), f48_hex(reference::next_coordinate(c)))
            << f48_hex(c);
    }

    // Every boundary cell from the coordinates above; the second pass writes
    // the corners last.
    for (int n = 0; n <= 10; ++n) {
        const Float48 c = reference::coordinate(n);
        const Float80 first[2] = {reference::widen(reference::boundary(c, reference::lower_edge)),
                                  reference::widen(reference::boundary(c, reference::upper_edge))};
        const Float80 second[2] = {reference::widen(reference::boundary(reference::lower_edge, c)),
                                   reference::widen(reference::boundary(reference::upper_edge, c))};
        if (n >= 1 && n <= 9) {
            EXPECT_EQ(f80_hex(grid[n][0]), f80_hex(first[0])) << n;
            EXPECT_EQ(f80_hex(grid[n][10]), f80_hex(first[1])) << n;
        }
        EXPECT_EQ(f80_hex(grid[0][n]), f80_hex(second[0])) << n;
        EXPECT_EQ(f80_hex(grid[10][n]), f80_hex(second[1])) << n;
    }
    EXPECT_EQ(f48_hex(x), f48_hex(reference::coordinate(11)));
    EXPECT_EQ(f48_hex(y), f48_hex(reference::coordinate(11)));
}

// A grid on which the order of the four additions shows: north and east are
// opposites of about 2^30 and south and west near 1, so that the first sum
// rounds at the scale of 2^30 and the second cancels it; any other grouping
// rounds elsewhere. The cells are written on the anti-diagonals i + j with
// alternating signs; row 0 and column 0, the first south and west
// neighbours, and so every new value, are near 1.
TEST(Relaxation, SweepOrderOfTheAdditions) {
    using namespace gridrelax;
    std::mt19937_64 rng(20240615);
    const auto random_f80 = [&](uint16_t exponent) {
        return Float80{rng() | (uint64_t{1} << 63),
                       static_cast<uint16_t>(exponent | (rng() & 1 ? 0x8000u : 0u))};
    };
    // The sweep runs its cells in registers only under the control word of
    // f80_setup; under another one (here 53-bit precision, which would round
    // these sums elsewhere) it must take the checked operations.
    std::vector<uint16_t> control_words{0};
#if NUMCON_FLOAT80_X87
    control_words.push_back(0x027F);
#endif
    for (int round = 0; round < 20; ++round) {
        Float80 diagonal[2 * grid_size];
        for (Float80& d : diagonal)
            d = random_f80(16383 + 30);
        Float80 start[grid_size][grid_size];
        for (int r = 0; r < grid_size; ++r) {
            for (int c = 0; c < grid_size; ++c) {
                Float80 v = diagonal[r + c];
                if (r % 2 == 1) v.sign_exponent ^= 0x8000u;
                if (r == 0 || c == 0) v = random_f80(16383);
                start[r][c] = v;
            }
        }
        Float80 expected[grid_size][grid_size];
        std::memcpy(expected, start, sizeof expected);
        const reference::Sweep e = reference::sweep(expected);
        for (const uint16_t control_word : control_words) {
            std::memcpy(grid, start, sizeof grid);
            i = j = 0;
#if NUMCON_FLOAT80_X87
            if (control_word != 0) asm volatile("fldcw %0" : : "m"(control_word));
#endif
            relax_sweep();
            f80_setup();
            SCOPED_TRACE(testing::Message()
                         << "round " << round << ", control word " << std::hex << control_word);
            for (int r = 0; r < grid_size; ++r) {
                for (int c = 0; c < grid_size; ++c)
                    ASSERT_EQ(f80_hex(grid[r][c]), f80_hex(expected[r][c])) << r << ", " << c;
            }
            EXPECT_EQ(f48_hex(avg), f48_hex(e.avg));
            EXPECT_EQ(f48_hex(change), f48_hex(e.change));
            EXPECT_EQ(f48_hex(max_change), f48_hex(e.max_change));
            // The loop counters as the loops leave them.
            EXPECT_EQ(i, 10);
            EXPECT_EQ(j, 10);
        }
    }
}

// The line of the first statement of gridrelax/relaxation.cpp that holds
// `text`, as a run-time error shows it (four hexadecimal digits).
std::string relaxation_line_of(const std::string& text) {
    std::ifstream in(TEST_DATA_DIR "/../../gridrelax/relaxation.cpp");
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.find(text) != std::string::npos) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(n & 0xFFFF));
            return hex;
        }
    }
    return "not found: " + text;
}

// A sweep that fails ends the program at the statement that failed, whether
// the cell ran in registers first or not. The grid is not one the program
// makes (it holds Float48 values only); these cells are put there for the
// failure.
TEST(Relaxation, FailingSweepEndsAtTheStatementThatFailed) {
    using namespace gridrelax;
    constexpr Float80 largest{~0ULL, 0x7FFE};
    constexpr Float80 quiet_nan{0xC000000000000000ULL, 0x7FFF};
    constexpr Float80 two_to_200{uint64_t{1} << 63, 16383 + 200};
    const struct {
        const char* name;
        int r, c, r2, c2; // the cells changed (once, or twice), the others are 1
        Float80 value;
        int status;
        const char* statement;
    } cases[] = {
        {"the first sum overflows", 2, 1, 0, 1, largest, 205, "Float80 s = f80_add(grid[r + 1][c]"},
        {"a NaN enters the second sum", 1, 2, 1, 2, quiet_nan, 207,
         "s = f80_add(s, grid[r][c + 1]);"},
        {"the average is past Float48", 2, 1, 0, 1, two_to_200, 205, "widen(f80_to_f48(s))"},
        {"the change is past Float48", 1, 1, 1, 1, two_to_200, 205,
         "f80_to_f48(f80_abs(f80_sub(grid[r][c]"},
    };
    for (const auto& c : cases) {
        auto r = testing_support::run_in_child([&c] {
            f80_setup();
            for (auto& row : grid) {
                for (Float80& cell : row)
                    cell = f48_to_f80(f48_from_int(1));
            }
            grid[c.r][c.c] = c.value;
            grid[c.r2][c.c2] = c.value;
            relax_sweep();
            std::_Exit(0);
        });
        ASSERT_TRUE(r.exited) << c.name;
        EXPECT_EQ(r.exit_status, c.status) << c.name;
        const std::string want = "Runtime error " + std::to_string(c.status) + " at ";
        const size_t at = r.out.find(want);
        ASSERT_NE(at, std::string::npos) << c.name << ": " << r.out;
        EXPECT_EQ(r.out.substr(at + want.size() + 5, 4), relaxation_line_of(c.statement))
            << c.name << ": " << r.out;
    }
}

TEST(Relaxation, StopsAfterSweep83) {
    using namespace gridrelax;
    relax_start();
    std::string changes[84];
    int sweeps = 0;
    do {
        relax_sweep();
        changes[++sweeps] = decimal(max_change);
        ASSERT_LT(sweeps, 84);
    } while (!relax_converged());
    EXPECT_EQ(sweeps, 83);
    EXPECT_TRUE(changes[1].starts_with("2.0557021646823159244")) << changes[1];
    EXPECT_TRUE(changes[2].starts_with("7.860632476638329535")) << changes[2];
    EXPECT_TRUE(changes[82].starts_with("1.0160040346818")) << changes[82];
    EXPECT_TRUE(changes[83].starts_with("9.189842785417")) << changes[83];
}

TEST(GridrelaxProgram, StreamTranscript) {
    std::string expected;
    for (int k = 1; k <= 83; ++k)
        expected += "k=" + std::to_string(k) + "\n";
    expected += "\n";
    expected += table_fixture();
    // Standard input at end of file: the wait for Enter ends at once. The name
    // the program is started under is no argument, whatever it says.
    for (const char* name : {GRIDRELAX_PATH, "--version", "--help"}) {
        auto r = testing_support::run_in_child([name] {
            execl(GRIDRELAX_PATH, name, static_cast<char*>(nullptr));
            _exit(127);
        });
        ASSERT_TRUE(r.exited) << name;
        EXPECT_EQ(r.exit_status, 0) << name;
        EXPECT_EQ(r.out, expected) << name;
    }
}

TEST(GridrelaxProgram, TypedLineEndsTheWait) {
    auto r = testing_support::run_program(GRIDRELAX_PATH, "anything at all\n");
    ASSERT_TRUE(r.exited) << "signal " << r.term_signal << ", output " << r.out;
    EXPECT_EQ(r.exit_status, 0) << r.out;
    // The typed line is echoed into the transcript, then discarded.
    EXPECT_NE(r.out.find(table_fixture() + "anything at all\n"), std::string::npos);
}
