// SPDX-License-Identifier: MIT
// The bytes that the renderers produce for the terminal owner to write: one
// buffer, filled by one renderer at a time and written out by the statement
// layer in one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/copy_bytes.hpp"

namespace numcon::detail {

struct OutputFrame {
    // Room for a full output buffer of the worst kind (each byte three UTF-8
    // bytes and a wrap) several times over.
    static constexpr size_t capacity = 8192;
    uint8_t bytes[capacity];
    size_t length;

    size_t room() const { return capacity - length; }
    // The caller has made sure of the room (see frame_room_for).
    void add(const void* data, size_t count) {
        copy_bytes(bytes + length, data, count);
        length += count;
    }
    void add(char c) { bytes[length++] = static_cast<uint8_t>(c); }
};

// The most bytes that putting `count` screen bytes can give, with room for
// cursor moves and for the scroll region of a terminal taller than the window,
// set and reset once a frame.
constexpr size_t frame_room_for(size_t count) {
    return count * 5 + 64;
}

} // namespace numcon::detail
