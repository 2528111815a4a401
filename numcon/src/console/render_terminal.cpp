// SPDX-License-Identifier: MIT
#include "console/cp866.hpp"
#include "console/render.hpp"
#include "text/digits.hpp"

#include <cstring>

namespace numcon::detail {

namespace {

size_t put_decimal(uint8_t* out, unsigned value) {
    char digits[10];
    char* const end = digits + sizeof digits;
    end[-1] = '0'; // 0 itself, for which the writer puts nothing
    const char* first = value == 0 ? end - 1 : put_digits_before(end, value);
    const size_t n = static_cast<size_t>(end - first);
    std::memcpy(out, first, n);
    return n;
}

void add_cursor_position(OutputFrame& frame, unsigned column, unsigned row) {
    uint8_t* out = frame.bytes + frame.length;
    size_t n = 0;
    out[n++] = 0x1b;
    out[n++] = '[';
    n += put_decimal(out + n, row + 1u);
    out[n++] = ';';
    n += put_decimal(out + n, column + 1u);
    out[n++] = 'H';
    frame.length += n;
}

} // namespace

void render_cells_utf8(OutputFrame& frame, const uint8_t* bytes, size_t count) {
    uint8_t* out = frame.bytes + frame.length;
    // Printable ASCII goes across eight bytes at a time.
    constexpr uint64_t ones = 0x0101010101010101u;
    constexpr uint64_t highs = 0x8080808080808080u;
    size_t i = 0;
    while (i + 8 <= count) {
        uint64_t x;
        std::memcpy(&x, bytes + i, 8);
        const uint64_t below_20 = (x - ones * 0x20) & ~x;
        const uint64_t above_7e = (x + ones * (0x7F - 0x7E)) | x;
        if (((below_20 | above_7e) & highs) != 0) break;
        std::memcpy(out, &x, 8);
        out += 8;
        i += 8;
    }
    // The last few: the word that ends at the end, when all of it is printable
    // (part of it may go across a second time, to the same place).
    if (count >= 8 && i < count && i + 8 > count) {
        uint64_t x;
        std::memcpy(&x, bytes + count - 8, 8);
        const uint64_t below_20 = (x - ones * 0x20) & ~x;
        const uint64_t above_7e = (x + ones * (0x7F - 0x7E)) | x;
        if (((below_20 | above_7e) & highs) == 0) {
            std::memcpy(out - (i - (count - 8)), &x, 8); // i > count - 8 here
            frame.length = static_cast<size_t>(out + (count - i) - frame.bytes);
            return;
        }
    }
    if (i + 4 <= count && i + 8 > count) {
        uint32_t a;
        uint32_t b;
        std::memcpy(&a, bytes + i, 4);
        std::memcpy(&b, bytes + count - 4, 4);
        const uint32_t both = a | b;
        const uint32_t below_20 = ((a - 0x20202020u) & ~a) | ((b - 0x20202020u) & ~b);
        const uint32_t above_7e = ((a + 0x01010101u) | (b + 0x01010101u)) | both;
        if (((below_20 | above_7e) & 0x80808080u) == 0) {
            std::memcpy(out, &a, 4);
            std::memcpy(out + (count - 4 - i), &b, 4);
            frame.length = static_cast<size_t>(out + (count - i) - frame.bytes);
            return;
        }
    }
    for (; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b >= 0x20 && b < 0x7F) {
            *out++ = b;
            continue;
        }
        const Cp866Glyph& g = cp866_table.glyph[b];
        out[0] = static_cast<uint8_t>(g.utf8[0]);
        out[1] = static_cast<uint8_t>(g.utf8[1]);
        out[2] = static_cast<uint8_t>(g.utf8[2]);
        out += g.length;
    }
    frame.length = static_cast<size_t>(out - frame.bytes);
}

// The terminal would leave its cursor on the last column until the next byte;
// the model wraps at once, so the terminal is moved along now.
void TerminalRenderer::wrapped(bool scrolled) {
    if (scrolled && model_.rows_below) scroll_region_on();
    frame_.add("\r\n", 2);
}
void TerminalRenderer::carriage_return() {
    frame_.add('\r');
}
void TerminalRenderer::line_feed(bool scrolled) {
    if (scrolled && model_.rows_below) scroll_region_on();
    frame_.add('\n');
}
void TerminalRenderer::backspace() {
    frame_.add('\b');
}
void TerminalRenderer::bell() {
    frame_.add('\a');
}
void TerminalRenderer::cleared() {
    frame_.add("\x1b[H\x1b[2J", 7);
}
void TerminalRenderer::cursor_moved() {
    cursor_position();
}

void TerminalRenderer::cursor_position() {
    add_cursor_position(frame_, model_.cursor_column, model_.cursor_row);
}

// Setting the region homes the terminal's cursor: it goes back to the model's,
// whose row is the bottom row and whose column the line feed keeps (a carriage
// return or a wrap has put it in the left column already).
void TerminalRenderer::scroll_region_on() {
    if (region_on_) return;
    region_on_ = true;
    uint8_t* out = frame_.bytes + frame_.length;
    size_t n = 0;
    out[n++] = 0x1b;
    out[n++] = '[';
    n += put_decimal(out + n, model_.window.top + 1u);
    out[n++] = ';';
    n += put_decimal(out + n, model_.window.bottom + 1u);
    out[n++] = 'r';
    frame_.length += n;
    cursor_position();
}

void TerminalRenderer::scroll_region_off() {
    region_on_ = false;
    frame_.add("\x1b[r", 3);
    cursor_position();
}

unsigned TerminalRenderer::repaint(unsigned from) {
    const ScreenModel& s = model_;
    if (from == 0) cleared();
    unsigned r = from;
    for (; r < s.rows; ++r) {
        if (frame_.room() < s.columns * 3u + 32u) return r;
        const uint8_t* row = screen_row(s, r);
        unsigned length = screen_row_used(s, r);
        while (length > 0 && (row[length - 1] == 0x20 || row[length - 1] == 0x00))
            --length;
        if (length == 0) continue;
        add_cursor_position(frame_, 0, r);
        render_cells_utf8(frame_, row, length);
    }
    cursor_position();
    return r;
}

} // namespace numcon::detail
