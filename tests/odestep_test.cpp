// SPDX-License-Identifier: MIT
// odestep end to end through a pipe: the dialogue, the report lines, the pauses
// and the run-time errors.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <numcon/text.hpp>
#include <numcon/float80.hpp>

#include "stepping.hpp"
#include "support/child.hpp"

namespace {

std::vector<std::string> report_lines(const std::string& transcript) {
    std::vector<std::string> lines;
    std::istringstream in(transcript);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("x[")) lines.push_back(line);
    }
    return lines;
}

const std::vector<std::string> sample_lines = {
    "x[0]=0.00, y=1.000000, z=0.000000, t=1.480000",
    "x[1]=0.25, y=1.031250, z=0.281250, t=2.635367",
    "x[2]=0.50, y=1.137695, z=0.571289, t=4.468730",
    "x[3]=0.75, y=1.312408, z=0.786896, t=7.264095",
    "x[4]=1.00, y=1.525922, z=0.839639, t=11.290000",
};

struct DialogueRun {
    const char* name;
    std::string input;
    int status;
    size_t line_count;
    std::map<size_t, std::string> lines; // index in the report -> expected line
    std::string error;                   // expected start of the error line, or ""
};

std::map<size_t, std::string> all(const std::vector<std::string>& v) {
    std::map<size_t, std::string> m;
    for (size_t i = 0; i < v.size(); ++i)
        m[i] = v[i];
    return m;
}

std::string pauses(int n) {
    return std::string(static_cast<size_t>(n), '\n');
}

} // namespace

TEST(OdestepProgram, SampleTranscript) {
    auto r = testing_support::run_program(ODESTEP_PATH, "0 1\n4\n1\n0\n" + pauses(5));
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    std::string expected = "Введите значение интервала:\n0 1\n"
                           "Введите число разбиений:\n4\n"
                           "y(x0)=1\ny'(x0)=0\n";
    for (const auto& line : sample_lines)
        expected += line + "\nEnter\n\n";
    EXPECT_EQ(r.out, expected);
}

TEST(OdestepProgram, Runs) {
    const std::vector<DialogueRun> runs = {
        {"interval 1 2", "1 2\n4\n1\n0\n" + pauses(5), 0, 5, all(sample_lines), ""},
        {"99 discarded", "0 1 99\n4\n1\n0\n" + pauses(5), 0, 5, all(sample_lines), ""},
        {"numbers on separate lines", "0\n1\n4\n1\n0\n" + pauses(5), 0, 5, all(sample_lines), ""},
        {"empty lines before a number", "\n\n0 1\n\n4\n1\n0\n" + pauses(5), 0, 5, all(sample_lines),
         ""},
        {"y(x0) typed as 1 2 3", "0 1\n4\n1 2 3\n0\n" + pauses(5), 0, 5, all(sample_lines), ""},
        {"interval 2 1",
         "2 1\n4\n1\n0\n" + pauses(5),
         0,
         5,
         {{0, "x[0]=0.00, y=1.000000, z=0.000000, t=1.480000"},
          {1, "x[1]=-0.25, y=1.031250, z=-0.218750, t=0.767617"},
          {4, "x[4]=-1.00, y=1.279767, z=-0.272483, t=-0.160759"}},
         ""},
        {"interval 5 5",
         "5 5\n3\n2.5\n-1\n" + pauses(4),
         0,
         4,
         {{0, "x[0]=0.00, y=2.500000, z=-1.000000, t=1.480000"},
          {3, "x[3]=0.00, y=2.500000, z=-1.000000, t=1.480000"}},
         ""},
        {"n = 1",
         "0 1\n1\n1\n0\n" + pauses(2),
         0,
         2,
         {{1, "x[1]=1.00, y=1.500000, z=1.500000, t=11.290000"}},
         ""},
        {"n = 10",
         "0 1\n10\n1\n0\n" + pauses(11),
         0,
         11,
         {{10, "x[10]=1.00, y=1.502055, z=0.800681, t=11.290000"}},
         ""},
        // h = (b - a)/n is 0.035 less a little: x[1] shows 0.03; b/n - a/n
        // or (b - a) (1/n) would round h up, and show 0.04 and z = 0.035613.
        {"step from the length of the interval",
         "0.01 0.36\n10\n1\n0\n" + pauses(11),
         0,
         11,
         {{1, "x[1]=0.03, y=1.000612, z=0.035612, t=1.610381"}},
         ""},
        {"n = 0", "0 1\n0\n1\n0\n", 200, 0, {}, "Runtime error 200 at "},
        {"n = 65536", "0 1\n65536\n1\n0\n", 200, 0, {}, "Runtime error 200 at "},
        {"n = -3", "0 1\n-3\n1\n0\n", 0, 0, {}, ""},
        {"n = 40000", "0 1\n40000\n1\n0\n", 0, 0, {}, ""},
        {"comma in the interval", "0,1\n4\n1\n0\n", 106, 0, {}, "Runtime error 106 at "},
        {"4.5 for n", "0 1\n4.5\n1\n0\n", 106, 0, {}, "Runtime error 106 at "},
        {"a letter for n", "0 1\nq\n1\n0\n", 106, 0, {}, "Runtime error 106 at "},
        {"a letter for y'(x0)", "0 1\n4\n1\nz\n", 106, 0, {}, "Runtime error 106 at "},
        {"curve overflow at 0 100",
         "0 100\n2\n1\n0\n\n",
         205,
         1,
         {{0, "x[0]=0.00, y=1.000000, z=0.000000, t=1.480000"}},
         "Runtime error 205 at "},
        {"curve overflow at 0 -100",
         "0 -100\n2\n1\n0\n\n",
         205,
         1,
         {{0, "x[0]=0.00, y=1.000000, z=0.000000, t=1.480000"}},
         "Runtime error 205 at "},
        {"step overflow", "-1e38 1e38\n1\n1\n0\n", 205, 0, {}, "Runtime error 205 at "},
        {"n = 30 reports every point",
         "0 3\n30\n1\n0\n" + pauses(31),
         0,
         31,
         {{0, "x[0]=0.00, y=1.000000, z=0.000000, t=1.480000"}},
         ""},
    };
    for (const DialogueRun& run : runs) {
        SCOPED_TRACE(run.name);
        auto r = testing_support::run_program(ODESTEP_PATH, run.input);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.exit_status, run.status);
        auto lines = report_lines(r.out);
        EXPECT_EQ(lines.size(), run.line_count);
        for (const auto& [i, line] : run.lines) {
            if (i < lines.size()) {
                EXPECT_EQ(lines[i], line);
            }
        }
        if (run.error.empty()) {
            EXPECT_EQ(r.out.find("Runtime error"), std::string::npos);
        } else {
            // The error line follows all console text and ends the transcript,
            // with the LF that ends every transcript line.
            size_t at = r.out.rfind(run.error);
            ASSERT_NE(at, std::string::npos) << r.out;
            EXPECT_TRUE(r.out.substr(at).ends_with(".\n")) << r.out.substr(at);
            EXPECT_EQ(r.out.size() - at, run.error.size() + 9 + 2);
        }
    }
}

