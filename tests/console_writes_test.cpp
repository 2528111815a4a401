// SPDX-License-Identifier: MIT
// The writes that reach the terminal, counted by the kernel: a write statement
// is one write(2) however many items it has, a full output buffer one more,
// and the line editor one per key it echoes. The count comes from the child's
// own /proc/self/io (syscw counts every write-family system call), so a write
// made anywhere in the library, not only where the console means to write, is
// seen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <numcon/console.hpp>
#include <numcon/text.hpp>
#include <numcon/float80.hpp>

#include "console/terminal_owner.hpp"
#include "support/pty_screen.hpp"

namespace {

using namespace numcon;
using testing_support::PtyScreen;

// Plain open and read: the child of a threaded test process stays away from
// stdio and the allocator.
uint64_t write_calls() {
    const int fd = open("/proc/self/io", O_RDONLY);
    if (fd < 0) return 0;
    char text[512];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    text[n] = 0;
    const char* at = std::strstr(text, "syscw: ");
    if (at == nullptr) return 0;
    uint64_t count = 0;
    for (at += 7; *at >= '0' && *at <= '9'; ++at)
        count = count * 10 + static_cast<uint64_t>(*at - '0');
    return count;
}

struct Statement {
    const char* name;
    void (*run)();
    uint64_t writes; // one per flush
};

const Statement statements[] = {
    {"text, Float48, line end",
     [] {
         con_write_str("y=", 0);
         con_write_f48(f48_from_int(-7), 2, 6);
         con_writeln();
     },
     1},
    {"text, integers, end without line end",
     [] {
         con_write_str("k=", 0);
         for (int i = 0; i < 10; ++i)
             con_write_int(i * 37, 4);
         con_write_end();
     },
     1},
    {"Float80 with a field width",
     [] {
         con_write_f80(f48_to_f80(f48_from_int(3)), 12, 4);
         con_writeln();
     },
     1},
    {"a line of 200 bytes: the full buffer once, then the rest",
     [] {
         con_write_str(std::string(200, 'w'), 0);
         con_writeln();
     },
     2},
    {"300 bytes and a line end: two full buffers and the rest",
     [] {
         con_write_str(std::string(150, 'a'), 0);
         con_write_str(std::string(150, 'b'), 0);
         con_writeln();
     },
     3},
    // A number is formed in place; one that fills the buffer exactly still
    // sends it at once, as any text that fills it does.
    {"text, then a number that fills the buffer exactly",
     [] {
         con_write_str(std::string(100, 'f'), 0);
         con_write_str(std::string(25, 'g'), 0);
         con_write_int(-42, 0);
     },
     1},
    {"text that fills the buffer exactly",
     [] {
         con_write_str(std::string(100, 'f'), 0);
         con_write_str(std::string(28, 'g'), 0);
     },
     1},
    {"one character", [] { con_put_char('c'); }, 1},
};
constexpr size_t statement_count = sizeof statements / sizeof statements[0];

// Keys for the line editor: two digits, Backspace, a digit, Enter; each one
// echoed (or erased) in its own write.
constexpr char typed[] = "12\x7f"
                         "5\r";
constexpr uint64_t typed_writes = 5;

struct Counts {
    uint64_t statement[statement_count];
    uint64_t line_editor;
    int32_t line_value;
};

TEST(ConsoleWrites, OnePerFlushAndOnePerEchoedKey) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    PtyScreen screen(80, 25);
    screen.start_function([&] {
        close(report[0]);
        con_init();
        con_clear_screen();
        con_write_end();
        Counts counts{};
        for (size_t i = 0; i < statement_count; ++i) {
            const uint64_t before = write_calls();
            statements[i].run();
            counts.statement[i] = write_calls() - before;
        }
        const uint64_t before = write_calls();
        con_read_line();
        counts.line_editor = write_calls() - before;
        counts.line_value = con_read_int();
        const ssize_t n = write(report[1], &counts, sizeof counts);
        _exit(n == static_cast<ssize_t>(sizeof counts) ? 0 : 1);
    });
    close(report[1]);

    // The keys go only to an editor that has the terminal.
    ASSERT_TRUE(screen.wait_until([&] { return (screen.settings_now().c_lflag & ICANON) == 0; }));
    ASSERT_TRUE(screen.wait_for_text("wwww"));
    screen.send(typed);
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    ASSERT_EQ(end.exit_status, 0);

