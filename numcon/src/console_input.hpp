// The input channel that the line editor fills and the number readers consume.
#pragma once

#include <cstdint>

namespace numcon::detail {

struct InputChannel {
    // The current line: at most 126 typed bytes, then 0D 0A. A new line is typed
    // over the old one; the bytes beyond it keep their old contents so that
    // Ctrl-D and Ctrl-F can bring them back.
    uint8_t line_buffer[128];
    uint16_t position; // next unread byte
    uint16_t end;      // number of valid bytes; position == end: used up
};

extern InputChannel con_input;

} // namespace numcon::detail
