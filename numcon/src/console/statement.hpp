// SPDX-License-Identifier: MIT
// The statement layer's records and joints: the console state, the output and
// input channels, the screen model they draw on, and the fixed points where
// pending signals and the break key are acted on. Only this layer ends the
// program.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <numcon/console.hpp>

#include "console/copy_bytes.hpp"
#include "console/key_decoder.hpp"
#include "console/render.hpp"
#include "console/render_frame.hpp"
#include "console/screen_model.hpp"
#include "console/terminal_owner.hpp"

namespace numcon::detail {

struct ConsoleState {
    // While on, the break key (SIGINT, or byte 03 from the key read) ends the
    // program at the next fixed point.
    bool break_checking;
    bool initialized;
};

struct OutputChannel {
    // Flushed when it fills to 128 bytes.
    static constexpr size_t capacity = 128;
    // Room beyond: a number's text is formed where it is to go, and moved
    // only in the rare case that it does not fit.
    static constexpr size_t spare = 72;
    uint8_t out_buffer[capacity + spare];
    uint16_t fill; // 0..128
};

struct InputChannel {
    // The current line: at most 126 typed bytes, then 0D 0A. A new line is typed
    // over the old one; the bytes beyond it keep their old contents so that
    // Ctrl-D and Ctrl-F can bring them back.
    uint8_t line_buffer[128];
    uint16_t position; // next unread byte
    uint16_t end;      // number of valid bytes; position == end: used up
};

// How long a lone ESC from a terminal waits for a following byte before it
// counts as the Esc key, and how long the rest of a sequence may trail behind
// its start. Tests set their own values.
struct KeyTiming {
    int esc_wait_ms;
    int sequence_wait_ms;
};

// The line the keyboard editor holds while it waits for keys: a window
// resized meanwhile shows it again from where it starts, at the new width.
struct EditorLine {
    const uint8_t* bytes; // nullptr: no line is being edited
    uint16_t length;
    uint8_t start_column;
};

// The console's state: one object, owned by this layer. The terminal owner
// and the screen model keep their own.
struct Console {
    ConsoleState state;
    // The screen as the console believes it to be; the terminal is drawn from it.
    ScreenModel screen;
    OutputChannel output;
    InputChannel input;
    // The pending bytes for the terminal owner, and the renderer of the
    // output stream that fills it, chosen once by con_init: the terminal's
    // when drawing_screen, else the transcript's.
    OutputFrame frame;
    TerminalRenderer terminal_renderer{frame, screen};
    TranscriptRenderer transcript_renderer{frame};
    ScreenChanges* renderer = &transcript_renderer;
    bool drawing_screen;
    // Work left for a later fixed point (a repaint, a return to raw mode).
    bool deferred_work;
    // Back from a stop: raw mode again once in the foreground.
    bool resume_wanted;
    // The terminal's picture may differ from the model's.
    bool repaint_wanted;
    bool repainting;
    // Output stuck while the program was ending: nothing more is written.
    bool output_stalled;
    // The way out has begun (con_shutdown).
    bool terminating;
    // A lost standard output has been told on standard error.
    bool lost_output_told;
    // Console operations under way (ConsoleBusy): while one runs, the ending
    // routine leaves a signal to the fixed point after it.
    volatile std::sig_atomic_t busy;
    // The key decoder's state between keys: where the queue's bytes stand.
    KeyDecoder key_decoder;
    KeyTiming key_timing = {50, 100};
    EditorLine editor_line;
};
extern Console con;

// con_init once, whoever comes first.
inline void con_ensure_init();
void con_init_once();
inline void con_ensure_init() {
    if (!con.state.initialized) con_init_once();
}

// Appends `text` right-aligned in `width` (blanks first when width exceeds the
// length; never truncates). Does nothing while io_result != 0. Flushes each time
// the buffer fills to 128 bytes.
inline void con_append(std::string_view text, int16_t width);
// The rest: blanks first, or a buffer that fills.
void con_append_slow(std::string_view text, int16_t width);
// A text formed in place: up to OutputChannel::spare bytes are written at
// con_append_place(), then con_append_formed takes `length` of them as
// con_append would take them from elsewhere.
inline uint8_t* con_append_place() {
    return con.output.out_buffer + con.output.fill;
}
inline void con_append_formed(size_t length, int16_t width);
// Puts the buffered bytes on the screen, then acts on a pending break or signal.
void con_flush();
// Decimal text of value into out (at least 11 bytes); returns its length.
size_t format_int(int32_t value, char* out);

// Screen bytes through the model and the renderer into the pending frame.
inline void con_show(const uint8_t* bytes, size_t count);
void con_show_long(const uint8_t* bytes, size_t count);
// Writes the pending frame to the terminal owner; the program ends here when
// standard output is lost, or stuck while the program was to end anyway.
void con_commit();
// The fixed point: acts on a resize, a return from a stop, a terminating signal
// or the break key (these two do not return).
inline void con_service();
void con_service_events();
// Appends bytes that are not screen text (the run-time error line) and writes.
void con_emit(const char* bytes, size_t count);

// The key read (statement_keys.cpp) waits for more bytes when the key
// decoder needs them, as long as `wait` allows on a terminal, acting on the
// signals that arrive meanwhile. False when no more will come for this key:
// the decoder ends it with what is queued.
bool keys_wait(KeyWait wait);

// The transcript's held carriage return goes out (at the end).
void con_show_release_held();

// The ways out (statement_ways_out.cpp).
// The ending routine: a terminating signal while no console operation runs
// shows what is pending, gives the terminal back and ends as the signal
// (async-signal-safe). During an operation it returns at once.
void con_last_words(int sig);
// At the first console statement: the end of the process shows the pending
// text, and a fault of the numbers becomes the console's run-time error.
void con_register_exit();
// Shows what is pending and gives the terminal back; done once.
void con_shutdown();
[[noreturn]] void con_end_by_break();
[[noreturn]] void con_end_by_signal(int sig);
[[noreturn]] void con_end_output_lost();

// Asks the terminal where its cursor is (0-based), waiting once for at most
// the cursor-answer wait; keys typed meanwhile stay queued.
bool keys_ask_cursor(unsigned& column, unsigned& row);

// Forgets keys typed ahead (the break key's way out).
void keys_discard_typeahead();

// Marks a console operation for its scope: a signal that ends the process
// and comes meanwhile is only noted, because the records it would show may be
// half changed. The caller acts on the note at the fixed point after the
// scope (con_service, or con_end_if_signalled where the break key and a
// resize wait for a later one). The fences keep the compiler from moving the
// records' stores across the mark.
class ConsoleBusy {
  public:
    ConsoleBusy() {
        con.busy = con.busy + 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~ConsoleBusy() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        con.busy = con.busy - 1;
    }
    ConsoleBusy(const ConsoleBusy&) = delete;
    ConsoleBusy& operator=(const ConsoleBusy&) = delete;
};

// The fixed point after an operation that acts on nothing else: a signal that
// ends the process and came while it ran ends it now.
inline void con_end_if_signalled() {
    if (term_notes.ending != 0 && !con.terminating) con_end_by_signal(term_notes.ending);
}

inline void con_service() {
    if (term_event_pending() || con.deferred_work) con_service_events();
}

inline void con_show(const uint8_t* bytes, size_t count) {
    if (count <= 256 && con.screen.cursor_known && con.frame.room() >= frame_room_for(count)) {
        screen_put(con.screen, bytes, count, *con.renderer);
        return;
    }
    con_show_long(bytes, count);
}

// A signal handler that shows the buffer sees `fill` either before or after an
// append, both whole: appends need no bracket until they flush.
inline void con_append(std::string_view text, int16_t width) {
    if (io_result != 0) return;
    OutputChannel& out = con.output;
    const size_t length = text.size();
    if (int32_t{width} <= static_cast<int32_t>(length) &&
        out.fill + length < OutputChannel::capacity) {
        copy_bytes(out.out_buffer + out.fill, text.data(), length);
        out.fill = static_cast<uint16_t>(out.fill + length);
        return;
    }
    con_append_slow(text, width);
}

inline void con_append_formed(size_t length, int16_t width) {
    if (io_result != 0) return;
    OutputChannel& out = con.output;
    if (int32_t{width} <= static_cast<int32_t>(length) &&
        out.fill + length < OutputChannel::capacity) {
        out.fill = static_cast<uint16_t>(out.fill + length);
        return;
    }
    // Blanks go first, or the buffer fills: the text moves out of their way.
    char text[OutputChannel::spare];
    std::memcpy(text, out.out_buffer + out.fill, length);
    con_append_slow(std::string_view(text, length), width);
}

} // namespace numcon::detail
