// SPDX-License-Identifier: MIT
// The key read: the terminal owner's queue through the key decoder. The
// decoder tells what the queued bytes are; the read waits for more only when
// the decoder asks, as long as the key's kind allows on a terminal, and acts
// on the signals that arrive meanwhile.
#include <chrono>
#include <cstdint>

#include "console/key_decoder.hpp"
#include "console/statement.hpp"
#include "console/terminal_owner.hpp"

namespace numcon::detail {

bool keys_wait(KeyWait wait) {
    int timeout_ms = -1;
    if (term_modes().input_terminal) {
        if (wait == KeyWait::esc) timeout_ms = con.key_timing.esc_wait_ms;
        if (wait == KeyWait::sequence) timeout_ms = con.key_timing.sequence_wait_ms;
    }
    for (;;) {
        switch (term_wait_input(timeout_ms, true)) {
        case InputWait::bytes: return true;
        case InputWait::timeout:
        case InputWait::ended: return false;
        case InputWait::event: con_service(); break;
        }
    }
}

// The answer may come behind keys typed earlier: the queue is read key by
// key, as the key read would read it, and the answer alone is taken out; the
// keys before and after it stay queued.
bool keys_ask_cursor(unsigned& column, unsigned& row) {
    static const uint8_t query[] = {byte_esc, '[', '6', 'n'};
    if (term_write(query, sizeof query) != WriteResult::done) return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(term_waits().cursor_answer_ms);
    for (;;) {
        const uint8_t* bytes = nullptr;
        const size_t queued = term_queued(bytes);
        KeyDecoder scan = con.key_decoder;
        for (size_t at = 0; at < queued;) {
            const KeyStep key = decode_key(scan, {bytes + at, queued - at}, true);
            if (key.key == Key::need_more) break;
            if (key.key == Key::cursor_report) {
                term_remove(at, key.length);
                if (key.row == 0 || key.column == 0) return false;
                row = key.row - 1u;
                column = key.column - 1u;
                return true;
            }
            at += key.length;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || term_wait_input(static_cast<int>(left), false) != InputWait::bytes) {
            return false;
        }
        // A queue full of keys typed ahead has no room for the answer.
        if (term_queued(bytes) == queued) return false;
    }
}

void keys_discard_typeahead() {
    con.key_decoder = {};
    term_discard_typeahead();
}

} // namespace numcon::detail
