// SPDX-License-Identifier: MIT
// The screen model: a window of character cells and a cursor, with the rules by
// which bytes land on it (immediate wrap, scrolling, backspace, carriage return,
// bare line feed, bell), clearing and cursor positioning. It makes no system
// call and never ends the program; it only tells a renderer what changed, in
// the order it changed, so that the terminal and the transcript can each be
// drawn from the same rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace numcon::detail {

// Cell coordinates are 8-bit: at most 256 columns and rows.
constexpr unsigned screen_max_cells = 256;

// 0-based screen cells, inclusive; the whole screen as found.
struct ScreenWindow {
    uint8_t left;
    uint8_t top;
    uint8_t right;
    uint8_t bottom;
};

struct ScreenModel {
    ScreenWindow window;
    uint8_t cursor_column;
    uint8_t cursor_row;
    // false until the model has learned where the terminal's cursor is (from an
    // answer to the cursor query, a clear or a goto).
    bool cursor_known;
    // false: only the window and the cursor are followed, the cells are not
    // kept (for a picture that is never drawn again, as a transcript's).
    bool keep_cells;
    // The screen has more rows than the cell coordinates reach: the window is
    // its top rows, and the rows below it are not the console's (scrolling
    // leaves them alone).
    bool rows_below;
    // Rows are kept in a ring so that scrolling moves no cells: screen row r of
    // the window lives in cells[(first_row + r) mod rows].
    uint16_t first_row;
    uint16_t rows;    // bottom - top + 1
    uint16_t columns; // right - left + 1
    // Ring row i holds used[i] cells from the left column; the cells right of
    // them are blanks, whatever bytes the array still has there (so that a
    // scroll blanks a row with one store).
    uint16_t used[screen_max_cells];
    uint8_t cells[screen_max_cells][screen_max_cells];
};

// What the model reports; a renderer turns each into bytes.
class ScreenChanges {
  public:
    // `count` bytes stored from (column, row) rightwards, all on that row;
    // plain: every one of them is printable ASCII (20..7E hex).
    virtual void cells(uint8_t column, uint8_t row, const uint8_t* bytes, size_t count,
                       bool plain) = 0;
    // The cursor went from the right column to the next row (scrolling when it
    // was on the bottom row) at once after the last column was written.
    virtual void wrapped(bool scrolled) = 0;
    virtual void carriage_return() = 0;
    // Down one row, the column kept; scrolled: the window moved up instead.
    virtual void line_feed(bool scrolled) = 0;
    // A carriage return and a line feed, one after the other.
    virtual void line_end(bool scrolled) = 0;
    // The cursor moved one column left (nothing is erased).
    virtual void backspace() = 0;
    virtual void bell() = 0;
    virtual void cleared() = 0;
    virtual void cursor_moved() = 0;

  protected:
    ~ScreenChanges() = default;
};

// Changes that go nowhere, for a caller that wants only the model brought up
// to date (the window drawn from it afterwards, or only its state looked at).
class NoChanges final : public ScreenChanges {
  public:
    void cells(uint8_t, uint8_t, const uint8_t*, size_t, bool) override {}
    void wrapped(bool) override {}
    void carriage_return() override {}
    void line_feed(bool) override {}
    void line_end(bool) override {}
    void backspace() override {}
    void bell() override {}
    void cleared() override {}
    void cursor_moved() override {}
};

// A window of the given screen size (clamped to 1..256) with blank cells and
// the cursor at (column, row), clamped into the window; the cells are kept.
void screen_reset(ScreenModel& s, unsigned columns, unsigned rows, unsigned column, unsigned row);
// A new size: the cells that fit are kept, new ones are blank, the cursor is
// brought inside.
void screen_resize(ScreenModel& s, unsigned columns, unsigned rows);
// Puts bytes through the rules, in order.
void screen_put(ScreenModel& s, const uint8_t* bytes, size_t count, ScreenChanges& out);
void screen_clear(ScreenModel& s, ScreenChanges& out);
// Blanks the cells from (column, row) to the end of that row and the `rows` - 1
// rows below it, as far as the window reaches; the terminal is told nothing
// (the caller draws the window again).
void screen_blank_from(ScreenModel& s, unsigned column, unsigned row, unsigned rows);
// 1-based within the window; false (nothing happens) for a cell outside it.
bool screen_goto(ScreenModel& s, uint8_t column, uint8_t row, ScreenChanges& out);

inline unsigned screen_ring_row(const ScreenModel& s, unsigned r) {
    const unsigned at = s.first_row + r;
    return at < s.rows ? at : at - s.rows;
}
// Window row r (0-based): its cells and how many of them are in use (the rest
// are blanks).
inline const uint8_t* screen_row(const ScreenModel& s, unsigned r) {
    return s.cells[screen_ring_row(s, r)];
}
inline unsigned screen_row_used(const ScreenModel& s, unsigned r) {
    return s.used[screen_ring_row(s, r)];
}
inline uint8_t screen_cell(const ScreenModel& s, unsigned column, unsigned row) {
    return column < screen_row_used(s, row) ? screen_row(s, row)[column] : uint8_t{0x20};
}

} // namespace numcon::detail
