// SPDX-License-Identifier: MIT
// The two programs on a real 80 x 25 terminal, their screen read back as the
// user sees it.
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <numcon/console.hpp>
#include <numcon/text.hpp>

#include "relaxation.hpp"
#include "support/pty_screen.hpp"

namespace {

using testing_support::PtyScreen;
using namespace std::chrono_literals;

std::string table_row(int i) {
    // Rows of the fixture; the terminal drops the trailing blank of each.
    static const char* const rows[] = {
        "0.1000 0.1100 0.1200 0.1300 0.1400 0.1500 0.1600 0.1700 0.1800 0.1900",
        "0.1150 0.1250 0.1349 0.1449 0.1549 0.1649 0.1750 0.1850 0.1950 0.2050",
        "0.1300 0.1399 0.1499 0.1599 0.1699 0.1799 0.1899 0.2000 0.2100 0.2200",
        "0.1450 0.1549 0.1649 0.1749 0.1849 0.1949 0.2049 0.2150 0.2250 0.2350",
        "0.1600 0.1699 0.1799 0.1899 0.1999 0.2099 0.2199 0.2300 0.2400 0.2500",
        "0.1750 0.1849 0.1949 0.2049 0.2149 0.2249 0.2349 0.2450 0.2550 0.2650",
        "0.1900 0.2000 0.2099 0.2199 0.2299 0.2399 0.2500 0.2600 0.2700 0.2800",
        "0.2050 0.2150 0.2250 0.2350 0.2450 0.2550 0.2650 0.2750 0.2850 0.2950",
        "0.2200 0.2300 0.2400 0.2500 0.2600 0.2700 0.2800 0.2900 0.3000 0.3100",
        "0.2350 0.2450 0.2550 0.2650 0.2750 0.2850 0.2950 0.3050 0.3150 0.3250",
    };
    return rows[i];
}

void expect_restored(const PtyScreen& screen) {
    EXPECT_TRUE(PtyScreen::same_settings(screen.settings_before(), screen.settings_now()));
}

void start_console() {
    numcon::f80_setup();
    numcon::con_init();
    numcon::con_clear_screen();
}

// The relaxation with its progress lines, as gridrelax runs it.
void relax_with_progress_lines() {
    using namespace gridrelax;
    relax_start();
    for (;;) {
        relax_sweep();
        numcon::con_goto(1, 1);
        numcon::con_write_str("k=", 0);
        numcon::con_write_int(k, 0);
        numcon::con_writeln();
        numcon::io_check();
        ++k;
        if (relax_converged()) break;
    }
}

// The number of write(2) calls (every write-family system call, syscw) the
// child made in its whole life, read once it has ended and before it is
// reaped: the count is final, and no write can still be on its way.
uint64_t writes_of_ended_child(const PtyScreen& screen) {
    const auto ended = [&] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(screen.pid()), &info, WEXITED | WNOHANG | WNOWAIT) ==
                   0 &&
               info.si_pid == screen.pid();
    };
    if (!screen.wait_until(ended)) return 0;
    std::ifstream io("/proc/" + std::to_string(screen.pid()) + "/io");
    for (std::string line; std::getline(io, line);) {
        if (line.starts_with("syscw: ")) return std::stoull(line.substr(7));
    }
    return 0;
}

} // namespace

TEST(GridrelaxOnTerminal, ShowsTheTableAndWaitsForEnter) {
    for (const char* answer : {"\r", "some text\r"}) {
        SCOPED_TRACE(answer);
        PtyScreen screen(80, 25);
        screen.start_program(GRIDRELAX_PATH);
        ASSERT_TRUE(screen.wait_for_text("0.3250"));
        screen.settle();
        EXPECT_EQ(screen.row(0), "k=83");
        EXPECT_EQ(screen.row(1), "");
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(screen.row(2 + i), table_row(i));
        EXPECT_EQ(screen.cursor_row(), 12);
        EXPECT_EQ(screen.cursor_column(), 0);
        screen.send(answer);
        auto end = screen.wait_exit();
        ASSERT_TRUE(end.exited);
        EXPECT_EQ(end.exit_status, 0);
        // The last picture stays: the table is still there afterwards.
        EXPECT_EQ(screen.row(11), table_row(9));
        expect_restored(screen);
    }
}

// Each value of the table is a statement of its own and reaches the terminal
// in a write of its own, as do the empty line and each line end: 111 writes
// more than a run that only relaxes, shows its progress lines and waits.
TEST(GridrelaxOnTerminal, OneWritePerTableStatement) {
    uint64_t without_table = 0;
    {
        PtyScreen screen(80, 25);
        screen.start_function([] {
            start_console();
            relax_with_progress_lines();
            numcon::con_readln();
            numcon::io_check();
            numcon::prog_halt(0);
        });
        ASSERT_TRUE(screen.wait_for_text("k=83"));
        screen.send("\r");
        without_table = writes_of_ended_child(screen);
        const auto end = screen.wait_exit();
        ASSERT_TRUE(end.exited);
        ASSERT_EQ(end.exit_status, 0);
    }
    ASSERT_NE(without_table, 0u) << "no /proc/<pid>/io";
    PtyScreen screen(80, 25);
    screen.start_program(GRIDRELAX_PATH);
    ASSERT_TRUE(screen.wait_until([&] { return screen.row(11) == table_row(9); }));
    screen.send("\r");
    const uint64_t with_table = writes_of_ended_child(screen);
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    ASSERT_EQ(end.exit_status, 0);
    EXPECT_EQ(with_table, without_table + 1 + 100 + 10);
}

