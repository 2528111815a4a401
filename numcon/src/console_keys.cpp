// The key read: bytes from standard input (the raw terminal, or a pipe or file)
// turned into keys. A terminal sends several bytes for some keys: escape
// sequences for cursor and function keys, ESC before a key held with Alt, and
// UTF-8 for non-ASCII characters. Each of those is one key.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "console_backend.hpp"
#include "console_state.hpp"
#include "cp866.hpp"

namespace numcon::detail {

uint8_t key_pending_code;

namespace {

// How long a lone ESC waits for a following byte before it counts as the Esc
// key, and how long the rest of a sequence may trail behind its start.
constexpr int esc_wait_ms = 50;
constexpr int sequence_wait_ms = 100;

constexpr int no_byte = -1;      // nothing arrived in time
constexpr int end_of_input = -2; // end of file, or the terminal is gone
constexpr int no_character = 0x100;

// Bytes read from standard input and not yet taken as keys.
uint8_t queue[512];
size_t queue_head;
size_t queue_tail;
bool input_ended;
// Part of a CR LF pair: the LF belongs to the Enter of the CR.
bool after_cr;

int64_t now_ms() {
    timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

void drain_wake_pipe() {
    char sink[64];
    while (read(con_wake_fd, sink, sizeof sink) > 0) {
    }
}

// Reads what standard input has into the free end of the queue, waiting at most
// timeout_ms (< 0: no limit). Signals that arrive meanwhile are acted on when
// `serve_events`. Returns false on timeout or end of input.
bool read_more(int timeout_ms, bool serve_events) {
    if (queue_head == queue_tail) {
        queue_head = queue_tail = 0;
    } else if (queue_tail == sizeof queue) {
        std::memmove(queue, queue + queue_head, queue_tail - queue_head);
        queue_tail -= queue_head;
        queue_head = 0;
    }
    if (queue_tail == sizeof queue) return true; // full: take keys first
    const int64_t deadline = timeout_ms < 0 ? 0 : now_ms() + timeout_ms;
    for (;;) {
        // A resize or a return from a stop shows at once, not with the next key.
        if (serve_events && (winch_pending || resync_pending)) screen_refresh();
        int wait = -1;
        if (timeout_ms >= 0) {
            const int64_t left = deadline - now_ms();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {con_wake_fd, POLLIN, 0}};
        const int ready = poll(fds, serve_events && con_wake_fd >= 0 ? 2 : 1, wait);
        if (ready < 0) {
            if (errno != EINTR) {
                input_ended = true;
                return false;
            }
            if (serve_events) con_service_events();
            continue;
        }
        if (ready == 0) return false;
        if (serve_events && (fds[1].revents & POLLIN) != 0) {
            drain_wake_pipe();
            con_service_events();
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
        const ssize_t n = read(STDIN_FILENO, queue + queue_tail, sizeof queue - queue_tail);
        if (n > 0) {
            queue_tail += static_cast<size_t>(n);
            return true;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        input_ended = true;
        return false;
    }
}

int next_byte(int timeout_ms) {
    while (queue_head == queue_tail) {
        if (input_ended) return end_of_input;
        if (!read_more(timeout_ms, true)) return input_ended ? end_of_input : no_byte;
    }
    return queue[queue_head++];
}

// Gives back the byte just taken; it starts the next key.
void unread() { --queue_head; }

bool is_final(int b) { return b >= 0x40 && b <= 0x7E; }

// After ESC [ or ESC O: parameter and intermediate bytes up to a final byte.
// A byte that cannot belong to the sequence ends it and is kept as a key.
void skip_sequence_rest(int b) {
    while (b >= 0) {
        if (is_final(b)) return;
        if (b < 0x20 || b > 0x3F) {
            unread();
            return;
        }
        b = next_byte(sequence_wait_ms);
    }
}

void skip_csi() {
    int b = next_byte(sequence_wait_ms);
    if (b == '[') {
        // The Linux console's function keys: ESC [ [ A .. ESC [ [ E.
        b = next_byte(sequence_wait_ms);
        if (b >= 0 && !is_final(b)) unread();
        return;
    }
    skip_sequence_rest(b);
}

int utf8_key(int lead) {
    int more = 0;
    uint32_t code_point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        code_point = static_cast<uint32_t>(lead) & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        code_point = static_cast<uint32_t>(lead) & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        code_point = static_cast<uint32_t>(lead) & 0x07;
    } else {
        return no_character; // a stray continuation byte or a byte UTF-8 never uses
    }
    for (int i = 0; i < more; ++i) {
        const int b = next_byte(sequence_wait_ms);
        if (b < 0) return no_character;
        if ((b & 0xC0) != 0x80) {
            unread();
            return no_character;
        }
        code_point = code_point << 6 | (static_cast<uint32_t>(b) & 0x3F);
    }
    const bool overlong = (more == 2 && code_point < 0x800) || (more == 3 && code_point < 0x10000);
    if (overlong || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return no_character;
    }
    const int byte = cp866_from_unicode(code_point);
    return byte < 0 ? no_character : byte;
}

int escape_key() {
    const int b = next_byte(esc_wait_ms);
    if (b < 0) return 0x1B; // nothing follows: the Esc key itself
    if (b == '[') {
        skip_csi();
        return no_character;
    }
    if (b == 'O') {
        skip_sequence_rest(next_byte(sequence_wait_ms));
        return no_character;
    }
    if (b == 0x1B) {
        // Alt with a key that sends a sequence of its own, or Alt-Esc.
        const int c = next_byte(sequence_wait_ms);
        if (c == '[') {
            skip_csi();
        } else if (c == 'O') {
            skip_sequence_rest(next_byte(sequence_wait_ms));
        } else if (c >= 0) {
            unread();
        }
        return no_character;
    }
    if (b >= 0x80) {
        utf8_key(b); // Alt with a non-ASCII character
        return no_character;
    }
    if (b < 0x20) {
        // Esc quickly followed by Enter, Ctrl-C, ...: two keys.
        unread();
        return 0x1B;
    }
    return no_character; // Alt with a character or Alt-Backspace
}

// One key: a byte, no_character, or end_of_input.
int decode_key() {
    for (;;) {
        const int b = next_byte(-1);
        if (b == end_of_input) return end_of_input;
        const bool lf_ends_enter = after_cr;
        after_cr = false;
        switch (b) {
        case 0x00: continue; // some terminals send NUL for Ctrl-Space; not a key here
        case 0x0A:
            if (lf_ends_enter) continue;
            return 0x0D;
        case 0x0D: after_cr = true; return 0x0D;
        case 0x7F: return 0x08; // the Backspace key of today's terminals
        case 0x03:
            if (con_state.break_checking) break_pending = 1;
            return 0x03;
        case 0x1B: return escape_key();
        default: break;
        }
        if (b < 0x80) return b;
        return utf8_key(b);
    }
}

} // namespace

int con_next_key() {
    if (key_pending_code != 0) {
        const uint8_t code = key_pending_code;
        key_pending_code = 0;
        con_service_events();
        return code;
    }
    // Whatever was put on the screen shows before the wait for a key.
    screen_commit();
    int key = decode_key();
    if (key == no_character) {
        key_pending_code = 0xFF;
        key = 0;
    }
    con_service_events();
    return key == end_of_input ? -1 : key;
}

void keys_discard_typeahead() {
    queue_head = queue_tail = 0;
    key_pending_code = 0;
    after_cr = false;
    if (con_state.terminal) tcflush(STDIN_FILENO, TCIFLUSH);
}

bool keys_query_cursor(uint8_t& column, uint8_t& row) {
    static const char query[] = "\x1b[6n";
    if (write(STDOUT_FILENO, query, sizeof query - 1) != static_cast<ssize_t>(sizeof query - 1)) {
        return false;
    }
    // The answer is ESC [ row ; column R, possibly behind keys typed earlier,
    // which stay in the queue.
    const int64_t deadline = now_ms() + 1000;
    for (;;) {
        for (size_t start = queue_head; start + 1 < queue_tail; ++start) {
            if (queue[start] != 0x1B || queue[start + 1] != '[') continue;
            unsigned values[2] = {0, 0};
            int field = 0;
            bool digits = false;
            for (size_t i = start + 2; i < queue_tail; ++i) {
                const uint8_t b = queue[i];
                if (b >= '0' && b <= '9') {
                    values[field] = values[field] * 10 + (b - '0');
                    if (values[field] > 10000) break;
                    digits = true;
                } else if (b == ';' && field == 0 && digits) {
                    field = 1;
                    digits = false;
                } else if (b == 'R' && field == 1 && digits) {
                    std::memmove(queue + start, queue + i + 1, queue_tail - (i + 1));
                    queue_tail -= i + 1 - start;
                    if (values[0] == 0 || values[1] == 0) return false;
                    row = static_cast<uint8_t>(values[0] > 256 ? 255 : values[0] - 1);
                    column = static_cast<uint8_t>(values[1] > 256 ? 255 : values[1] - 1);
                    return true;
                } else {
                    break;
                }
            }
        }
        const int64_t left = deadline - now_ms();
        if (left <= 0 || input_ended) return false;
        read_more(static_cast<int>(left), false);
    }
}

} // namespace numcon::detail
