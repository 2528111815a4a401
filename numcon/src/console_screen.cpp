// The screen model and its two back ends. The model (window, cursor) follows
// the console's rules byte by byte; the back end turns each byte into terminal
// output (raw terminal: UTF-8 plus a few control sequences) or into a plain
// UTF-8 transcript. Output is collected in `frame` and written with one
// write(2) per commit, so a write statement reaches the terminal in one piece.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "console_backend.hpp"
#include "console_state.hpp"
#include "cp866.hpp"

namespace numcon::detail {

ConsoleState con_state;
uint32_t con_terminal_writes;
bool screen_output_lost;
int screen_output_errno;

namespace {

// Once the program is ending, output that takes no byte for this long is given
// up: a terminal or pipe that nobody reads must not keep a program alive that
// was told to end.
constexpr long ending_wait_ms = 1000;
// While ending, no single write may block for longer than the wait before it.
constexpr size_t ending_chunk = 512;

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

namespace {

// The break key, a terminating signal or the way out itself.
bool program_ending() {
    return con_terminating || fatal_signal != 0 || break_pending != 0;
}

// Waits until standard output takes bytes (at once unless it is stuck: a
// terminal whose reader has stopped, a full pipe). The console's signals get in
// only inside the wait, so one that comes just before it still ends the wait.
// False: the program is ending and the output has not moved for a while.
bool wait_for_output() {
    sigset_t console_signals;
    sigset_t old_mask;
    con_signal_set(console_signals);
    for (;;) {
        sigprocmask(SIG_BLOCK, &console_signals, &old_mask);
        const bool ending = program_ending();
        pollfd out = {STDOUT_FILENO, POLLOUT, 0};
        const timespec limit = {ending_wait_ms / 1000, ending_wait_ms % 1000 * 1000000L};
        const int ready = ppoll(&out, 1, ending ? &limit : nullptr, &old_mask);
        const int poll_errno = errno;
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        if (ready > 0) return true; // writable, or an error that write(2) will report
        if (ready == 0) return false;
        if (poll_errno != EINTR) return true;
    }
}

} // namespace

bool screen_output_stalled;

void screen_commit() {
    size_t done = 0;
    bool stalled_now = false;
    while (done < frame_length && !screen_output_lost && !screen_output_stalled) {
        if (!wait_for_output()) {
            screen_output_stalled = stalled_now = true;
            break;
        }
        size_t count = frame_length - done;
        if (program_ending() && count > ending_chunk) count = ending_chunk;
        const ssize_t n = write(STDOUT_FILENO, frame + done, count);
        ++con_terminal_writes;
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        } else {
            screen_output_lost = true;
            screen_output_errno = n < 0 ? errno : EIO;
        }
    }
    frame_length = 0;
    if (con_terminating) return;
    // Stuck output is given up only when the program is to end anyway: end the
    // way that was asked for (the later text is dropped).
    if (stalled_now) con_service_events();
    if (screen_output_lost) con_end_output_lost();
}

void screen_emit(const char* bytes, size_t count) {
    frame_add(bytes, count);
    screen_commit();
}

} // namespace numcon::detail