TEST(GridrelaxOnTerminal, BreakKeyDuringTheWait) {
    PtyScreen screen(80, 25);
    screen.start_program(GRIDRELAX_PATH);
    ASSERT_TRUE(screen.wait_for_text("0.3250"));
    screen.send("12");
    ASSERT_TRUE(screen.wait_until([&] { return screen.row(12) == "12"; }));
    screen.send("\x03");
    auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 255);
    EXPECT_EQ(screen.row(12), "12^C");
    expect_restored(screen);
}

TEST(GridrelaxOnTerminal, BreakKeyDuringTheRelaxation) {
    // The relaxation takes a millisecond here, too short to be interrupted from
    // outside; so the child relaxes over and over, as a slow machine would,
    // and the break key is acted on at the next progress line.
    PtyScreen screen(80, 25);
    screen.start_function([] {
        start_console();
        for (;;)
            relax_with_progress_lines();
    });
    ASSERT_TRUE(screen.wait_for_text("k=8"));
    screen.send("\x03");
    auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 255);
    EXPECT_EQ(screen.row(1), "^C");
    expect_restored(screen);
}

TEST(OdestepOnTerminal, DialogueInCyrillic) {
    PtyScreen screen(80, 25);
    screen.start_program(ODESTEP_PATH);
    ASSERT_TRUE(screen.wait_for_text("Введите значение интервала:"));
    screen.send("0 1\r");
    ASSERT_TRUE(screen.wait_for_text("Введите число разбиений:"));
    screen.send("4\r");
    ASSERT_TRUE(screen.wait_for_text("y(x0)="));
    screen.settle();
    EXPECT_EQ(screen.row(4), "y(x0)=");
    EXPECT_EQ(screen.cursor_row(), 4);
    EXPECT_EQ(screen.cursor_column(), 6);
    screen.send("1\r");
    ASSERT_TRUE(screen.wait_for_text("y'(x0)="));
    screen.send("0\r");
    ASSERT_TRUE(screen.wait_for_text("t=1.480000"));
    EXPECT_EQ(screen.row(6), "x[0]=0.00, y=1.000000, z=0.000000, t=1.480000");
    EXPECT_EQ(screen.row(7), "Enter");
    for (int i = 0; i < 5; ++i)
        screen.send("\r");
    auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 0);
    // Each pause leaves the empty row of its echoed Enter.
    EXPECT_EQ(screen.row(8), "");
    EXPECT_EQ(screen.row(18), "x[4]=1.00, y=1.525922, z=0.839639, t=11.290000");
    EXPECT_EQ(screen.row(19), "Enter");
    expect_restored(screen);
}

TEST(OdestepOnTerminal, LinesScrollPastTheBottomRow) {
    PtyScreen screen(80, 25);
    screen.start_program(ODESTEP_PATH);
    screen.send("0 3\r30\r1\r0\r");
    // Each point takes a report line, "Enter" and the empty pause line: 31
    // points scroll the dialogue far off the top.
    ASSERT_TRUE(screen.wait_for_text("x[0]="));
    for (int i = 0; i <= 30; ++i) {
        ASSERT_TRUE(screen.wait_for_text("x[" + std::to_string(i) + "]=")) << i;
        screen.send("\r");
    }
    auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 0);
    // The last pause's echoed Enter leaves the cursor on the bottom row.
    EXPECT_TRUE(screen.row(21).starts_with("x[30]=3.00, ")) << screen.text();
    EXPECT_EQ(screen.row(22), "Enter");
    EXPECT_EQ(screen.row(23), "");
    EXPECT_EQ(screen.cursor_row(), 24);
    EXPECT_EQ(screen.text().find("Введите"), std::string::npos);
    expect_restored(screen);
}

TEST(OdestepOnTerminal, RunTimeErrorAfterTheScreenText) {
    PtyScreen screen(80, 25);
    screen.start_program(ODESTEP_PATH);
    screen.send("0 1\r0\r1\r0\r");
    auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 200);
    EXPECT_EQ(screen.row(5), "y'(x0)=0");
    EXPECT_TRUE(screen.row(6).starts_with("Runtime error 200 at ")) << screen.text();
    expect_restored(screen);
}

// Each program starts on a clear screen whatever the terminal showed before
// (a shell's output on every row): nothing of it is left beside or below the
// program's first picture.
static void start_after_a_full_screen(PtyScreen& screen, const char* program) {
    screen.start_function([program] {
        std::string before;
        for (int r = 0; r < 25; ++r)
            before += "\r\n" + std::string(79, static_cast<char>('a' + r % 26));
        (void)!write(STDOUT_FILENO, before.data(), before.size());
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    });
}

TEST(GridrelaxOnTerminal, ClearsWhatTheTerminalShowedBefore) {
    PtyScreen screen(80, 25);
    start_after_a_full_screen(screen, GRIDRELAX_PATH);
    ASSERT_TRUE(screen.wait_for_text("0.3250"));
    screen.settle();
    EXPECT_EQ(screen.row(0), "k=83") << screen.text();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(screen.row(2 + i), table_row(i)) << screen.text();
    for (int r = 12; r < 25; ++r)
        EXPECT_EQ(screen.row(r), "") << screen.text();
    screen.send("\r");
    auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 0);
}

TEST(OdestepOnTerminal, ClearsWhatTheTerminalShowedBefore) {
    PtyScreen screen(80, 25);
    start_after_a_full_screen(screen, ODESTEP_PATH);
    ASSERT_TRUE(screen.wait_for_text("Введите значение интервала:"));
    screen.settle();
    EXPECT_EQ(screen.row(0), "Введите значение интервала:") << screen.text();
    for (int r = 1; r < 25; ++r)
        EXPECT_EQ(screen.row(r), "") << screen.text();
    screen.send("0 1\r0\r1\r0\r");
    auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 200);
}
