// SPDX-License-Identifier: MIT
// The output statements: write operations append to the output buffer, a
// statement's end shows it through the screen model and the renderer of the
// output stream, and the frame goes to the terminal owner in one write. The
// fixed point after every flush acts on what the signals left.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <numcon/console.hpp>

#include "console/cp866.hpp"
#include "console/render.hpp"
#include "console/render_frame.hpp"
#include "console/statement.hpp"
#include "console/terminal_owner.hpp"
#include "text/digits.hpp"

namespace numcon {

namespace detail {

Console con;

namespace {

void make_room(size_t count) {
    if (con.frame.room() < frame_room_for(count)) con_commit();
}

// The terminal's cursor is asked for once, when the first text is to be drawn
// without a clear or a goto before it. No answer: the terminal's cursor goes
// to where the model can be sure of it, the left column of the bottom row (the
// row that scrolls alike on both sides).
void learn_cursor() {
    con.screen.cursor_known = true;
    const ScreenWindow& window = con.screen.window;
    unsigned column = 0;
    unsigned row = 0;
    if (term_modes().input_terminal && !con.terminating && keys_ask_cursor(column, row)) {
        con.screen.cursor_column =
            static_cast<uint8_t>(column <= window.right ? column : window.right);
        con.screen.cursor_row = static_cast<uint8_t>(row <= window.bottom ? row : window.bottom);
        // Beyond the window, on a terminal larger than the cells reach: the
        // terminal's cursor comes into the window with the model's.
        if (column > window.right || row > window.bottom) {
            make_room(0);
            con.terminal_renderer.cursor_position();
        }
        return;
    }
    con.screen.cursor_column = 0;
    con.screen.cursor_row = window.bottom;
    con.frame.add('\r');
}

void repaint() {
    con.repaint_wanted = false;
    con.repainting = true;
    unsigned row = 0;
    do {
        make_room(con.screen.columns * 3u + 64u);
        row = con.terminal_renderer.repaint(row);
    } while (row < con.screen.rows);
    con_commit();
    con.repainting = false;
}

// The window as the terminal has it now. A line the editor holds is laid out
// again from its start at the new width: cut at a narrower width, it would no
// longer be the line the editor's keys erase and extend.
void follow_window_size() {
    unsigned columns = 0;
    unsigned rows = 0;
    if (!term_size(columns, rows)) return;
    if (columns != con.screen.columns || rows != con.screen.rows ||
        (rows > screen_max_cells) != con.screen.rows_below) {
        const EditorLine line = con.editor_line;
        const bool editing = line.bytes != nullptr && line.length > 0 && con.screen.keep_cells;
        // Where the line starts and how many rows it spans, at the old width
        // (the cursor is after its last byte, the wrap immediate).
        const unsigned old_columns = con.screen.columns;
        const unsigned offset = line.start_column + line.length;
        const unsigned up = offset / old_columns;
        const unsigned start_row = con.screen.cursor_row >= up ? con.screen.cursor_row - up : 0u;
        screen_resize(con.screen, columns, rows);
        if (editing) {
            const ScreenWindow& w = con.screen.window;
            const unsigned row = start_row <= w.bottom ? start_row : w.bottom;
            const unsigned column = line.start_column <= w.right ? line.start_column : w.right;
            screen_blank_from(con.screen, column, row, up + 1u);
            con.screen.cursor_column = static_cast<uint8_t>(column);
            con.screen.cursor_row = static_cast<uint8_t>(row);
            // A start beyond the new last column moves to it: the next resize
            // blanks the line from where it now starts.
            con.editor_line.start_column = static_cast<uint8_t>(column);
            NoChanges none;
            screen_put(con.screen, line.bytes, line.length, none);
        }
    }
    con.repaint_wanted = con.drawing_screen;
}

// Back from a stop, or perhaps back in the foreground: in the foreground the
// terminal is the program's again (raw mode, the window's size read again,
// since a job away from the foreground gets no SIGWINCH, and the picture
// drawn from the model); in the background it is the shell's and is left
// alone, while the waits for a key look out for the foreground.
void take_terminal_back() {
    if (term_take_continue()) con.resume_wanted = true;
    if (!con.resume_wanted) return;
    if (!term_in_foreground()) {
        term_watch_foreground(true);
        return;
    }
    con.resume_wanted = false;
    term_watch_foreground(false);
    term_raw_on();
    // What the shell wrote meanwhile goes; the program's screen comes back.
    follow_window_size();
}

void append_bytes(const uint8_t* bytes, size_t count) {
    OutputChannel& out = con.output;
    while (count > 0) {
        const size_t room = OutputChannel::capacity - out.fill;
        const size_t n = count < room ? count : room;
        std::memcpy(out.out_buffer + out.fill, bytes, n);
        out.fill = static_cast<uint16_t>(out.fill + n);
        bytes += n;
        count -= n;
        if (out.fill == OutputChannel::capacity) con_flush();
    }
}

void append_blanks(int32_t count) {
    static const uint8_t blanks[32] = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                       0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                       0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                       0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    while (count > 0) {
        const size_t n = count < 32 ? static_cast<size_t>(count) : 32u;
        append_bytes(blanks, n);
        count -= static_cast<int32_t>(n);
    }
}

// NUMCON_CONSOLE_WAITS, for tests: "give_up=MS,answer=MS,esc=MS,sequence=MS",
// any of them, in any order; the others keep their values. A test sets a wait
// far longer than anything it does, or far shorter, so that no outcome
// depends on how fast the machine is.
void waits_from_environment() {
    const char* text = std::getenv("NUMCON_CONSOLE_WAITS");
    if (text == nullptr) return;
    TerminalWaits waits = term_waits();
    while (*text != '\0') {
        const char* equals = std::strchr(text, '=');
        if (equals == nullptr) break;
        char* end = nullptr;
        const long value = std::strtol(equals + 1, &end, 10);
        if (end == equals + 1 || value < 0 || value > 3600000) break;
        const std::string_view name(text, static_cast<size_t>(equals - text));
        const int ms = static_cast<int>(value);
        if (name == "give_up") {
            waits.give_up_ms = ms;
        } else if (name == "answer") {
            waits.cursor_answer_ms = ms;
        } else if (name == "esc") {
            con.key_timing.esc_wait_ms = ms;
        } else if (name == "sequence") {
            con.key_timing.sequence_wait_ms = ms;
        }
        text = *end == ',' ? end + 1 : end;
        if (*end != ',') break;
    }
    term_set_waits(waits);
}

void init_console() {
    con.state.initialized = true;
    con.state.break_checking = true;
    waits_from_environment();
    term_open(con_last_words);
    con_register_exit();
    unsigned columns = 80;
    unsigned rows = 25;
    term_size(columns, rows);
    screen_reset(con.screen, columns, rows, 0, 0);
    con.drawing_screen = term_modes().output_screen;
    con.renderer = con.drawing_screen ? static_cast<ScreenChanges*>(&con.terminal_renderer)
                                      : static_cast<ScreenChanges*>(&con.transcript_renderer);
    // A transcript needs no cursor and no cells (it is never drawn again); a
    // screen learns its cursor with its first text.
    con.screen.cursor_known = !con.drawing_screen;
    con.screen.keep_cells = con.drawing_screen;
    term_raw_on();
    // The channels start empty as every global does; text appended before the
    // first flush (which calls this) must not be dropped here.
}

} // namespace

void con_init_once() {
    {
        ConsoleBusy busy;
        init_console();
    }
    con_end_if_signalled();
}

void con_show_long(const uint8_t* bytes, size_t count) {
    if (!con.screen.cursor_known) learn_cursor();
    while (count > 0) {
        const size_t n = count < 256 ? count : 256;
        make_room(n);
        screen_put(con.screen, bytes, n, *con.renderer);
        bytes += n;
        count -= n;
    }
}

void con_show_release_held() {
    con.transcript_renderer.release_held();
}

void con_commit() {
    con.terminal_renderer.end_frame(); // only ever set on a screen
    // Before a write to the terminal: back from a stop or in the foreground
    // again, the picture is drawn from the model, which holds the frame's
    // changes already.
    if ((con.resume_wanted || term_continue_pending()) && !con.repainting && !con.terminating) {
        take_terminal_back();
        if (con.repaint_wanted) {
            con.frame.length = 0;
            repaint();
            con.deferred_work = con.resume_wanted;
            return;
        }
    }
    if (con.frame.length == 0) return;
    WriteResult result = WriteResult::done;
    if (!con.output_stalled) result = term_write(con.frame.bytes, con.frame.length);
    con.frame.length = 0;
    if (result == WriteResult::stalled) con.output_stalled = true;
    if (con.terminating) return;
    // Stuck output is given up only when the program is to end anyway: end
    // the way that was asked for (the later text is dropped).
    if (result == WriteResult::stalled) con_service();
    if (result == WriteResult::lost) con_end_output_lost();
}

void con_emit(const char* bytes, size_t count) {
    make_room(count);
    con.frame.add(bytes, count);
    con_commit();
}

void con_service_events() {
    con.deferred_work = false;
    if (con.terminating) return;
    if (term_ending_signal() != 0) con_end_by_signal(term_ending_signal());
    if (term_take_break()) {
        if (con.state.break_checking) con_end_by_break();
    }
    if (term_take_resize()) follow_window_size();
    take_terminal_back();
    if (con.repaint_wanted && !con.resume_wanted) repaint();
    con.deferred_work = con.resume_wanted || con.repaint_wanted;
}

// Kept out of line: the fast path that calls it stays small.
[[gnu::noinline]] void con_append_slow(std::string_view text, int16_t width) {
    append_blanks(int32_t{width} - static_cast<int32_t>(text.size()));
    append_bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void con_flush() {
    con_ensure_init();
    {
        ConsoleBusy busy;
        con_show(con.output.out_buffer, con.output.fill);
        con.output.fill = 0;
        con_commit();
    }
    con_service();
}

// Decimal text of value into out (at least 11 bytes); returns its length.
// The digits come from the numbers' digit writer.
size_t format_int(int32_t value, char* out) {
    // Through the unsigned magnitude so that -2147483648 needs no special case.
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The number of digits from the number of bits (1233 / 4096 ~ log10 2);
    // magnitude | 1 has as many digits as magnitude and at least one bit.
    static const uint32_t powers[10] = {1,      10,      100,      1000,      10000,
                                        100000, 1000000, 10000000, 100000000, 1000000000};
    const uint32_t odd = magnitude | 1u;
    const unsigned bits = 32u - static_cast<unsigned>(__builtin_clz(odd));
    const unsigned below = bits * 1233u >> 12;
    const size_t digits = below + 1u - (odd < powers[below] ? 1u : 0u);
    size_t length = 0;
    if (value < 0) out[length++] = '-';
    length += digits;
    out[length - 1] = '0'; // 0 itself, for which the writer puts nothing
    put_digits_before(out + length, magnitude);
    return length;
}

} // namespace detail

void con_init() {
    detail::con_ensure_init();
}

void con_write_str(std::string_view text, int16_t width) {
    detail::con_append(text, width);
}

namespace {

// The code page 866 byte of the UTF-8 character at p (before end) and its
// length in bytes: '?' for a character that the code page lacks, and for each
// byte of a malformed sequence (length 1).
struct Utf8Step {
    char byte;
    int length;
};

Utf8Step cp866_of_utf8(const unsigned char* p, const unsigned char* end) {
    uint32_t cp = 0;
    const int length = detail::utf8_decode(p, static_cast<size_t>(end - p), cp);
    if (length <= 0) return {'?', 1};
    const int byte = cp < 0x80 ? static_cast<int>(cp) : detail::cp866_from_unicode(cp);
    return {static_cast<char>(byte < 0 ? '?' : byte), length};
}

} // namespace

void con_write_utf8(std::string_view text, int16_t width) {
    if (io_result != 0) return;
    // Converted in pieces, without allocating: first the count of characters
    // for the blanks in front, then the bytes, appended as con_write_str
    // appends a text that does not take the short road.
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    int32_t characters = 0;
    for (const unsigned char* p = begin; p < end; p += cp866_of_utf8(p, end).length)
        ++characters;
    if (int32_t{width} > characters)
        detail::con_append_slow(std::string_view(), static_cast<int16_t>(width - characters));
    char piece[64];
    std::size_t fill = 0;
    for (const unsigned char* p = begin; p < end;) {
        const Utf8Step step = cp866_of_utf8(p, end);
        piece[fill++] = step.byte;
        p += step.length;
        if (fill == sizeof piece || p >= end) {
            detail::con_append_slow(std::string_view(piece, fill), 0);
            fill = 0;
        }
    }
}

void con_write_char(uint8_t c, int16_t width) {
    const char byte = static_cast<char>(c);
    detail::con_append(std::string_view(&byte, 1), width);
}

void con_write_int(int32_t value, int16_t width) {
    if (io_result != 0) return;
    char* text = reinterpret_cast<char*>(detail::con_append_place());
    detail::con_append_formed(detail::format_int(value, text), width);
}

void con_write_end() {
    if (io_result != 0) return;
    detail::con_flush();
}

void con_writeln() {
    if (io_result != 0) return;
    detail::con_append(std::string_view("\r\n", 2), 0);
    detail::con_flush();
}

void con_put_char(uint8_t c) {
    detail::con_ensure_init();
    {
        detail::ConsoleBusy busy;
        detail::con_show(&c, 1);
        detail::con_commit();
    }
    detail::con_end_if_signalled();
}

void con_clear_screen() {
    detail::con_ensure_init();
    {
        detail::ConsoleBusy busy;
        detail::make_room(0);
        detail::screen_clear(detail::con.screen, *detail::con.renderer);
    }
    detail::con_end_if_signalled();
}

void con_goto(uint8_t column, uint8_t row) {
    detail::con_ensure_init();
    {
        detail::ConsoleBusy busy;
        detail::make_room(0);
        detail::screen_goto(detail::con.screen, column, row, *detail::con.renderer);
    }
    detail::con_end_if_signalled();
}

} // namespace numcon
