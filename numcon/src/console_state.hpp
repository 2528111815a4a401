// The console state record and the output channel that every write operation
// appends to (the integer and text writers here, the real-number writers of the
// number text forms alike).
#pragma once

#include <csignal>
#include <cstdint>
#include <string_view>

namespace numcon::detail {

// 0-based screen cells, inclusive; the whole screen as found.
struct ConsoleWindow {
    uint8_t left;
    uint8_t top;
    uint8_t right;
    uint8_t bottom;
};

struct ConsoleState {
    ConsoleWindow window;
    uint8_t text_attr;
    uint8_t normal_attr;
    bool break_checking;
    // Our own model of the cursor (0-based screen cell). Terminals defer the
    // wrap after the last column; this model does not, so it is the truth and
    // the terminal is told where the cursor is whenever they may disagree.
    uint8_t cursor_column;
    uint8_t cursor_row;
    // true: standard input and output are both a terminal driven in raw mode;
    // false: plain UTF-8 transcript on standard output, bytes from standard input.
    bool terminal;
};

extern ConsoleState con_state;

struct OutputChannel {
    uint8_t out_buffer[128];
    uint16_t fill; // 0..128
};

extern OutputChannel con_output;

// Set by the break key (SIGINT, or byte 03 from the key read) at any moment;
// acted on at the next flush and after every key read.
extern volatile std::sig_atomic_t break_pending;

// Appends `text` right-aligned in `width` (blanks first when width exceeds the
// length; never truncates). Does nothing while io_result != 0. Flushes each time
// the buffer fills to 128 bytes.
void con_append(std::string_view text, int16_t width);

// Puts the buffered bytes on the screen, then acts on a pending break or signal.
void con_flush();

// Number of write(2) calls made to standard output for console text; lets a
// test see that a write statement reaches the terminal in one piece.
extern uint32_t con_terminal_writes;

} // namespace numcon::detail