    Counts counts{};
    ASSERT_EQ(read(report[0], &counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
    close(report[0]);
    ASSERT_NE(write_calls(), 0u) << "no /proc/self/io";
    for (size_t i = 0; i < statement_count; ++i)
        EXPECT_EQ(counts.statement[i], statements[i].writes) << statements[i].name;
    EXPECT_EQ(counts.line_editor, typed_writes);
    EXPECT_EQ(counts.line_value, 15);
}

// An ending program writes in pieces; should the output stall for good after
// one, the terminal is left between sequences and characters and without the
// scroll region that a frame sets and resets.
TEST(ConsoleOutput, AnEndingProgramsPiecesEndAtABoundary) {
    const struct {
        const char* what;
        std::string bytes;
        size_t limit;
        size_t cut;
    } cases[] = {
        {"fits whole", "abc", 3, 3},
        {"plain text at the limit", "abcdef", 4, 4},
        {"before a sequence cut by the limit", "ab\x1b[12;3H", 6, 2},
        {"after a whole sequence", "ab\x1b[1;2Hcd", 8, 8},
        {"after ESC and one byte",
         "a\x1b"
         "7bc",
         3, 3},
        {"a lone ESC at the limit",
         "ab\x1b"
         "7",
         3, 2},
        {"a scroll region is kept with its reset",
         "x\x1b[1;256r\x1b[256;1H\r\nline\x1b[r\x1b[256;1Hy", 20, 1},
        {"the region and its reset, then more", "\x1b[1;9r\r\n\x1b[rabc", 12, 12},
        {"no boundary sooner: the whole region", "\x1b[1;9r\r\nlong\x1b[r", 3, 15},
        {"a UTF-8 character is not cut", "ab\xd0\x92\xd0\xb2", 3, 2},
        {"after a whole UTF-8 character", "ab\xd0\x92\xd0\xb2", 5, 4},
        {"ESC [ r without a region is a boundary", "\x1b[rabc", 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(detail::term_boundary_cut(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                            c.bytes.size(), c.limit),
                  c.cut);
    }
}

// The same over random frames, against cuts worked out from the pieces the
// frames are made of: text, UTF-8 characters, two-byte escapes and control
// sequences whose parameter and final bytes sit at the edges of their ranges
// (3F and 7F are no final bytes, 40 and 7E are), scroll regions set and reset.
// A cut goes after a piece, never before a continuation byte, never inside a
// region; where the rest has no cut beyond the limit, it goes whole. The bytes
// lie in a buffer of their exact size, so that a look past them shows under
// the sanitizers.
TEST(ConsoleOutput, AnEndingProgramsPiecesMatchTheCutsBetweenPieces) {
    std::mt19937_64 rng(866);
    auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
    const std::vector<std::string> texts = {"a",  "~",  " ",        "\r",
                                            "\n", "\b", "\xd0\x9f", "\xe2\x94\x80"};
    const std::string parameter_bytes = "0123456789;?\x20\x2f\x7f";
    const std::string final_bytes = "@AHJKm}~";
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        std::vector<bool> cut_after(1, false); // cut_after[n]: a cut after n bytes
        bool region = false;
        const size_t pieces = 1 + pick(12);
        for (size_t k = 0; k < pieces; ++k) {
            std::string piece;
            bool opens = false;
            bool closes = false;
            switch (pick(5)) {
            case 0:
            case 1: piece = texts[pick(texts.size())]; break;
            case 2: piece = std::string("\x1b") + "78c"[pick(3)]; break;
            case 3:
                piece = "\x1b[";
                for (size_t n = pick(4); n > 0; --n)
                    piece += parameter_bytes[pick(parameter_bytes.size())];
                piece += final_bytes[pick(final_bytes.size())];
                break;
            default:
                if (region) {
                    piece = "\x1b[r";
                    closes = true;
                } else {
                    piece = "\x1b[" + std::to_string(1 + pick(9)) + ";" +
                            std::to_string(10 + pick(9)) + "r";
                    opens = true;
                }
                break;
            }
            bytes += piece;
            cut_after.resize(bytes.size() + 1, false);
            if (opens) region = true;
            if (closes) region = false;
            cut_after[bytes.size()] = !region;
        }
        // Now and then a frame whose end is no cut: a region left open or a
        // sequence cut short.
        if (pick(8) == 0) {
            bytes += pick(2) == 0 ? "\x1b[1;5rab" : "\x1b[12";
            cut_after.resize(bytes.size() + 1, false);
        }
        const size_t count = bytes.size();
        const size_t limit = pick(count + 2);
        size_t want = count;
        if (count > limit) {
            size_t last = 0;
            size_t beyond = 0;
            for (size_t n = 1; n <= count; ++n) {
                if (!cut_after[n]) continue;
                if (n <= limit) {
                    last = n;
                } else if (beyond == 0) {
                    beyond = n;
                }
            }
            if (beyond != 0) want = last != 0 ? last : beyond;
        }
        const std::vector<uint8_t> exact(bytes.begin(), bytes.end());
        ASSERT_EQ(detail::term_boundary_cut(exact.data(), count, limit), want)
            << testing::PrintToString(bytes) << " limit " << limit;
    }
}

} // namespace
