// SPDX-License-Identifier: MIT
// The keyboard line editor with the keys today's terminals send, on a real
// pseudo-terminal, and with bytes from a pipe.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <numcon/console.hpp>
#include <numcon/text.hpp>

#include "console/statement.hpp"
#include "support/pty_screen.hpp"
#include "support/stream_child.hpp"

namespace {

using namespace numcon;
using namespace std::chrono_literals;
using testing_support::PtyScreen;

// Reads `count` lines as a reader would (each used up before the next) and
// reports each line's bytes on `report_fd`, one line of hex per input line.
void read_lines(int count, int report_fd) {
    con_init();
    for (int i = 0; i < count; ++i) {
        con_read_line();
        std::string hex;
        char byte[4];
        for (uint16_t k = 0; k < detail::con.input.end; ++k) {
            std::snprintf(byte, sizeof byte, "%02X", detail::con.input.line_buffer[k]);
            hex += byte;
        }
        hex += '\n';
        if (write(report_fd, hex.data(), hex.size()) < 0) _exit(2);
        detail::con.input.position = detail::con.input.end;
        if (detail::con.input.end == 0) break;
    }
    prog_halt(0);
}

std::string hex_of(std::string_view bytes) {
    std::string hex;
    char byte[4];
    for (unsigned char c : bytes) {
        std::snprintf(byte, sizeof byte, "%02X", c);
        hex += byte;
    }
    return hex;
}

// A terminal session whose child reads lines with the editor.
struct EditorSession {
    PtyScreen screen;
    int report[2] = {-1, -1};

    explicit EditorSession(int lines, int columns = 80, int rows = 25,
                           detail::KeyTiming timing = detail::con.key_timing)
        : screen(columns, rows) {
        if (pipe(report) != 0) throw std::runtime_error("pipe");
        screen.start_function([this, lines, timing] {
            detail::con.key_timing = timing;
            close(report[0]);
            read_lines(lines, report[1]);
        });
        close(report[1]);
        // Keys sent before the editor has the terminal would meet the line
        // mode of the terminal driver instead.
        if (!screen.wait_until([this] { return (screen.settings_now().c_lflag & ICANON) == 0; })) {
            throw std::runtime_error("the editor never took the terminal");
        }
    }
    ~EditorSession() { close(report[0]); }

    // The lines read (hex), once the child has ended normally.
    std::vector<std::string> finish() {
        const auto end = screen.wait_exit();
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.exit_status, 0);
        const std::string all = testing_support::read_to_end(report[0]);
        std::vector<std::string> lines;
        for (size_t start = 0, nl; (nl = all.find('\n', start)) != std::string::npos;
             start = nl + 1) {
            lines.push_back(all.substr(start, nl - start));
        }
        EXPECT_TRUE(PtyScreen::same_settings(screen.settings_before(), screen.settings_now()));
        return lines;
    }
};

struct KeyCase {
    const char* what;
    std::string keys;
    std::string line; // the bytes stored, without the line end
};

