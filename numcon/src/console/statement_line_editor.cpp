// SPDX-License-Identifier: MIT
// The keyboard line editor: fills the input channel with one typed line.
#include <numcon/console.hpp>
#include <numcon/text.hpp>

#include "console/statement.hpp"

namespace numcon {

namespace detail {

namespace {

constexpr uint16_t max_typed = 126; // leaves room for the line end

void echo(uint8_t b) {
    con_show(&b, 1);
}

void echo_line_end() {
    static const uint8_t line_end[2] = {0x0D, 0x0A};
    con_show(line_end, 2);
}

void echo_erase() {
    static const uint8_t erase[3] = {0x08, 0x20, 0x08};
    con_show(erase, 3);
}

// One byte of the previous line (or one just erased) comes back.
bool recall_one(uint16_t& n, uint16_t recall_limit) {
    uint8_t* line = con.input.line_buffer;
    if (n == recall_limit || n >= max_typed || line[n] < 0x20) return false;
    echo(line[n]);
    ++n;
    return true;
}

// The line editor, inside a console operation.
void read_line() {
    uint8_t* line = con.input.line_buffer;
    // From a stream, a plain line that is there already is taken whole: the
    // same bytes and echo as key by key, the fixed point once after its keys.
    size_t typed = 0;
    con.key_pending_code = 0;
    if (keys_take_plain_line(line, max_typed, typed)) {
        line[typed] = 0x0D;
        line[typed + 1] = 0x0A;
        con_service();
        con_show(line, typed + 2);
        con_commit();
        con.input.position = 0;
        con.input.end = static_cast<uint16_t>(typed + 2);
        return;
    }
    uint16_t n = 0;
    uint16_t recall_limit = con.input.position;
    con.editor_line = {line, 0, con.screen.cursor_column};
    for (;;) {
        con.key_pending_code = 0;
        // What a resize during the wait lays out again.
        con.editor_line.length = n;
        if (n == 0) con.editor_line.start_column = con.screen.cursor_column;
        const int key = con_next_key();
        if (key < 0) {
            // End of input in the middle of a line: the line still counts, as
            // if Enter had ended it; the next call brings the empty line.
            if (n == 0) break;
            line[n] = 0x0D;
            line[n + 1] = 0x0A;
            n += 2;
            echo_line_end();
            con_commit();
            break;
        }
        // Each key's echo goes to the terminal in one write.
        switch (key) {
        case key_backspace:
        case key_ctrl_s:
            if (n > 0) {
                echo_erase();
                --n;
            }
            break;
        case key_esc:
        case key_ctrl_a:
            for (; n > 0; --n)
                echo_erase();
            break;
        case key_ctrl_d: recall_one(n, recall_limit); break;
        case key_ctrl_f:
            while (recall_one(n, recall_limit)) {
            }
            break;
        case key_enter:
            echo_line_end();
            line[n] = 0x0D;
            line[n + 1] = 0x0A;
            n += 2;
            break;
        default:
            if (key >= 0x20 && n < max_typed) {
                line[n] = static_cast<uint8_t>(key);
                ++n;
                echo(static_cast<uint8_t>(key));
                if (n > recall_limit) recall_limit = n;
            }
            break;
        }
        con_commit();
        if (key == key_enter) break;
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
