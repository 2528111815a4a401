// SPDX-License-Identifier: MIT
// gridrelax: the relaxation followed sweep by sweep, and the whole run as a
// transcript. The expected table was computed once with MPFR following the same
// order of operations (64-bit Float80 steps, 40-bit narrowing with halves away
// from zero) and is kept in data/gridrelax_table.txt.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "relaxation.hpp"
#include "support/child.hpp"

using namespace numcon;

namespace {

// The decimal expansion of a Float48, 30 significant digits; a long double holds
// every Float48 value exactly on both targets, and the C library prints it exactly.
std::string decimal(Float48 v) {
    constexpr int digits = 30;
    if (v.bytes[0] == 0) return "0";
    uint64_t m = (uint64_t{1} << 39) | (uint64_t{v.bytes[5] & 0x7Fu} << 32) |
                 (uint64_t{v.bytes[4]} << 24) | (uint64_t{v.bytes[3]} << 16) |
                 (uint64_t{v.bytes[2]} << 8) | v.bytes[1];
    long double x = static_cast<long double>(m);
    for (int e = v.bytes[0] - 129 - 39; e < 0; ++e)
        x /= 2;
    for (int e = v.bytes[0] - 129 - 39; e > 0; --e)
        x *= 2;
    if (v.bytes[5] & 0x80) x = -x;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*Le", digits - 1, x);
    return buf;
}

std::string table_fixture() {
    std::ifstream in(TEST_DATA_DIR "/gridrelax_table.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(Relaxation, BoundaryAndCorners) {
    using namespace gridrelax;
    relax_start();
    // The corners of the upper edge come from the running coordinate, which has
    // drifted to 1.30000000000291038304 after ten additions (a truncating
    // narrowing would give 1.2999999999938154); one more addition ends each pass.
    EXPECT_TRUE(decimal(x).starts_with("1.40000000000327418092")) << decimal(x);
    EXPECT_TRUE(decimal(y).starts_with("1.40000000000327418092")) << decimal(y);
    EXPECT_TRUE(decimal(f80_to_f48(grid[0][0])).starts_with("7.500000000004547473"));
    EXPECT_TRUE(decimal(f80_to_f48(grid[10][0])).starts_with("2.2499999999990905052"));
    EXPECT_TRUE(decimal(f80_to_f48(grid[0][10])).starts_with("1.7500000000040927261"));
    EXPECT_TRUE(decimal(f80_to_f48(grid[10][10])).starts_with("3.2500000000027284841"));
    EXPECT_EQ(k, 1);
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
    // Standard input at end of file: the wait for Enter ends at once.
    auto r = testing_support::run_program(GRIDRELAX_PATH, "");
    std::string expected;
    for (int k = 1; k <= 83; ++k)
        expected += "k=" + std::to_string(k) + "\n";
    expected += "\n";
    expected += table_fixture();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, expected);
}

TEST(GridrelaxProgram, TypedLineEndsTheWait) {
    auto r = testing_support::run_program(GRIDRELAX_PATH, "anything at all\n");
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    // The typed line is echoed into the transcript, then discarded.
    EXPECT_NE(r.out.find(table_fixture() + "anything at all\n"), std::string::npos);
}