TEST(LineEditor, EditingKeysOnTheTerminal) {
    const KeyCase cases[] = {
        {"Backspace on an empty line, then DEL",
         "\x7f"
         "ab\x7f"
         "c\r",
         "ac"},
        {"Ctrl-H erases one", "ab\x08\x08x\r", "x"},
        {"Ctrl-S erases one",
         "abc\x13"
         "d\r",
         "abd"},
        {"Ctrl-A erases the line",
         "abc\x01"
         "d\r",
         "d"},
        {"cursor and function keys are ignored",
         "ab\x1b[A\x1b[1;5C\x1bOP\x1b[15~\x1b[[A\x1bOH"
         "c\r",
         "abc"},
        {"Esc before another key is the Esc key, then that key",
         "a\x1bx\x1b\x1b[B\x1b\x7f"
         "b\r",
         "b"},
        {"other control keys are ignored", "\x09x\x02\x05\x0b\r", "x"},
        {"NUL bytes are ignored", std::string("a\0b\0\r", 5), "ab"},
        {"LF is Enter too", "lf\n", "lf"},
        {"a Cyrillic letter becomes its code page byte", "\xd0\x9f\xd1\x80\xd0\x81\r",
         "\x8f\xe0\xf0"},
        {"characters code page 866 lacks and invalid UTF-8 are ignored",
         "a\xe2\x82\xac\xff\x80\xc0\xaf\xed\xa0\x80\xe2\x82"
         "b\xf0\x9f\x98\x80\xf2\x94\x80\x80\x82\x94\x80\r",
         "ab"},
        {"a control byte inside a sequence cuts it short and is a key of its own",
         "ab\x1b[\x1f"
         "A\r",
         "abA"},
        {"Esc erases the line", "xyz\x1b", ""}, // no Enter: finished below after a pause
    };
    EditorSession session(std::size(cases));
    for (const KeyCase& c : cases)
        session.screen.send(c.keys);
    // The last Esc stands alone: it erases its line after its wait.
    ASSERT_TRUE(session.screen.wait_until(
        [&] { return session.screen.raw_output().ends_with("xyz\b \b\b \b\b \b"); }));
    session.screen.send("e\r");
    const auto lines = session.finish();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i + 1 < std::size(cases); ++i) {
        EXPECT_EQ(lines[i], hex_of(cases[i].line + "\r\n")) << cases[i].what;
    }
    EXPECT_EQ(lines.back(), hex_of("e\r\n")) << "Esc erases the line";
    const auto& screen = session.screen;
    EXPECT_EQ(screen.row(0), "ac");
    EXPECT_EQ(screen.row(4), "abc");
    EXPECT_EQ(screen.row(9), "ПрЁ") << "echoed as the same character";
    EXPECT_EQ(screen.row(12), "e") << "the erased text is gone from the screen";
}

TEST(LineEditor, LoneEscErasesAfterItsWait) {
    EditorSession session(1);
    session.screen.send("abc");
    ASSERT_TRUE(session.screen.wait_for_text("abc"));
    session.screen.send("\x1b");
    ASSERT_TRUE(session.screen.wait_until([&] { return session.screen.row(0).empty(); }));
    session.screen.send("d\x1b[D\r");
    const auto lines = session.finish();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], hex_of("d\r\n"));
}

// What follows ESC decides, not when it comes: the waits are set far longer
// than the gaps between the bytes, so a slow sequence is still one key and
// Esc before a digit is still Esc and the digit.
TEST(LineEditor, EscIsDecidedByTheNextByteNotByItsTiming) {
    EditorSession session(2, 80, 25, detail::KeyTiming{60000, 60000});
    session.screen.send("ef");
    session.screen.send_slowly("\x1b[C", 20ms); // a sequence that trickles in
    session.screen.send("\r");
    session.screen.send("99");
    session.screen.send_slowly("\x1b"
                               "5",
                               20ms);
    session.screen.send("\r");
    const auto lines = session.finish();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], hex_of("ef\r\n"));
    EXPECT_EQ(lines[1], hex_of("5\r\n"));
}

TEST(LineEditor, RecallKeysBringBackThePreviousLine) {
    EditorSession session(5);
    session.screen.send("12.5\r");
    session.screen.send("3\x06\r");           // Ctrl-F: the rest of "12.5" over "3"
    session.screen.send("\x04\x04\r");        // Ctrl-D twice: "32"
    session.screen.send("abc\x08\x08\x04\r"); // an erased byte comes back
    session.screen.send("\x06\x06\r");        // only up to the longest line typed: "abc"
    const auto lines = session.finish();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], hex_of("12.5\r\n"));
    EXPECT_EQ(lines[1], hex_of("32.5\r\n"));
    EXPECT_EQ(lines[2], hex_of("32\r\n"));
    EXPECT_EQ(lines[3], hex_of("ab\r\n"));
    EXPECT_EQ(lines[4], hex_of("ab\r\n"));
    EXPECT_EQ(session.screen.row(1), "32.5");
}

TEST(LineEditor, TheLineHoldsAt126Bytes) {
    EditorSession session(3);
    session.screen.send(std::string(130, 'x') + "\r");
    session.screen.send(std::string(126, 'y') + "\x08z\r");
    session.screen.send("q\x06\r"); // recall stops before the old line end
    const auto lines = session.finish();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], hex_of(std::string(126, 'x') + "\r\n"));
    EXPECT_EQ(lines[1], hex_of(std::string(125, 'y') + "z\r\n"));
    EXPECT_EQ(lines[2], hex_of("q" + std::string(124, 'y') + "z\r\n"));
    EXPECT_EQ(session.screen.row(0), std::string(80, 'x'));
    EXPECT_EQ(session.screen.row(1), std::string(46, 'x')) << "the ignored keys are not echoed";
}

