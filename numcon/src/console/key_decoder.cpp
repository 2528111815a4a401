// SPDX-License-Identifier: MIT
// The key decoder (see key_decoder.hpp). A terminal sends several bytes for
// some keys: escape sequences for cursor and function keys, UTF-8 for
// non-ASCII characters, CR LF for Enter on some. Each of those is one key.
#include "console/key_decoder.hpp"

#include "console/copy_bytes.hpp"
#include "console/cp866.hpp"

namespace numcon::detail {

namespace {

constexpr uint8_t byte_line_feed = 0x0A;
constexpr uint8_t byte_carriage_return = 0x0D;
constexpr uint8_t byte_delete = 0x7F;
// The most a field of the cursor report holds; larger values saturate here.
constexpr uint32_t report_field_max = 0xFFFF;

KeyStep step(Key key, size_t length) {
    return KeyStep{key, 0, KeyWait::key, 0, 0, length};
}

KeyStep need(KeyWait wait) {
    return KeyStep{Key::need_more, 0, wait, 0, 0, 0};
}

bool is_final(uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}

bool is_parameter(uint8_t b) {
    return b >= 0x20 && b <= 0x3F;
}

// The parameter and intermediate bytes of a sequence from `at`, up to its
// final byte. A byte that can belong to no sequence ends it before that
// byte, which is the next key. After ESC [ the parameters may be the cursor
// report: decimal row ; decimal column, final R.
KeyStep sequence_rest(KeyDecoder& state, std::span<const uint8_t> bytes, size_t at,
                      bool more_may_come, bool may_be_report) {
    const size_t start = at;
    uint32_t fields[2] = {0, 0};
    int field = 0;
    bool digits = false;
    for (; at < bytes.size(); ++at) {
        const uint8_t b = bytes[at];
        if (is_final(b)) {
            if (may_be_report && b == 'R' && field == 1 && digits) {
                KeyStep report = step(Key::cursor_report, at + 1);
                report.row = static_cast<uint16_t>(fields[0]);
                report.column = static_cast<uint16_t>(fields[1]);
                return report;
            }
            return step(Key::no_character, at + 1);
        }
        if (!is_parameter(b)) return step(Key::no_character, at);
        if (b >= '0' && b <= '9') {
            const uint32_t v = fields[field] * 10 + (b - '0');
            fields[field] = v < report_field_max ? v : report_field_max;
            digits = true;
        } else if (b == ';' && field == 0 && digits) {
            field = 1;
            digits = false;
        } else {
            may_be_report = false;
        }
    }
    if (!more_may_come) return step(Key::no_character, at);
    if (at - start < sequence_look_ahead) return need(KeyWait::sequence);
    // A run this long is no key anyone types: it ends as a key here, and
    // what follows of it is skipped as it comes.
    state.in_sequence = true;
    return step(Key::no_character, at);
}

// ESC [ and ESC O start a sequence, skipped whole; the Linux console's
// function keys are ESC [ [ A .. ESC [ [ E. ESC before anything else is the
// Esc key, and that byte is the next key, however soon it came. A lone ESC
// is the Esc key once nothing follows.
[[gnu::noinline]] KeyStep escape(KeyDecoder& state, std::span<const uint8_t> bytes,
                                 bool more_may_come) {
    if (bytes.size() < 2) return more_may_come ? need(KeyWait::esc) : step(Key::esc, 1);
    if (bytes[1] == 'O') return sequence_rest(state, bytes, 2, more_may_come, false);
    if (bytes[1] != '[') return step(Key::esc, 1);
    if (bytes.size() < 3) {
        return more_may_come ? need(KeyWait::sequence) : step(Key::no_character, 2);
    }
    if (bytes[2] != '[') return sequence_rest(state, bytes, 2, more_may_come, true);
    if (bytes.size() < 4) {
        return more_may_come ? need(KeyWait::sequence) : step(Key::no_character, 3);
    }
    return step(Key::no_character, is_final(bytes[3]) ? 4 : 3);
}

// A character sent as UTF-8, decoded as the console decodes the text it
// writes. A byte that cannot continue it ends it and is the next key.
[[gnu::noinline]] KeyStep utf8_character(std::span<const uint8_t> bytes, bool more_may_come) {
    uint32_t code_point = 0;
    const int length = utf8_decode(bytes.data(), bytes.size(), code_point);
    if (length > 0) {
        const int byte = cp866_from_unicode(code_point);
        if (byte < 0) return step(Key::no_character, static_cast<size_t>(length));
        KeyStep character = step(Key::character, static_cast<size_t>(length));
        character.byte = static_cast<uint8_t>(byte);
        return character;
    }
    if (length < 0) {
        return more_may_come ? need(KeyWait::sequence) : step(Key::no_character, bytes.size());
    }
    // Malformed: a byte that starts no character is a key of its own; else
    // the bytes up to one that cannot continue it, or all of its bytes (an
    // overlong form, a surrogate, beyond U+10FFFF).
    const size_t expected = static_cast<size_t>(utf8_length(bytes[0]));
    size_t taken = 1;
    while (taken < expected && (bytes[taken] & 0xC0) == 0x80)
        ++taken;
    return step(Key::no_character, taken);
}

// The rest of a sequence cut at the look-ahead: its parameter bytes, up to
// and with its final byte. Anything else ends it and is decoded as a key.
[[gnu::noinline]] KeyStep sequence_cut(KeyDecoder& state, std::span<const uint8_t> bytes,
                                       bool more_may_come) {
    size_t at = 0;
    while (at < bytes.size() && is_parameter(bytes[at]))
        ++at;
    if (at < bytes.size() || !more_may_come) state.in_sequence = false;
    if (at < bytes.size() && is_final(bytes[at])) return step(Key::none, at + 1);
    if (at > 0) return step(Key::none, at);
    if (state.in_sequence) return need(KeyWait::sequence);
    if (bytes.empty()) return step(Key::none, 0);
    return decode_key(state, bytes, more_may_come);
}

// Printable ASCII, the usual bytes: each is its own key, so a run of them
// is taken at once.
[[gnu::noinline]] KeyStep text(std::span<const uint8_t> bytes) {
    return step(Key::text, printable_run(bytes.data(), bytes.size()));
}

} // namespace

KeyStep decode_key(KeyDecoder& state, std::span<const uint8_t> bytes, bool more_may_come) {
    if (state.in_sequence) return sequence_cut(state, bytes, more_may_come);
    if (bytes.empty()) return more_may_come ? need(KeyWait::key) : step(Key::end, 0);
    const uint8_t b = bytes[0];
    const bool lf_ends_enter = state.after_cr;
    state.after_cr = false;
    if (b >= 0x20 && b < byte_delete) return text(bytes);
    switch (b) {
    case 0x00: return step(Key::none, 1); // some terminals send NUL for Ctrl-Space
    case 0x01: return step(Key::ctrl_a, 1);
    case 0x03: return step(Key::break_key, 1);
    case 0x04: return step(Key::ctrl_d, 1);
    case 0x06: return step(Key::ctrl_f, 1);
    case 0x08:
    case byte_delete: return step(Key::backspace, 1);
    case byte_line_feed: return step(lf_ends_enter ? Key::none : Key::enter, 1);
    case byte_carriage_return: state.after_cr = true; return step(Key::enter, 1);
    case 0x13: return step(Key::ctrl_s, 1);
    case byte_esc: return escape(state, bytes, more_may_come);
    default: break;
    }
    if (b < 0x20) {
        KeyStep control = step(Key::control, 1);
        control.byte = b;
        return control;
    }
    return utf8_character(bytes, more_may_come);
}

} // namespace numcon::detail
