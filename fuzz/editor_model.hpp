// SPDX-License-Identifier: MIT
// The line editor as described, over keys, and the keys that a plain ASCII
// byte stream gives: the yardstick of the targets that feed the editor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzing {

// Ends each run's stream as the line "`": no input byte gives that key, since
// the targets remove raw 60 hex from their inputs.
constexpr uint8_t marker = 0x60;

// The editor as described, over keys: one line from `keys` starting at `at`.
struct EditorModel {
    uint8_t line[128] = {};
    uint16_t position = 0;
    uint16_t end = 0;

    void read_line(const std::vector<uint8_t>& keys, size_t& at) {
        unsigned recall_limit = position;
        unsigned n = 0;
        auto recall_one = [&] {
            if (n == recall_limit || line[n] < 0x20) return false;
            ++n;
            return true;
        };
        while (at < keys.size()) {
            uint8_t c = keys[at++];
            if (c == 0x08 || c == 0x13) {
                if (n > 0) --n;
            } else if (c == 0x1B || c == 0x01) {
                n = 0;
            } else if (c == 0x04) {
                recall_one();
            } else if (c == 0x06) {
                while (recall_one()) {
                }
            } else if (c == 0x0D) {
                line[n] = 0x0D;
                line[n + 1] = 0x0A;
                n += 2;
                break;
            } else if (c >= 0x20 && n < 126) {
                line[n++] = c;
                if (n > recall_limit) recall_limit = n;
            }
        }
        position = 0;
        end = static_cast<uint16_t>(n);
    }
};

// The keys a plain ASCII stream (no ESC, nothing above 7F) gives: CR, LF and
// CR LF are one Enter, DEL is Backspace, NUL is no key. Empty when the stream
// holds anything else.
inline bool plain_keys(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& keys) {
    bool after_cr = true; // the marker line of the previous run ended with CR
    for (uint8_t b : bytes) {
        bool lf_ends_enter = after_cr;
        after_cr = false;
        if (b == 0x1B || b >= 0x80) return false;
        if (b == 0x00) continue;
        if (b == 0x0A) {
            if (!lf_ends_enter) keys.push_back(0x0D);
        } else if (b == 0x0D) {
            after_cr = true;
            keys.push_back(0x0D);
        } else {
            keys.push_back(b == 0x7F ? 0x08 : b);
        }
    }
    return true;
}

} // namespace fuzzing
