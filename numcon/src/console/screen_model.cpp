// SPDX-License-Identifier: MIT
#include "console/screen_model.hpp"

#include <algorithm>
#include <cstring>

#include "console/copy_bytes.hpp"

namespace numcon::detail {

namespace {

unsigned clamp_size(unsigned n) {
    return n < 1 ? 1 : n > screen_max_cells ? screen_max_cells : n;
}

void clear_cells(ScreenModel& s) {
    std::memset(s.used, 0, sizeof s.used);
    s.first_row = 0;
}

// 07, 08, 0A and 0D have rules of their own; every other byte is stored.
constexpr uint32_t control_bits = 1u << 0x07 | 1u << 0x08 | 1u << 0x0A | 1u << 0x0D;
bool is_control(uint8_t b) {
    return b < 0x0E && ((control_bits >> b) & 1u) != 0;
}

constexpr uint64_t ones = 0x0101010101010101u;
constexpr uint64_t highs = 0x8080808080808080u;

// The length of the run of stored bytes at `p`, at most `limit`: eight (or
// four) bytes at a time; in the word that has a byte below 0E hex, the first
// such byte is found from the word's borrow bits (exact for the lowest one).
size_t control_free_run(const uint8_t* p, size_t limit) {
    size_t n = 0;
    for (;;) {
        unsigned low = 0; // index of the first byte below 0E in the word at n, plus 1
        if (n + 8 <= limit) {
            uint64_t x;
            std::memcpy(&x, p + n, 8);
            const uint64_t m = (x - ones * 0x0E) & ~x & highs;
            if (m == 0) {
                n += 8;
                continue;
            }
            low = static_cast<unsigned>(__builtin_ctzll(m)) / 8 + 1;
        } else if (n + 4 <= limit) {
            uint32_t x;
            std::memcpy(&x, p + n, 4);
            const uint32_t m = (x - 0x0E0E0E0Eu) & ~x & 0x80808080u;
            if (m == 0) {
                n += 4;
                continue;
            }
            low = static_cast<unsigned>(__builtin_ctz(m)) / 8 + 1;
        }
        if (low != 0) {
            n += low - 1;
            if (is_control(p[n])) return n;
            ++n; // a control byte without a rule of its own is stored
            continue;
        }
        while (n < limit && !is_control(p[n]))
            ++n;
        return n;
    }
}

// The index of the first byte of p[0..limit) outside 20..7E hex (printable
// ASCII), or limit: sixteen bytes at a time in a vector register (SSE2,
// NEON), the last piece overlapping the one before it; a short run in two
// overlapping words. Every look stays inside p[0..limit).
size_t printable_prefix(const uint8_t* p, size_t limit) {
    if (limit >= 16) {
        using Bytes = uint8_t __attribute__((vector_size(16)));
        using Signed = int8_t __attribute__((vector_size(16)));
        using Words = uint64_t __attribute__((vector_size(16)));
        for (size_t n = 0;;) {
            const size_t at = n + 16 <= limit ? n : limit - 16;
            Bytes x;
            std::memcpy(&x, p + at, 16);
            // b + 1 as a signed byte is above 20 hex exactly for b in 20..7E.
            const Words outside = reinterpret_cast<Words>(reinterpret_cast<Signed>(x + 1) <= 0x20);
            if ((outside[0] | outside[1]) != 0) {
                return at + (outside[0] != 0
                                 ? static_cast<size_t>(__builtin_ctzll(outside[0])) / 8
                                 : static_cast<size_t>(__builtin_ctzll(outside[1])) / 8 + 8);
            }
            n = at + 16;
            if (n == limit) return limit;
        }
    }
    if (limit >= 8) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + limit - 8, 8);
        const uint64_t ma = not_printable_8(a);
        if (ma != 0) return static_cast<size_t>(__builtin_ctzll(ma)) / 8;
        const uint64_t mb = not_printable_8(b);
        return mb != 0 ? limit - 8 + static_cast<size_t>(__builtin_ctzll(mb)) / 8 : limit;
    }
    if (limit >= 4) {
        uint32_t a;
        uint32_t b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + limit - 4, 4);
        const uint32_t ma = not_printable_4(a);
        if (ma != 0) return static_cast<size_t>(__builtin_ctz(ma)) / 8;
        const uint32_t mb = not_printable_4(b);
        return mb != 0 ? limit - 4 + static_cast<size_t>(__builtin_ctz(mb)) / 8 : limit;
    }
    size_t n = 0;
    while (n < limit && p[n] >= 0x20 && p[n] < 0x7F)
        ++n;
    return n;
}

