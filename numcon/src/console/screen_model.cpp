#include "console/screen_model.hpp"

#include <cstring>

namespace numcon::detail {

namespace {

unsigned clamp_size(unsigned n) {
    return n < 1 ? 1 : n > screen_max_cells ? screen_max_cells : n;
}

uint8_t* row_cells(ScreenModel& s, unsigned r) {
    return s.cells[(s.first_row + r) % s.rows];
}

// The window moves up one row; the new bottom row is blank.
void scroll(ScreenModel& s) {
    s.first_row = static_cast<uint16_t>((s.first_row + 1) % s.rows);
    std::memset(row_cells(s, s.rows - 1u), 0x20, s.columns);
}

// Down one row; true when that scrolled the window instead.
bool down(ScreenModel& s) {
    if (s.cursor_row < s.window.bottom) {
        ++s.cursor_row;
        return false;
    }
    scroll(s);
    return true;
}

bool is_control(uint8_t b) {
    return b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D;
}

} // namespace

void screen_reset(ScreenModel& s, unsigned columns, unsigned rows, unsigned column, unsigned row) {
    columns = clamp_size(columns);
    rows = clamp_size(rows);
    s.window = {0, 0, static_cast<uint8_t>(columns - 1), static_cast<uint8_t>(rows - 1)};
    s.columns = static_cast<uint16_t>(columns);
    s.rows = static_cast<uint16_t>(rows);
    s.first_row = 0;
    std::memset(s.cells, 0x20, sizeof s.cells);
    s.cursor_column = static_cast<uint8_t>(column < columns ? column : columns - 1);
    s.cursor_row = static_cast<uint8_t>(row < rows ? row : rows - 1);
}

void screen_resize(ScreenModel& s, unsigned columns, unsigned rows) {
    columns = clamp_size(columns);
    rows = clamp_size(rows);
    // Unroll the ring into screen order, then keep what fits.
    static uint8_t old[screen_max_cells][screen_max_cells];
    for (unsigned r = 0; r < s.rows; ++r)
        std::memcpy(old[r], screen_row(s, r), screen_max_cells);
    const unsigned keep_rows = rows < s.rows ? rows : s.rows;
    const unsigned keep_columns = columns < s.columns ? columns : s.columns;
    std::memset(s.cells, 0x20, sizeof s.cells);
    for (unsigned r = 0; r < keep_rows; ++r)
        std::memcpy(s.cells[r], old[r], keep_columns);
    s.first_row = 0;
    s.columns = static_cast<uint16_t>(columns);
    s.rows = static_cast<uint16_t>(rows);
    s.window = {0, 0, static_cast<uint8_t>(columns - 1), static_cast<uint8_t>(rows - 1)};
    if (s.cursor_column > s.window.right) s.cursor_column = s.window.right;
    if (s.cursor_row > s.window.bottom) s.cursor_row = s.window.bottom;
}

void screen_put(ScreenModel& s, const uint8_t* bytes, size_t count, ScreenChanges& out) {
    const uint8_t* const end = bytes + count;
    while (bytes < end) {
        const uint8_t b = *bytes;
        if (!is_control(b)) {
            // A run of stored bytes: as many as the row has room for, copied
            // at once, one cursor update.
            const size_t room = static_cast<size_t>(s.window.right) + 1u - s.cursor_column;
            size_t n = 1;
            while (n < room && bytes + n < end && !is_control(bytes[n]))
                ++n;
            std::memcpy(row_cells(s, s.cursor_row) + s.cursor_column, bytes, n);
            out.cells(s.cursor_column, s.cursor_row, bytes, n);
            bytes += n;
            if (n < room) {
                s.cursor_column = static_cast<uint8_t>(s.cursor_column + n);
            } else {
                // The wrap comes right after the last column is written.
                s.cursor_column = s.window.left;
                out.wrapped(down(s));
            }
            continue;
        }
        ++bytes;
        switch (b) {
        case 0x07: out.bell(); break;
        case 0x08:
            if (s.cursor_column > s.window.left) {
                --s.cursor_column;
                out.backspace();
            }
            break;
        case 0x0D:
            s.cursor_column = s.window.left;
            out.carriage_return();
            break;
        default: out.line_feed(down(s)); break; // 0x0A
        }
    }
}

void screen_clear(ScreenModel& s, ScreenChanges& out) {
    std::memset(s.cells, 0x20, sizeof s.cells);
    s.first_row = 0;
    s.cursor_column = s.window.left;
    s.cursor_row = s.window.top;
    s.cursor_known = true;
    out.cleared();
}

bool screen_goto(ScreenModel& s, uint8_t column, uint8_t row, ScreenChanges& out) {
    if (column == 0 || row == 0) return false;
    const unsigned target_column = s.window.left + column - 1u;
    const unsigned target_row = s.window.top + row - 1u;
    if (target_column > s.window.right || target_row > s.window.bottom) return false;
    s.cursor_column = static_cast<uint8_t>(target_column);
    s.cursor_row = static_cast<uint8_t>(target_row);
    s.cursor_known = true;
    out.cursor_moved();
    return true;
}

} // namespace numcon::detail