TEST(LineEditor, BackspaceAfterAWrapLeavesTheCharacterAbove) {
    EditorSession session(1, 20, 5);
    session.screen.send(std::string(20, 'w'));
    ASSERT_TRUE(session.screen.wait_until([&] { return session.screen.cursor_row() == 1; }));
    session.screen.send("\x7f\x7f"
                        "v\r");
    const auto lines = session.finish();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], hex_of(std::string(18, 'w') + "v\r\n"));
    EXPECT_EQ(session.screen.row(0), std::string(20, 'w'));
    EXPECT_EQ(session.screen.row(1), "v");
}

TEST(LineEditor, KeysTypedBeforeTheProgramStartsAreKept) {
    PtyScreen screen(80, 25);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    screen.send("early\r"); // typed while nothing reads the terminal yet
    screen.start_function([&] {
        close(report[0]);
        usleep(200 * 1000);
        read_lines(1, report[1]);
    });
    close(report[1]);
    const auto end = screen.wait_exit();
    EXPECT_EQ(end.exit_status, 0);
    char buf[64] = {};
    const ssize_t n = read(report[0], buf, sizeof buf - 1);
    close(report[0]);
    // The terminal was still in its line mode when the key came: Enter arrived
    // as LF, which is Enter as well.
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), hex_of("early\r\n") + "\n");
}

// From a pipe the bytes are the keys.
// How the child's standard input holds the text: fed by the test as the
// child reads it, or all of it waiting in a pipe of the child's own before the
// first read, so that each read of the queue finds everything still to come.
enum class Feed { streamed, queued };

// In a child: standard input becomes a pipe that holds all of `input`
// already, with its write end closed.
void input_queued_whole(const std::string& input) {
    int in[2];
    if (pipe(in) != 0) _exit(97);
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) _exit(98);
    close(in[1]);
    dup2(in[0], STDIN_FILENO);
    close(in[0]);
}

std::string read_from_pipe(const std::string& input, int lines, std::string* transcript = nullptr,
                           Feed feed = Feed::streamed) {
    int report[2];
    if (pipe(report) != 0) return "pipe";
    const auto r = testing_support::run_with_input(
        [&] {
            close(report[0]);
            if (feed == Feed::queued) input_queued_whole(input);
            read_lines(lines, report[1]);
        },
        feed == Feed::queued ? std::string() : input);
    close(report[1]);
    const std::string all = testing_support::read_to_end(report[0]);
    close(report[0]);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    if (transcript) *transcript = r.out;
    return all;
}

TEST(LineEditor, PipeInputLineEndsAndEndOfInput) {
    std::string transcript;
    const std::string lines = read_from_pipe("12\r\n34\n\r\nab\x7f"
                                             "c\x1b[1;",
                                             10, &transcript);
    EXPECT_EQ(lines, hex_of("12\r\n") + "\n" + hex_of("34\r\n") + "\n" + hex_of("\r\n") + "\n" +
                         hex_of("ac\r\n") + "\n" + "\n")
        << "the cut sequence is dropped, the last line still counts, then an empty line";
    EXPECT_EQ(transcript, "12\n34\n\nab\b \bc\n") << "the echo as it would go to the screen";
}

// A line cut short by the end of input is echoed with a whole line end, so
// the next text starts in the left column: a full row right after it wraps
// only at its end.
TEST(LineEditor, PipeInputCutShortEndsItsLineOnTheScreen) {
    PtyScreen screen(80, 25);
    screen.start_function([] {
        int in[2];
        if (pipe(in) != 0 || write(in[1], "abc", 3) != 3) _exit(97);
        close(in[1]);
        dup2(in[0], STDIN_FILENO);
        close(in[0]);
        con_init();
        con_clear_screen();
        con_readln();
        con_write_str(std::string(80, 'x'), 0);
        con_writeln();
        con_write_str("end", 0);
        con_write_end();
        prog_halt(0);
    });
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(screen.row(0), "abc");
    EXPECT_EQ(screen.row(1), std::string(80, 'x')) << screen.text();
    EXPECT_EQ(screen.row(2), "") << "the full row wrapped, then its own line end";
    EXPECT_EQ(screen.row(3), "end");
}