TEST(OdestepProgram, PauseAfterTheLastLine) {
    // One pause short: the program waits once more after line 4 and the end of
    // the input ends that wait at once, with nothing echoed.
    auto r = testing_support::run_program(ODESTEP_PATH, "0 1\n4\n1\n0\n" + pauses(4));
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(report_lines(r.out), sample_lines);
    EXPECT_TRUE(r.out.ends_with(sample_lines[4] + "\nEnter\n")) << r.out;
}

// The longest run, n = 32767 over 0 10: every step but the one from the last
// point is stored and shown, the last line showing the step from point 32766
// into the last place of the arrays. The lines are those the stepping core
// gives for the same answers: step, curve value, line, advance, point after
// point.
TEST(OdestepProgram, LongestRunToItsLastPoint) {
    using namespace numcon;
    constexpr int n = 32767;
    const std::vector<int> pinned = {0, 16383, n};
    std::map<int, std::string> expected;
    odestep::StepState& s = odestep::step_state;
    s.x = Float48{};
    s.h = f48_div(f48_sub(f48_from_int(10), f48_from_int(0)), f48_from_int(n));
    Float48 y = f48_from_int(1), z = Float48{};
    for (int i = 0; i <= n; ++i) {
        const odestep::StepResult next = odestep::heun_step(s.x, s.h, y, z);
        const Float48 t = odestep::reference_curve(s.x);
        if (expected.size() < pinned.size() && i == pinned[expected.size()]) {
            expected[i] = "x[" + std::to_string(i) + "]=" + f48_to_text(s.x, 2) +
                          ", y=" + f48_to_text(y, 6) + ", z=" + f48_to_text(z, 6) +
                          ", t=" + f48_to_text(t, 6);
        }
        odestep::advance_abscissa();
        y = next.y_next;
        z = next.z_next;
    }
    s.x = Float48{};
    s.h = Float48{};

    auto r = testing_support::run_program(ODESTEP_PATH, "0 10\n32767\n1\n0\n" + pauses(n + 1));
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    const auto lines = report_lines(r.out);
    ASSERT_EQ(lines.size(), size_t{n + 1});
    for (const auto& [i, line] : expected)
        EXPECT_EQ(lines[static_cast<size_t>(i)], line) << i;
}
