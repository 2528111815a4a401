// The ways a program ends, on a terminal and in a pipeline: the run-time error
// message after the pending text, the break key, terminating signals, a stop
// and continue, a resize, and a reader that has gone away. Whatever the way,
// the terminal gets its settings back.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <numcon/console.hpp>
#include <numcon/input.hpp>

#include "console/statement.hpp"
#include "support/emulator.hpp"
#include "support/pty_screen.hpp"
#include "support/stream_child.hpp"

namespace {

using namespace numcon;
using namespace std::chrono_literals;
using testing_support::PtyScreen;

// Runs small console programs in a child process and judges them from outside by exit status or
// signal, by the text they left and by the terminal's settings. run_with_input covers the pipeline
// and returns the whole output at once; PtyScreen covers the terminal, where a test waits for a
// text or a state before it sends the next key or signal. The children share count_forever, which
// never reads, and read_one_line, which waits in the editor, so that an interruption meets the
// program in both situations.
bool is_raw(const termios& t) {
    return (t.c_lflag & (ICANON | ECHO)) == 0;
}

// Also holds for a child that is only stopped, since it compares the terminal's settings of this
// moment with those from before the start.
void expect_settings_restored(const PtyScreen& screen) {
    EXPECT_TRUE(PtyScreen::same_settings(screen.settings_before(), screen.settings_now()));
}

// Four upper-case digits with leading zeros, the way the error message writes each half of a
// location.
std::string hex4(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

// clang-format off
constexpr unsigned error_line = __LINE__ + 1;
[[noreturn]] void fail_with(uint16_t number) { run_error(number); }
// clang-format on

TEST(ConsoleExit, RunTimeErrorShowsPendingTextThenTheMessage) {
    // All four numbers are below 256, so the exit status can carry them unchanged.
    for (const uint16_t number : {106, 200, 205, 207}) {
        const auto r = testing_support::run_with_input(
            [&] {
                con_init();
                con_write_str("shown", 0);
                con_writeln();
                con_write_str("pending", 0); // no statement end yet
                fail_with(number);
            },
            "");
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exit_status, number);
        // error_line is computed as the line right after its own definition, so fail_with must
        // stay directly below it and on one line. The message follows the pending text without a
        // line break, and it ends in \r\n although con_writeln gives a bare \n here.
        const std::regex form("shown\npendingRuntime error " + std::to_string(number) +
                              " at [0-9A-F]{4}:" + hex4(error_line) + "\\.\r\n");
        EXPECT_TRUE(std::regex_match(r.out, form)) << r.out;
    }
}

TEST(ConsoleExit, ErrorLocationNamesTheStatement) {
    // Two statements of one file: same first group, their lines in the second.
    auto message = [](int which) {
        // Each call runs a fresh child. The two run_error calls must stay on neighbouring lines,
        // because the test expects their line numbers to differ by exactly 1.
        return testing_support::run_with_input(
                   [which] {
                       if (which == 0) run_error(200);
                       run_error(205);
                   },
                   "")
            .out;
    };
    const std::string first = message(0), second = message(1);
    // "Runtime error 200 at " takes 21 characters, then come 4 digits, a colon, 4 digits, a full
    // stop and \r\n: 33 in all. The groups therefore start at 21 and 26.
    ASSERT_EQ(first.size(), 33u) << first;
    ASSERT_EQ(second.size(), 33u) << second;
    EXPECT_EQ(first.substr(21, 4), second.substr(21, 4));
    EXPECT_EQ(std::stoi(second.substr(26, 4), nullptr, 16),
              std::stoi(first.substr(26, 4), nullptr, 16) + 1);
    EXPECT_EQ(first, message(0)) << "the same statement gives the same location";
}

TEST(ConsoleExit, IoCheckTurnsAPendingErrorIntoARunTimeError) {
    const auto r = testing_support::run_with_input(
        [] {
            // With no error pending this check has to let the program go on.
            io_check();
            con_write_str("ok ", 0);
            con_write_end();
            // Sets the error by hand, as a failed read would leave it; the writes that follow must
            // then produce nothing until io_check ends the program.
            io_result = 106;
            con_write_str("dropped", 0);
            con_writeln();
            io_check();
            // Reached only if io_check returns, and then status 1 fails the test.
            _exit(1);
        },
        "");
    EXPECT_EQ(r.exit_status, 106);
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // location open.
    EXPECT_EQ(r.out.rfind("ok Runtime error 106 at ", 0), 0u) << r.out;
}

TEST(ConsoleExit, OnTheTerminalTheMessageFollowsTheScreenAndSettingsComeBack) {
    PtyScreen screen(80, 25);
    screen.start_function([] {
        con_init();
        con_clear_screen();
        // No con_write_end follows, so the text is still pending when the error strikes.
        con_write_str("x=1", 0);
        run_error(205);
    });
    const auto end = screen.wait_exit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 205);
    EXPECT_TRUE(std::regex_match(screen.row(0),
                                 std::regex("x=1Runtime error 205 at [0-9A-F]{4}:[0-9A-F]{4}\\.")))
        << screen.row(0);
    expect_settings_restored(screen);
    // The final picture could not show a switch to the alternate screen and back, so the bytes
    // sent are searched instead.
    EXPECT_EQ(screen.raw_output().find("\x1b[?1049"), std::string::npos) << "no alternate screen";
}

