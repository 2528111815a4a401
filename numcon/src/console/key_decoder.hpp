// SPDX-License-Identifier: MIT
// The key decoder: the bytes a terminal or a stream sends for one key turned
// into a named key. It looks only at the bytes it is given and at its own
// state, and never waits: when the bytes so far may be the start of a longer
// key, it says so, and the key read around it waits for more (or decides that
// no more will come) and asks again. The keyboard, a stream and the terminal's
// answer to the cursor query are all read through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace numcon::detail {

// The bytes the decoder and the cursor query name.
constexpr uint8_t byte_esc = 0x1B;

// The keys the line editor knows, and what else the bytes can be.
enum class Key : uint8_t {
    text,          // `length` printable ASCII bytes (20..7E), each a key of its own
    character,     // a code page 866 character 80..FF (`byte`), sent as UTF-8
    enter,         // CR, LF, or CR LF
    backspace,     // 08, or 7F as today's terminals send it
    ctrl_s,        // 13: erases a byte, as Backspace
    esc,           // 1B alone, or before a byte that starts no sequence: erases the line
    ctrl_a,        // 01: erases the line
    ctrl_d,        // 04: brings back one byte of the previous line
    ctrl_f,        // 06: brings back the rest of the previous line
    break_key,     // 03 (Ctrl-C)
    control,       // any other control byte (`byte`): Tab, Ctrl-Z, ...
    no_character,  // a key without a character: a cursor or function key's
                   // sequence, a character code page 866 lacks, malformed UTF-8
    cursor_report, // ESC [ row ; column R, the answer to the cursor query
    none,          // bytes that are no key: NUL, the LF of a CR LF, the rest
                   // of a long sequence whose start was a key already
    end,           // nothing is queued and nothing more will come
    need_more,     // the bytes may be the start of a longer key: nothing taken
};

// How long the key read may wait for the rest when the decoder needs more:
// on a terminal the parts of one key come together or not at all.
enum class KeyWait : uint8_t {
    key,      // nothing is under way: the next key, without limit
    esc,      // a lone ESC: the Esc key, unless a byte follows soon
    sequence, // the rest of a sequence or of a UTF-8 character
};

struct KeyStep {
    Key key;
    uint8_t byte; // character, control
    KeyWait wait; // need_more
    // cursor_report: as the terminal counts, from 1 (0 if it sent 0), and
    // 65535 for anything larger.
    uint16_t row;
    uint16_t column;
    size_t length; // the bytes the key takes (0 for need_more and end)
};

// What the decoder keeps between keys. The console keeps one for its queue.
struct KeyDecoder {
    bool after_cr;    // the last key was a CR: an LF right after it belongs to it
    bool in_sequence; // a sequence longer than the decoder looks ahead was cut
                      // into a key; its parameter bytes still to come are none
};

// A sequence's parameter bytes are looked at up to this many at a time; a
// longer run becomes its key there, and the rest is skipped as it comes.
constexpr size_t sequence_look_ahead = 32;

// The first key in `bytes`. `more_may_come`: further bytes may still arrive
// (false at the end of a stream, or when the wait for the rest is over).
KeyStep decode_key(KeyDecoder& state, std::span<const uint8_t> bytes, bool more_may_come);

} // namespace numcon::detail
