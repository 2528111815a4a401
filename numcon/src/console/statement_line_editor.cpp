// SPDX-License-Identifier: MIT
// The keyboard line editor: fills the input channel with one typed line.
#include <numcon/console.hpp>
#include <numcon/text.hpp>

#include "console/statement.hpp"

namespace numcon {

namespace detail {

namespace {

constexpr uint16_t max_typed = 126; // leaves room for the line end

void echo_erase() {
    static const uint8_t erase[3] = {0x08, 0x20, 0x08};
    con_show(erase, 3);
}

// One byte of the previous line (or one just erased) comes back.
bool recall_one(uint16_t& n, uint16_t recall_limit) {
    const uint8_t* line = con.input.line_buffer;
    if (n == recall_limit || n >= max_typed || line[n] < 0x20) return false;
    ++n;
    return true;
}

std::span<const uint8_t> queued_keys() {
    const uint8_t* bytes = nullptr;
    const size_t count = term_queued(bytes);
    return {bytes, count};
}

// The typed bytes line[shown..n) go on the screen when something else is to
// show, before every wait for a key, and after each key from a terminal.
struct Echo {
    uint16_t shown = 0;

    void catch_up(const uint8_t* line, uint16_t n) {
        if (n > shown) con_show(line + shown, n - shown);
        shown = n;
    }
};

// The line editor, inside a console operation.
void read_line() {
    uint8_t* line = con.input.line_buffer;
    uint16_t n = 0;
    uint16_t recall_limit = con.input.position;
    Echo echo;
    bool more_may_come = true;
    con.editor_line = {line, 0, con.screen.cursor_column};
    // What a resize during a wait or at a fixed point lays out again.
    const auto hold_line = [&] {
        con.editor_line.length = n;
        if (n == 0) con.editor_line.start_column = con.screen.cursor_column;
    };
    for (;;) {
        // The keys are decoded where they are queued, each key's bytes taken
        // before anything else can look at the queue. Anything shown may
        // read more into it (the cursor query), so it is looked at anew.
        const std::span<const uint8_t> queue = queued_keys();
        KeyStep key = decode_key(con.key_decoder, queue, more_may_come);
        if (key.key == Key::need_more) {
            // Whatever was put on the screen shows before the wait for a key.
            echo.catch_up(line, n);
            con_commit();
            hold_line();
            more_may_come = keys_wait(key.wait);
            continue;
        }
        // Keys from a terminal are echoed each in its own write, as they are
        // typed; from a stream a run of them goes at once.
        if (key.key == Key::text && term_modes().input_terminal) key.length = 1;
        term_take(key.length);
        const uint8_t* const key_bytes = queue.data();
        more_may_come = true;
        if (key.key == Key::none) continue;
        if (key.key == Key::break_key && con.state.break_checking) term_note_break();
        // Typed bytes go to the line at once, before anything can move the
        // queue; those beyond the 126th are ignored, without an echo.
        size_t typed = 0;
        if (key.key == Key::text || key.key == Key::character) {
            typed = key.key == Key::text ? key.length : 1;
            if (typed > size_t{max_typed} - n) typed = size_t{max_typed} - n;
            copy_bytes(line + n, key.key == Key::text ? key_bytes : &key.byte, typed);
        }
        // The fixed point after every key, with the screen as the keys left it.
        if (term_event_pending() || con.deferred_work) {
            echo.catch_up(line, n);
            hold_line();
            con_service_events();
        }
        if (key.key == Key::enter || key.key == Key::end) {
            // End of input in the middle of a line: the line still counts, as
            // if Enter had ended it; the next call brings the empty line.
            if (key.key == Key::enter || n > 0) {
                line[n] = 0x0D;
                line[n + 1] = 0x0A;
                n = static_cast<uint16_t>(n + 2);
                con_show(line + echo.shown, n - echo.shown);
            }
            con_commit();
            break;
        }
        switch (key.key) {
        case Key::text:
        case Key::character:
            n = static_cast<uint16_t>(n + typed);
            if (n > recall_limit) recall_limit = n;
            break;
        case Key::backspace:
        case Key::ctrl_s:
            if (n > 0) {
                echo.catch_up(line, n);
                echo_erase();
                echo.shown = --n;
                if (n == 0) con.editor_line.start_column = con.screen.cursor_column;
            }
            break;
        case Key::esc:
        case Key::ctrl_a:
            echo.catch_up(line, n);
            for (; n > 0; --n)
                echo_erase();
            echo.shown = 0;
            con.editor_line.start_column = con.screen.cursor_column;
            break;
        case Key::ctrl_d: recall_one(n, recall_limit); break;
        case Key::ctrl_f:
            while (recall_one(n, recall_limit)) {
            }
            break;
        default: break; // other control keys, keys without a character
        }
        if (term_modes().input_terminal) {
            echo.catch_up(line, n);
            con_commit();
        }
    }
    con.editor_line.bytes = nullptr;
    con.input.position = 0;
    con.input.end = n;
}

} // namespace

} // namespace detail

void con_read_line() {
    detail::con_ensure_init();
    {
        detail::ConsoleBusy busy;
        detail::read_line();
    }
    detail::con_end_if_signalled();
}

} // namespace numcon