// A plain line is taken whole from what the queue has already; its last few
// bytes, fewer than a word, are looked at one by one. 1F and 7F, the bytes next
// to the printable ones, are keys there as anywhere (one ignored, the other
// Backspace), never part of a plain line.
TEST(LineEditor, PipeInputControlBytesInItsLastFewBytes) {
    // Queued, so that the first line's read brings the others into the queue.
    const std::string lines = read_from_pipe("x\na\x1f\nbc\x7f\n", 4, nullptr, Feed::queued);
    EXPECT_EQ(lines,
              hex_of("x\r\n") + "\n" + hex_of("a\r\n") + "\n" + hex_of("b\r\n") + "\n" + "\n");
}

TEST(LineEditor, PipeInputWithAHugeLine) {
    const std::string huge(1 << 20, '7');
    const std::string lines = read_from_pipe(huge + "\n" + "8\n", 3);
    EXPECT_EQ(lines, hex_of(std::string(126, '7') + "\r\n") + "\n" + hex_of("8\r\n") + "\n\n");
}

// Lines queued in a pipe, read on a terminal's screen: each is taken from the
// queue as a run of keys, and the editor's limit holds there as for keys typed
// one by one: 126 bytes kept, those beyond ignored without an echo, the line
// end taken with them. The last line has no line end: it still counts, and
// its echo ends the line on the screen.
TEST(LineEditor, QueuedLinesAtTheLimitAndALastLineWithoutItsEnd) {
    const struct {
        std::string input;
        std::string line; // as stored, without the line end
    } lines[] = {
        {std::string(125, 'a') + "\n", std::string(125, 'a')},
        {std::string(126, 'b') + "\r\n", std::string(126, 'b')},
        {std::string(127, 'c') + "\n", std::string(126, 'c')},
        {std::string(300, 'd') + "\r", std::string(126, 'd')},
        {"tail", "tail"},
    };
    std::string input;
    std::string expected;
    for (const auto& l : lines) {
        input += l.input;
        expected += hex_of(l.line + "\r\n") + "\n";
    }
    expected += "\n"; // then the end of input
    PtyScreen screen(80, 25);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    screen.start_function([&] {
        close(report[0]);
        input_queued_whole(input);
        con_init();
        con_clear_screen();
        read_lines(std::size(lines) + 1, report[1]);
    });
    close(report[1]);
    const auto end = screen.wait_exit();
    const std::string all = testing_support::read_to_end(report[0]);
    close(report[0]);
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(all, expected);
    int row = 0;
    for (const auto& l : lines) {
        EXPECT_EQ(screen.row(row), l.line.substr(0, 80)) << screen.text();
        if (l.line.size() > 80) {
            EXPECT_EQ(screen.row(++row), l.line.substr(80));
        }
        ++row;
    }
    EXPECT_EQ(screen.cursor_row(), row) << "the last line's echo ends with a line end";
    EXPECT_EQ(screen.cursor_column(), 0);
}

// A byte that cannot belong to a sequence ends it and is a key of its own; DEL
// (the Backspace key) is no final byte, after ESC [ as after ESC [ [.
TEST(LineEditor, PipeInputDeleteCutsASequence) {
    const std::string lines = read_from_pipe("ab\x1b[1\x7f"
                                             "c\n"
                                             "ab\x1b[[\x7f"
                                             "d\n",
                                             3);
    EXPECT_EQ(lines, hex_of("ac\r\n") + "\n" + hex_of("ad\r\n") + "\n" + "\n");
}

// The queue takes 4096 bytes at a time. Here the lines fill it to its last
// byte, the LF of a CR LF: that LF alone is still part of the line before, and
// the next read brings the next line, not an empty one.
TEST(LineEditor, PipeInputCrLfAcrossTheQueueEnd) {
    std::string input = std::string(14, 's') + "\r\n";
    std::string expected = hex_of(input) + "\n";
    for (int i = 0; i < 40; ++i) {
        const std::string line = std::string(100, static_cast<char>('A' + i % 26)) + "\r\n";
        input += line;
        expected += hex_of(line) + "\n";
    }
    ASSERT_EQ(input.size(), 4096u);
    input += "end\r\n";
    expected += hex_of("end\r\n") + "\n" + "\n";
    // Queued, so that the first read takes exactly 4096 bytes.
    EXPECT_EQ(read_from_pipe(input, 50, nullptr, Feed::queued), expected);
}

} // namespace
