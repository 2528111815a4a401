// The screen model and its two back ends. The model (window, cursor) follows
// the console's rules byte by byte; the back end turns each byte into terminal
// output (raw terminal: UTF-8 plus a few control sequences) or into a plain
// UTF-8 transcript. Output is collected in `frame` and written with one
// write(2) per commit, so a write statement reaches the terminal in one piece.
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "console_backend.hpp"
#include "console_state.hpp"
#include "cp866.hpp"

namespace numcon::detail {

ConsoleState con_state;
uint32_t con_terminal_writes;
bool screen_output_lost;

namespace {

// Room for a full output buffer of the worst kind (each byte a wrap: three
// UTF-8 bytes and CR LF) several times over; when it does fill, it is written
// out early rather than grown.
constexpr size_t frame_capacity = 4096;
uint8_t frame[frame_capacity];
size_t frame_length;
bool held_cr;

void frame_add(const char* bytes, size_t count) {
    if (frame_length + count > frame_capacity) screen_commit();
    std::memcpy(frame + frame_length, bytes, count);
    frame_length += count;
}

void frame_add(const char* text) { frame_add(text, std::strlen(text)); }

size_t put_decimal(char* out, unsigned value) {
    char digits[8];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

// Tells the terminal where our cursor is.
void emit_cursor_position() {
    char seq[16];
    size_t n = 0;
    seq[n++] = '\x1b';
    seq[n++] = '[';
    n += put_decimal(seq + n, con_state.cursor_row + 1u);
    seq[n++] = ';';
    n += put_decimal(seq + n, con_state.cursor_column + 1u);
    seq[n++] = 'H';
    frame_add(seq, n);
}

// Acts on a size change or a terminal that was left meanwhile (stopped job).
void service_terminal_events() {
    if (winch_pending) {
        winch_pending = 0;
        window_from_terminal();
        ConsoleWindow& w = con_state.window;
        if (con_state.cursor_column > w.right) con_state.cursor_column = w.right;
        if (con_state.cursor_row > w.bottom) con_state.cursor_row = w.bottom;
        resync_pending = 1;
    }
    if (resync_pending) {
        resync_pending = 0;
        if (con_state.terminal) emit_cursor_position();
    }
}

// Down one row, or scroll the window on its bottom row. In raw mode a line feed
// does exactly that on the terminal too (the window is the whole screen).
void line_feed() {
    if (con_state.cursor_row < con_state.window.bottom) ++con_state.cursor_row;
}

} // namespace

void screen_put(uint8_t b) {
    if (winch_pending || resync_pending) service_terminal_events();
    ConsoleState& s = con_state;
    const ConsoleWindow& w = s.window;
    const bool terminal = s.terminal;
    if (!terminal && held_cr && b != 0x0A) {
        frame_add("\r", 1);
        held_cr = false;
    }
    switch (b) {
    case 0x07: frame_add("\a", 1); return;
    case 0x08:
        if (s.cursor_column > w.left) {
            --s.cursor_column;
            frame_add("\b", 1);
        }
        return;
    case 0x0D:
        s.cursor_column = w.left;
        if (terminal) {
            frame_add("\r", 1);
        } else {
            held_cr = true;
        }
        return;
    case 0x0A:
        line_feed();
        held_cr = false;
        frame_add("\n", 1);
        return;
    default: break;
    }
    char glyph[4];
    frame_add(glyph, cp866_to_utf8(b, glyph));
    if (s.cursor_column < w.right) {
        ++s.cursor_column;
        return;
    }
    // The terminal would leave its cursor on the last column until the next
    // byte; the console wraps at once, so the terminal is moved along now.
    s.cursor_column = w.left;
    line_feed();
    if (terminal) frame_add("\r\n", 2);
}

void screen_refresh() {
    service_terminal_events();
    screen_commit();
}

void screen_release_held() {
    if (held_cr) {
        held_cr = false;
        frame_add("\r", 1);
    }
}

void screen_clear() {
    if (winch_pending || resync_pending) service_terminal_events();
    con_state.cursor_column = con_state.window.left;
    con_state.cursor_row = con_state.window.top;
    // The window is the whole screen, so clearing the screen clears the window.
    if (con_state.terminal) frame_add("\x1b[H\x1b[2J");
}

void screen_goto(uint8_t column, uint8_t row) {
    if (winch_pending || resync_pending) service_terminal_events();
    const ConsoleWindow& w = con_state.window;
    if (column == 0 || row == 0) return;
    const unsigned target_column = w.left + column - 1u;
    const unsigned target_row = w.top + row - 1u;
    if (target_column > w.right || target_row > w.bottom) return;
    con_state.cursor_column = static_cast<uint8_t>(target_column);
    con_state.cursor_row = static_cast<uint8_t>(target_row);
    if (con_state.terminal) emit_cursor_position();
}

void screen_commit() {
    size_t done = 0;
    while (done < frame_length && !screen_output_lost) {
        const ssize_t n = write(STDOUT_FILENO, frame + done, frame_length - done);
        ++con_terminal_writes;
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out = {STDOUT_FILENO, POLLOUT, 0};
            poll(&out, 1, -1);
        } else {
            screen_output_lost = true;
        }
    }
    frame_length = 0;
    if (screen_output_lost && !con_terminating) con_end_output_lost();
}

} // namespace numcon::detail