TEST(ConsoleExit, NormalEndLeavesThePictureAndTheSettings) {
    // 0x1FF does not fit an exit status: only its low 8 bits arrive, 0xFF or 255.
    for (const uint16_t code : {0, 3, 0x1FF}) {
        PtyScreen screen(80, 25);
        screen.start_function([code] {
            con_init();
            con_clear_screen();
            con_write_str("last picture", 0);
            prog_halt(code);
        });
        const auto end = screen.wait_exit();
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.exit_status, code & 0xFF);
        EXPECT_EQ(screen.row(0), "last picture");
        EXPECT_EQ(screen.text().find("Runtime"), std::string::npos);
        expect_settings_restored(screen);
    }
}

// A computation that shows a counter after every step, as gridrelax does.
[[noreturn]] void count_forever() {
    con_init();
    con_clear_screen();
    for (int32_t i = 0;; ++i) {
        // Going back to the first cell overwrites the old number. The counter only grows, so no
        // stale digits remain behind it.
        con_goto(1, 1);
        con_write_str("k=", 0);
        con_write_int(i, 0);
        con_write_end();
        io_check();
    }
}

TEST(ConsoleExit, CtrlCDuringAComputationEndsAtTheNextFlush) {
    PtyScreen screen(80, 25);
    screen.start_function([] { count_forever(); });
    // Also matches 10 to 19, 100 and so on, so the wait succeeds even if the screen is looked at
    // after the counter has passed 1.
    ASSERT_TRUE(screen.wait_for_text("k=1"));
    EXPECT_TRUE(is_raw(screen.settings_now()));
    screen.send("\x03");
    const auto end = screen.wait_exit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 255);
    // How far the counter gets depends on timing, so any number is accepted before ^C.
    EXPECT_TRUE(std::regex_match(screen.row(0), std::regex("k=[0-9]+\\^C"))) << screen.row(0);
    // The cursor stands at the start of the next line, where a shell prompt can follow.
    EXPECT_EQ(screen.cursor_row(), 1);
    EXPECT_EQ(screen.cursor_column(), 0);
    EXPECT_EQ(screen.text().find("Runtime"), std::string::npos);
    expect_settings_restored(screen);
}

void read_one_line() {
    con_init();
    con_write_str("? ", 0);
    con_write_end();
    con_read_line();
    // Status 0 means the line was read to its end, which keeps that case apart from the 255 of the
    // break key.
    prog_halt(0);
}

TEST(ConsoleExit, CtrlCInTheLineEditorEndsWithoutTheLine) {
    PtyScreen screen(80, 25);
    screen.start_function(read_one_line);
    ASSERT_TRUE(screen.wait_for_text("?"));
    screen.send("12");
    ASSERT_TRUE(screen.wait_for_text("? 12"));
    // The literal is split because a hexadecimal escape takes every hex digit after it: "\x0334"
    // would be one character. The 34 and the Enter come after the break and must not show.
    screen.send("\x03"
                "34\r");
    const auto end = screen.wait_exit();
    EXPECT_EQ(end.exit_status, 255);
    EXPECT_EQ(screen.row(0), "? 12^C");
    EXPECT_EQ(screen.row(1), "");
    expect_settings_restored(screen);
}

TEST(ConsoleExit, ByteThreeFromAPipeIsTheBreakKey) {
    // Split for the same reason, as c and d are hex digits too.
    const auto r = testing_support::run_with_input(read_one_line, "ab\x03"
                                                                  "cd\n");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_EQ(r.out, "? ab^C\n");
}

TEST(ConsoleExit, TerminatingSignalsRestoreShowAndEndAsTheSignal) {
    for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        PtyScreen screen(80, 25);
        screen.start_function([] {
            con_init();
            con_write_str("ready", 0);
            // Only "ready" is flushed by a statement end; " pending" is left for the way out to
            // show.
            con_write_end();
            con_write_str(" pending", 0);
            con_read_line();
            _exit(1);
        });
        ASSERT_TRUE(screen.wait_for_text("ready"));
        screen.send_signal(sig);
        const auto end = screen.wait_exit();
        // The child must die of the signal itself rather than exit with a status, so that its
        // parent can see what ended it.
        EXPECT_FALSE(end.exited) << "signal " << sig;
        EXPECT_EQ(end.term_signal, sig);
        EXPECT_EQ(testing_support::without_emulator_notice(screen.row(0)), "ready pending");
        expect_settings_restored(screen);
    }
}

