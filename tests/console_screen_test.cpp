// SPDX-License-Identifier: MIT
// What the terminal shows of the screen rules (the rules themselves are tables
// over the model in console_model_test.cpp): the wrap that terminals defer,
// scrolling, the window as found, code page 866 characters; and the output
// channel's field widths and flushing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iconv.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include <numcon/console.hpp>
#include <numcon/text.hpp>
#include <numcon/float80.hpp>

#include "console/cp866.hpp"
#include "console/statement.hpp"
#include "support/child.hpp"
#include "support/pty_screen.hpp"
#include "support/stream_child.hpp"

namespace {

using namespace numcon;
using testing_support::PtyScreen;

// Runs `body` on a fresh terminal and waits until it ends normally.
void run_on_screen(PtyScreen& screen, const std::function<void()>& body) {
    screen.start_function([&] {
        con_init();
        body();
        prog_halt(0);
    });
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    ASSERT_EQ(end.exit_status, 0);
}

void write_line(std::string_view text) {
    con_write_str(text, 0);
    con_writeln();
}

TEST(ConsoleScreen, WrapsAtOnceAfterTheLastColumn) {
    PtyScreen screen(80, 25);
    run_on_screen(screen, [] {
        con_clear_screen();
        con_write_str(std::string(80, 'a'), 0);
        con_write_end();
        // Wrapped already: the next byte lands on row 2, not on the last column.
        con_write_str("b", 0);
        con_write_end();
        con_goto(1, 5);
        con_write_str(std::string(80, 'c'), 0);
        con_writeln();
        con_write_str("d", 0);
        con_write_end();
    });
    EXPECT_EQ(screen.row(0), std::string(80, 'a'));
    EXPECT_EQ(screen.row(1), "b");
    EXPECT_EQ(screen.row(4), std::string(80, 'c'));
    EXPECT_EQ(screen.row(5), "") << "a full row and a line end leave one empty row";
    EXPECT_EQ(screen.row(6), "d");
    EXPECT_EQ(screen.cursor_row(), 6);
    EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(ConsoleScreen, ScrollsOnTheBottomRowAndBringsInABlankRow) {
    PtyScreen screen(20, 5);
    run_on_screen(screen, [] {
        con_clear_screen();
        for (const char* line : {"L1", "L2", "L3", "L4", "L5"})
            write_line(line);
        con_goto(1, 5);
        con_write_str(std::string(20, 'w'), 0); // the wrap on the bottom row scrolls too
        con_write_end();
    });
    EXPECT_EQ(screen.row(0), "L3");
    EXPECT_EQ(screen.row(2), "L5");
    EXPECT_EQ(screen.row(3), std::string(20, 'w'));
    EXPECT_EQ(screen.row(4), "");
    EXPECT_EQ(screen.cursor_row(), 4);
    EXPECT_EQ(screen.cursor_column(), 0);
}

// Cell coordinates reach 256 rows: on a taller terminal the window is its top
// 256 rows. A line end on the 256th row scrolls them and leaves the rows below
// alone.
TEST(ConsoleScreen, ATerminalTallerThan256RowsScrollsItsTop256) {
    PtyScreen screen(20, 300);
    run_on_screen(screen, [] {
        con_clear_screen();
        for (int32_t i = 1; i <= 260; ++i) {
            con_write_str("L", 0);
            con_write_int(i, 0);
            con_writeln();
        }
        con_write_str("end", 0);
        con_write_end();
    });
    EXPECT_EQ(screen.row(0), "L6") << "scrolled 5 times, once for each line end on row 256";
    EXPECT_EQ(screen.row(254), "L260");
    EXPECT_EQ(screen.row(255), "end");
    std::string below;
    for (int r = 256; r < 300; ++r)
        below += screen.row(r);
    EXPECT_EQ(below, "") << "rows 257 to 300 are below the window";
    EXPECT_EQ(screen.cursor_row(), 255);
    EXPECT_EQ(screen.cursor_column(), 3);
    // The region that keeps the rows below still is not left behind.
    const std::string raw = screen.raw_output();
    const size_t reset = raw.rfind("\x1b[r");
    ASSERT_NE(reset, std::string::npos);
    EXPECT_GT(reset, raw.rfind("\x1b[1;256r"));
}

// The terminal's cursor found below the window comes to the window's bottom
// row, where the model has it.
TEST(ConsoleScreen, ACursorFoundBelowTheWindowComesIntoIt) {
    PtyScreen screen(20, 300);
    screen.start_function([] {
        const char there[] = "\x1b[290;5H";
        if (write(STDOUT_FILENO, there, sizeof there - 1) < 0) _exit(97);
        con_init();
        write_line("low");
        con_write_str("next", 0);
        con_write_end();
        prog_halt(0);
    });
    ASSERT_TRUE(screen.wait_exit().exited);
    EXPECT_EQ(screen.row(254), "    low") << "scrolled up by the line end on the bottom row";
    EXPECT_EQ(screen.row(255), "next");
    EXPECT_EQ(screen.row(289), "");
}

// A cursor found inside the window, on its bottom row or above it, is where
// the model has it: after the query the console moves it no more.
TEST(ConsoleScreen, ACursorFoundInsideTheWindowIsNotMovedAgain) {
    for (const int row : {10, 4}) {
        SCOPED_TRACE(testing::Message() << "the cursor on row " << row << " of 10");
        PtyScreen screen(20, 10);
        screen.start_function([row] {
            const std::string there = "\x1b[" + std::to_string(row) + ";5H";
            if (write(STDOUT_FILENO, there.data(), there.size()) < 0) _exit(97);
            con_init();
            con_write_str("next", 0);
            con_write_end();
            prog_halt(0);
        });
        ASSERT_TRUE(screen.wait_exit().exited);
        EXPECT_EQ(screen.row(row - 1), "    next");
        const std::string raw = screen.raw_output();
        const size_t query = raw.find("\x1b[6n");
        ASSERT_NE(query, std::string::npos);
        EXPECT_EQ(raw.find('H', query), std::string::npos)
            << "no cursor move after the query: " << testing::PrintToString(raw.substr(query));
    }
}

TEST(ConsoleScreen, WindowIsTheTerminalSizeAsFound) {
    PtyScreen screen(33, 7);
    run_on_screen(screen, [] {
        con_clear_screen();
        con_goto(33, 7);
        con_goto(34, 1); // outside
        con_write_str("ab", 0);
        con_write_end();
    });
    EXPECT_EQ(screen.row(5), std::string(32, ' ') + "a");
    EXPECT_EQ(screen.row(6), "b");
}

// A terminal that tells no size (0 by 0, as some serial lines do, or 0 in one
// of the two) gets the window of 80 by 25: the text wraps after column 80 of
// a wider terminal.
TEST(ConsoleScreen, ATerminalWithoutASizeGetsTheWindowOf80By25) {
    for (const winsize told : {winsize{0, 0, 0, 0}, winsize{30, 0, 0, 0}, winsize{0, 100, 0, 0}}) {
        SCOPED_TRACE(std::to_string(told.ws_col) + " columns, " + std::to_string(told.ws_row) +
                     " rows");
        PtyScreen screen(100, 30);
        screen.start_function([told] {
            if (ioctl(STDOUT_FILENO, TIOCSWINSZ, &told) != 0) _exit(97);
            con_init();
            con_clear_screen();
            con_write_str(std::string(85, 'a'), 0);
            con_write_end();
            con_goto(1, 26); // outside: the cursor stays after the text
            con_write_str("y", 0);
            con_write_end();
            con_goto(80, 24);
            con_write_str("z", 0);
            con_write_end();
            prog_halt(0);
        });
        const auto end = screen.wait_exit();
        ASSERT_TRUE(end.exited);
        ASSERT_EQ(end.exit_status, 0);
        EXPECT_EQ(screen.row(0), std::string(80, 'a'));
        EXPECT_EQ(screen.row(1), std::string(5, 'a') + "y");
        EXPECT_EQ(screen.row(23), std::string(79, ' ') + "z");
        EXPECT_EQ(screen.row(25), "") << "row 26 is outside the window";
    }
}

TEST(ConsoleScreen, ShowsCodePage866TextAndControlGlyphs) {
    PtyScreen screen(80, 25);
    run_on_screen(screen, [] {
        con_clear_screen();
        write_line(
            "\x8f\xe0\xa8\xa2\xa5\xe2, \x8c\xa8\xe0! \xf0\xf1 \xc9\xcd\xbb \xb0\xdb \xfc\xf8");
        using std::string_view_literals::operator""sv;
        write_line("\x01\x02\x03\x04\x09\x0b\x0c\x0e\x1a\x1b\x7f\x00|"sv);
        con_put_char(0x07); // the beep: nothing on the screen
        con_put_char('.');
    });
    EXPECT_EQ(screen.row(0), "Привет, Мир! Ёё ╔═╗ ░█ №°");
    EXPECT_EQ(screen.row(1), "☺☻♥♦○♂♀♫→←⌂ |");
    EXPECT_EQ(screen.row(2), ".");
}

// What a cell shows for each byte: code page 866 above 7F, the console's
// classic pictures for the control bytes and 7F, a blank for 00. Empty: the
// bytes with a rule of their own (bell, backspace, line feed, carriage
// return), which are never stored.
// clang-format off
const char* const cell_glyphs[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "",  "",  "○", "",  "♂", "♀", "",  "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    "А", "Б", "В", "Г", "Д", "Е", "Ж", "З", "И", "Й", "К", "Л", "М", "Н", "О", "П",
    "Р", "С", "Т", "У", "Ф", "Х", "Ц", "Ч", "Ш", "Щ", "Ъ", "Ы", "Ь", "Э", "Ю", "Я",
    "а", "б", "в", "г", "д", "е", "ж", "з", "и", "й", "к", "л", "м", "н", "о", "п",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "р", "с", "т", "у", "ф", "х", "ц", "ч", "ш", "щ", "ъ", "ы", "ь", "э", "ю", "я",
    "Ё", "ё", "Є", "є", "Ї", "ї", "Ў", "ў", "°", "∙", "·", "√", "№", "¤", "■", "\u00a0",
};
// clang-format on

// Every stored byte on the terminal, sixteen to a row.
TEST(ConsoleScreen, EveryByteShowsItsGlyph) {
    PtyScreen screen(80, 25);
    run_on_screen(screen, [] {
        con_clear_screen();
        for (int high = 0; high < 16; ++high) {
            std::string bytes;
            for (int b = high * 16; b < high * 16 + 16; ++b) {
                if (cell_glyphs[b][0] != '\0') bytes += static_cast<char>(b);
            }
            write_line(bytes);
        }
    });
    for (int high = 0; high < 16; ++high) {
        std::string expected;
        for (int b = high * 16; b < high * 16 + 16; ++b)
            expected += cell_glyphs[b];
        EXPECT_EQ(screen.row(high), expected) << "bytes " << std::hex << high * 16 << "..";
    }
}

// The table against the C library's own code page 866 converter.
TEST(ConsoleScreen, UpperHalfMatchesTheSystemCodePageTable) {
    iconv_t cd = iconv_open("UTF-8", "CP866");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP866 converter here";
    for (int b = 0x80; b <= 0xFF; ++b) {
        char in = static_cast<char>(b);
        char expected[8] = {};
        char* inp = &in;
        char* outp = expected;
        size_t in_left = 1, out_left = sizeof expected;
        ASSERT_NE(iconv(cd, &inp, &in_left, &outp, &out_left), static_cast<size_t>(-1));
        char got[4];
        const size_t n = detail::cp866_to_utf8(static_cast<uint8_t>(b), got);
        EXPECT_EQ(std::string(got, n), std::string(expected, sizeof expected - out_left))
            << "byte " << std::hex << b;
        // and back, as typed characters are looked up
        uint32_t cp = 0;
        const auto* u = reinterpret_cast<const unsigned char*>(got);
        cp = n == 2 ? (u[0] & 0x1Fu) << 6 | (u[1] & 0x3Fu)
                    : (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
        EXPECT_EQ(detail::cp866_from_unicode(cp), b);
    }
    iconv_close(cd);
    EXPECT_EQ(detail::cp866_from_unicode(0x263A), -1) << "a glyph never becomes a control byte";
    EXPECT_EQ(detail::cp866_from_unicode('A'), -1);
}

TEST(ConsoleOutput, IntegerText) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"},
        {-1, "-1"},
        {2147483647, "2147483647"},
        {INT32_MIN, "-2147483648"},
        {65535, "65535"},
        {10, "10"},
        {-100, "-100"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(int_to_text(value), text);
}

// Appending only touches out_buffer, so it is looked at directly.
TEST(ConsoleOutput, FieldWidthPadsOnTheLeftAndNeverTruncates) {
    auto& out = detail::con.output;
    auto appended = [&](auto&& write) {
        out.fill = 0;
        write();
        std::string s(reinterpret_cast<const char*>(out.out_buffer), out.fill);
        out.fill = 0;
        return s;
    };
    EXPECT_EQ(appended([] { con_write_str("abcdef", 3); }), "abcdef");
    EXPECT_EQ(appended([] { con_write_str("ab", 5); }), "   ab");
    EXPECT_EQ(appended([] { con_write_str("ab", -4); }), "ab");
    EXPECT_EQ(appended([] { con_write_str("", 2); }), "  ");
    EXPECT_EQ(appended([] { con_write_str("ab", 70); }), std::string(68, ' ') + "ab");
    EXPECT_EQ(appended([] { con_write_char('x', 3); }), "  x");
    EXPECT_EQ(appended([] { con_write_int(-42, 6); }), "   -42");
    EXPECT_EQ(appended([] { con_write_int(INT32_MIN, 0); }), "-2147483648");
    EXPECT_EQ(appended([] {
                  con_write_str("a", 0);
                  con_write_int(7, 2);
                  con_write_char('c', 0);
              }),
              "a 7c");
    io_result = 106;
    EXPECT_EQ(appended([] {
                  con_write_str("lost", 8);
                  con_write_int(5, 3);
                  con_writeln();
              }),
              "");
    io_result = 0;
}

// While an input error is pending every write operation and both statement
// ends do nothing at all: no blanks, no text, no line end, no flush. The
// channel stays as it was, byte for byte, the bytes past its fill included
// (no number is even formed there).
TEST(ConsoleOutput, NothingIsWrittenWhileAnInputErrorIsPending) {
    const struct {
        const char* what;
        void (*write)();
    } writes[] = {
        {"con_write_str", [] { con_write_str("text", 8); }},
        {"con_write_char", [] { con_write_char('c', 3); }},
        {"con_write_utf8", [] { con_write_utf8("Да", 4); }},
        {"con_write_int", [] { con_write_int(-42, 6); }},
        {"con_write_f48", [] { con_write_f48(f48_from_int(-7), 2, 6); }},
        {"con_write_f48, exponent form", [] { con_write_f48(f48_from_int(7), 17, -1); }},
        {"con_write_f80", [] { con_write_f80(f48_to_f80(f48_from_int(3)), 12, 4); }},
        {"con_write_f80, exponent form", [] { con_write_f80(f48_to_f80(f48_from_int(3)), 0, -1); }},
        {"con_writeln", [] { con_writeln(); }},
        {"con_write_end", [] { con_write_end(); }},
    };
    auto& out = detail::con.output;
    for (const auto& w : writes) {
        std::memset(out.out_buffer, 0x5A, sizeof out.out_buffer);
        out.fill = 2; // text of the statement before the failed read, not shown yet
        io_result = 106;
        w.write();
        EXPECT_EQ(io_result, 106) << w.what;
        EXPECT_EQ(out.fill, 2) << w.what;
        EXPECT_TRUE(std::all_of(std::begin(out.out_buffer), std::end(out.out_buffer),
                                [](uint8_t b) { return b == 0x5A; }))
            << w.what;
    }
    io_result = 0;
    out.fill = 0;
}

TEST(ConsoleOutput, AFullBufferIsShownInPiecesOf128) {
    const auto r = testing_support::run_in_child([] {
        con_write_str(std::string(300, 'q'), 0);
        // No statement end: only the full pieces have been shown.
        _exit(0);
    });
    EXPECT_EQ(r.out, std::string(256, 'q'));
}

TEST(ConsoleOutput, StreamModeWritesAPlainTranscript) {
    const auto r = testing_support::run_with_input(
        [] {
            con_init();
            con_clear_screen();
            con_goto(10, 10);
            write_line("ab");
            write_line("\x8f\xe0\xa8\xa2\xa5\xe2 \x01");
            con_write_str(std::string(85, 'w'), 0); // no line break where the window wraps
            con_writeln();
            con_put_char(0x0A);
            con_put_char(0x0D);
            con_put_char('x');
            con_put_char(0x08);
            write_line("y");
            prog_halt(0);
        },
        "");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "ab\nПривет ☺\n" + std::string(85, 'w') + "\n\n\rx\by\n");
}

} // namespace
