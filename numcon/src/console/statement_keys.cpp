// SPDX-License-Identifier: MIT
// The key read: bytes from the terminal owner turned into keys. A terminal
// sends several bytes for some keys: escape sequences for cursor and function
// keys, and UTF-8 for non-ASCII characters. Each of those is one key. The
// fixed point after every key acts on what the signals left.
#include <chrono>
#include <cstdint>

#include "console/cp866.hpp"
#include "console/statement.hpp"
#include "console/terminal_owner.hpp"

namespace numcon::detail {

namespace {

constexpr int no_character = 0x100;

// Part of a CR LF pair: the LF belongs to the Enter of the CR.
bool after_cr;

// A byte, term_no_byte after `timeout_ms`, or term_end. Signals that arrive
// meanwhile are acted on.
int next_byte(int timeout_ms) {
    for (;;) {
        const int b = term_next_byte(timeout_ms);
        if (b != term_event) return b;
        con_service();
    }
}

// From a terminal the parts of one key come together or not at all; from a
// stream they are all there, so the read waits for them.
int sequence_wait() {
    return term_modes().input_terminal ? con.key_timing.sequence_wait_ms : -1;
}

bool is_final(int b) {
    return b >= 0x40 && b <= 0x7E;
}

// After ESC [ or ESC O: parameter and intermediate bytes up to a final byte.
// A byte that cannot belong to the sequence ends it and is kept as a key.
void skip_sequence_rest(int b) {
    while (b >= 0) {
        if (is_final(b)) return;
        if (b < 0x20 || b > 0x3F) {
            term_unread();
            return;
        }
        b = next_byte(sequence_wait());
    }
}

void skip_csi() {
    int b = next_byte(sequence_wait());
    if (b == '[') {
        // The Linux console's function keys: ESC [ [ A .. ESC [ [ E.
        b = next_byte(sequence_wait());
        if (b >= 0 && !is_final(b)) term_unread();
        return;
    }
    skip_sequence_rest(b);
}

// The bytes of one character, gathered as they come, then decoded as the
// console decodes the text it writes. A byte that cannot continue it ends it
// and is kept as a key.
int utf8_key(int lead) {
    uint8_t bytes[4] = {static_cast<uint8_t>(lead), 0, 0, 0};
    const int length = utf8_length(bytes[0]);
    if (length == 0) return no_character; // a stray continuation byte or a byte UTF-8 never uses
    for (int i = 1; i < length; ++i) {
        const int b = next_byte(sequence_wait());
        if (b < 0) return no_character;
        if ((b & 0xC0) != 0x80) {
            term_unread();
            return no_character;
        }
        bytes[i] = static_cast<uint8_t>(b);
    }
    uint32_t code_point = 0;
    if (utf8_decode(bytes, static_cast<size_t>(length), code_point) <= 0) return no_character;
    const int byte = cp866_from_unicode(code_point);
    return byte < 0 ? no_character : byte;
}

// ESC [ and ESC O start a sequence, ignored whole. ESC before anything else is
// the Esc key, and that byte is the next key, however soon it came. A lone ESC
// is the Esc key once nothing follows: after the short wait on a terminal, at
// the end of a stream.
int escape_key() {
    const int b = next_byte(term_modes().input_terminal ? con.key_timing.esc_wait_ms : -1);
    if (b < 0) return key_esc;
    if (b == '[') {
        skip_csi();
        return no_character;
    }
    if (b == 'O') {
        skip_sequence_rest(next_byte(sequence_wait()));
        return no_character;
    }
    term_unread();
    return key_esc;
}

// One key: a byte, no_character, or term_end.
int decode_key() {
    for (;;) {
        const int b = next_byte(-1);
        if (b == term_end) return term_end;
        const bool lf_ends_enter = after_cr;
        after_cr = false;
        switch (b) {
        case 0x00: continue; // some terminals send NUL for Ctrl-Space; not a key here
        case byte_line_feed:
            if (lf_ends_enter) continue;
            return key_enter;
        case key_enter: after_cr = true; return key_enter;
        case byte_delete: return key_backspace; // the Backspace key of today's terminals
        case key_break:
            if (con.state.break_checking) term_note_break();
            return key_break;
        case key_esc: return escape_key();
        default: break;
        }
        if (b < 0x80) return b;
        return utf8_key(b);
    }
}

} // namespace

int con_next_key() {
    if (con.key_pending_code != 0) {
        const uint8_t code = con.key_pending_code;
        con.key_pending_code = 0;
        con_service();
        return code;
    }
    // Whatever was put on the screen shows before the wait for a key.
    con_commit();
    int key = decode_key();
    if (key == no_character) {
        con.key_pending_code = 0xFF;
        key = 0;
    }
    con_service();
    return key == term_end ? -1 : key;
}

bool keys_take_plain_line(uint8_t* line, size_t limit, size_t& length) {
    if (term_modes().input_terminal || con.key_pending_code != 0) return false;
    const uint8_t* bytes = nullptr;
    const size_t queued = term_queued(bytes);
    // The LF of a CR LF that ended the line before.
    const size_t skip = after_cr && queued > 0 && bytes[0] == 0x0A ? 1 : 0;
    const size_t reach = queued - skip < limit + 1 ? queued - skip : limit + 1;
    const size_t n = printable_run(bytes + skip, reach);
    if (n == reach) return false; // no end in reach: too long, or not all read yet
    const uint8_t end = bytes[skip + n];
    if (end != 0x0D && end != 0x0A) return false;
    copy_bytes(line, bytes + skip, n);
    after_cr = end == 0x0D;
    term_take(skip + n + 1);
    length = n;
    return true;
}

// The answer is ESC [ row ; column R, possibly behind keys typed earlier,
// which stay in the queue: the sequence rules of the key read, with decimal
// parameters.
bool keys_ask_cursor(unsigned& column, unsigned& row) {
    static const uint8_t query[] = {key_esc, '[', '6', 'n'};
    if (term_write(query, sizeof query) != WriteResult::done) return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(term_waits().cursor_answer_ms);
    for (;;) {
        const uint8_t* bytes = nullptr;
        const size_t queued = term_queued(bytes);
        for (size_t start = 0; start + 1 < queued; ++start) {
            if (bytes[start] != key_esc || bytes[start + 1] != '[') continue;
            unsigned values[2] = {0, 0};
            int field = 0;
            bool digits = false;
            for (size_t i = start + 2; i < queued; ++i) {
                const uint8_t b = bytes[i];
                if (b >= '0' && b <= '9') {
                    values[field] = values[field] * 10 + (b - '0');
                    if (values[field] > 10000) break;
                    digits = true;
                } else if (b == ';' && field == 0 && digits) {
                    field = 1;
                    digits = false;
                } else if (b == 'R' && field == 1 && digits) {
                    term_remove(start, i + 1 - start);
                    if (values[0] == 0 || values[1] == 0) return false;
                    row = values[0] - 1;
                    column = values[1] - 1;
                    return true;
                } else {
                    break; // a final byte of another sequence, or a key
                }
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !term_wait_input(static_cast<int>(left))) return false;
    }
}

void keys_discard_typeahead() {
    con.key_pending_code = 0;
    after_cr = false;
    term_discard_typeahead();
}

} // namespace numcon::detail