TEST(ConsoleExit, TerminatingSignalDuringAComputation) {
    PtyScreen screen(80, 25);
    screen.start_function([] { count_forever(); });
    ASSERT_TRUE(screen.wait_for_text("k=1"));
    // Unlike the test above, no read is under way when the signal comes.
    screen.send_signal(SIGTERM);
    const auto end = screen.wait_exit();
    EXPECT_EQ(end.term_signal, SIGTERM);
    expect_settings_restored(screen);
}

TEST(ConsoleExit, CtrlZStopsWithTheTerminalRestoredAndContinuesRaw) {
    PtyScreen screen(80, 25);
    screen.start_function([] {
        con_init();
        con_write_str("? ", 0);
        con_write_end();
        con_read_line();
        con_write_str("got ", 0);
        // Writes back what the editor stored, so the second row proves that the "ab" typed before
        // the stop was kept and joined by the "c" typed after it.
        for (uint16_t i = 0; i < detail::con_input.end; ++i) {
            con_write_char(detail::con_input.line_buffer[i], 0);
        }
        prog_halt(0);
    });
    ASSERT_TRUE(screen.wait_for_text("?"));
    screen.send("ab");
    ASSERT_TRUE(screen.wait_for_text("? ab"));
    screen.send("\x1a"); // Ctrl-Z: SIGTSTP from the terminal
    // The settings may be compared only once the child has really stopped, since it restores them
    // on the way there.
    ASSERT_TRUE(screen.wait_stopped());
    expect_settings_restored(screen);
    // Someone writes on the screen meanwhile, as a shell does.
    screen.send_signal(SIGCONT);
    // Typing must wait for raw mode; sent earlier, "c\r" would meet the terminal's own line
    // editing and echo.
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    screen.send("c\r");
    const auto end = screen.wait_exit();
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(screen.row(0), "? abc");
    EXPECT_EQ(screen.row(1), "got abc");
    expect_settings_restored(screen);
}

TEST(ConsoleExit, ComputationStoppedBySigtstpGoesOn) {
    PtyScreen screen(80, 25);
    screen.start_function([] { count_forever(); });
    ASSERT_TRUE(screen.wait_for_text("k=1"));
    // Sent straight to the process, without a key, while it computes.
    screen.send_signal(SIGTSTP);
    ASSERT_TRUE(screen.wait_stopped());
    expect_settings_restored(screen);
    screen.send_signal(SIGCONT);
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    // The loop has no end of its own; the break key ends it and shows that keys still work after
    // the continue.
    screen.send("\x03");
    EXPECT_EQ(screen.wait_exit().exit_status, 255);
    expect_settings_restored(screen);
}

TEST(ConsoleExit, WindowFollowsAResize) {
    PtyScreen screen(80, 25);
    screen.start_function([] {
        con_init();
        con_clear_screen();
        // Column 70, row 20 lies outside the later window of 40 by 10.
        con_goto(70, 20);
        con_write_str("?", 0);
        con_write_end();
        con_read_line(); // the resize comes while the editor waits
        con_write_str(std::string(45, 'r'), 0);
        con_writeln();
        prog_halt(0);
    });
    ASSERT_TRUE(screen.wait_for_text("?"));
    screen.resize(40, 10);
    // The cursor is brought inside the new window: typing shows at its last cell.
    ASSERT_TRUE(screen.wait_until(
        [&] { return screen.cursor_row() == 9 && screen.cursor_column() == 39; }));
    screen.send("ab\r");
    const auto end = screen.wait_exit();
    EXPECT_EQ(end.exit_status, 0);
    // 'a' on the last cell wraps at once; the 45 r's wrap at column 40.
    EXPECT_EQ(screen.row(5), std::string(39, ' ') + "a");
    // The "a" was typed on row 9, the last one. Four scrolls lift it to row 5: its own wrap, the
    // Enter, the wrap after 40 r's and the final con_writeln. The "b" began one row lower and so
    // ends on row 6.
    EXPECT_EQ(screen.row(6), "b");
    EXPECT_EQ(screen.row(7), std::string(40, 'r'));
    EXPECT_EQ(screen.row(8), "rrrrr");
    expect_settings_restored(screen);
}

TEST(ConsoleExit, AReaderThatHasGoneAwayEndsTheProgram) {
    const auto r = testing_support::run_with_input(
        [] {
            con_init();
            // The loop never ends by itself, so only the failing write can stop the child; the
            // time limit guards the test if it does not.
            for (;;) {
                con_write_str("line", 0);
                con_writeln();
            }
        },
        "", /*close_output=*/true, /*timeout_ms=*/20000);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.term_signal, SIGPIPE);
}

} // namespace