// The length of the run of stored bytes at `p`, at most `limit`, the usual
// case first: a run of printable ASCII, which the renderers pass on as it is
// (`plain`).
size_t stored_run(const uint8_t* p, size_t limit, bool& plain) {
    const size_t n = printable_prefix(p, limit);
    plain = n == limit || is_control(p[n]);
    if (plain) return n;
    return n + 1 + control_free_run(p + n + 1, limit - n - 1);
}

// Down one row; true when that scrolled the window instead (the window moves
// up one row, the new bottom row is blank).
bool screen_down(ScreenModel& s) {
    if (s.cursor_row < s.window.bottom) {
        ++s.cursor_row;
        return false;
    }
    const unsigned top = s.first_row;
    s.first_row = static_cast<uint16_t>(top + 1u == s.rows ? 0u : top + 1u);
    s.used[top] = 0; // the old top row is the new bottom row
    return true;
}

// Stores `n` bytes from the cursor rightwards on the cursor's row (the caller
// has made sure that they fit).
void screen_store(ScreenModel& s, const uint8_t* bytes, size_t n) {
    if (!s.keep_cells) return;
    const unsigned ring = screen_ring_row(s, s.cursor_row);
    uint8_t* row = s.cells[ring];
    const unsigned column = s.cursor_column;
    const unsigned used = s.used[ring];
    if (column > used) std::memset(row + used, 0x20, column - used);
    copy_bytes(row + column, bytes, n);
    if (column + n > used) s.used[ring] = static_cast<uint16_t>(column + n);
}

} // namespace

void screen_reset(ScreenModel& s, unsigned columns, unsigned rows, unsigned column, unsigned row) {
    s.rows_below = rows > screen_max_cells;
    columns = clamp_size(columns);
    rows = clamp_size(rows);
    s.window = {0, 0, static_cast<uint8_t>(columns - 1), static_cast<uint8_t>(rows - 1)};
    s.columns = static_cast<uint16_t>(columns);
    s.rows = static_cast<uint16_t>(rows);
    clear_cells(s);
    s.keep_cells = true;
    s.cursor_column = static_cast<uint8_t>(column < columns ? column : columns - 1);
    s.cursor_row = static_cast<uint8_t>(row < rows ? row : rows - 1);
}

void screen_resize(ScreenModel& s, unsigned columns, unsigned rows) {
    s.rows_below = rows > screen_max_cells;
    columns = clamp_size(columns);
    rows = clamp_size(rows);
    // The ring unrolled in place into screen order (a rotation by three
    // reversals), then what fits is kept.
    const unsigned first = s.first_row;
    const unsigned old_rows = s.rows;
    const auto reverse_rows = [&s](unsigned from, unsigned to) {
        for (; from + 1 < to; ++from, --to) {
            std::swap_ranges(s.cells[from], s.cells[from] + screen_max_cells, s.cells[to - 1]);
            std::swap(s.used[from], s.used[to - 1]);
        }
    };
    reverse_rows(0, first);
    reverse_rows(first, old_rows);
    reverse_rows(0, old_rows);
    s.first_row = 0;
    for (unsigned r = 0; r < screen_max_cells; ++r) {
        const unsigned kept = r < rows && r < old_rows ? s.used[r] : 0u;
        s.used[r] = static_cast<uint16_t>(kept < columns ? kept : columns);
    }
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
        if (b >= 0x20 || !is_control(b)) {
            // A run of stored bytes: as many as the row has room for, copied
            // at once, one cursor update.
            const size_t room = static_cast<size_t>(s.window.right) + 1u - s.cursor_column;
            const size_t left = static_cast<size_t>(end - bytes);
            bool plain = false;
            const size_t n = stored_run(bytes, room < left ? room : left, plain);
            screen_store(s, bytes, n);
            out.cells(s.cursor_column, s.cursor_row, bytes, n, plain);
            bytes += n;
            if (n < room) {
                s.cursor_column = static_cast<uint8_t>(s.cursor_column + n);
            } else {
                // The wrap comes right after the last column is written.
                s.cursor_column = s.window.left;
                out.wrapped(screen_down(s));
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
            if (bytes < end && *bytes == 0x0A) {
                ++bytes;
                out.line_end(screen_down(s));
            } else {
                out.carriage_return();
            }
            break;
        default: out.line_feed(screen_down(s)); break; // 0x0A
        }
    }
}

void screen_clear(ScreenModel& s, ScreenChanges& out) {
    clear_cells(s);
    s.cursor_column = s.window.left;
    s.cursor_row = s.window.top;
    s.cursor_known = true;
    out.cleared();
}

void screen_blank_from(ScreenModel& s, unsigned column, unsigned row, unsigned rows) {
    for (unsigned r = row; r < s.rows && r < row + rows; ++r) {
        const unsigned ring = screen_ring_row(s, r);
        const unsigned from = r == row ? column : 0u;
        if (s.used[ring] > from) s.used[ring] = static_cast<uint16_t>(from);
    }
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
