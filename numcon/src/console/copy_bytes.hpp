// SPDX-License-Identifier: MIT
// Short copies without a call: the texts of a write statement and the runs of
// a screen row are mostly a few bytes long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace numcon::detail {

inline void copy_bytes(void* to_void, const void* from_void, size_t n) {
    auto* to = static_cast<uint8_t*>(to_void);
    const auto* from = static_cast<const uint8_t*>(from_void);
    if (n > 64) {
        std::memcpy(to, from, n);
    } else if (n > 16) {
        // Up to 64 bytes in 16-byte pieces, the last ones overlapping the
        // first ones (a statement's line is mostly 20 to 64 bytes long).
        using Piece = uint8_t __attribute__((vector_size(16)));
        Piece a;
        Piece b;
        std::memcpy(&a, from, 16);
        std::memcpy(&b, from + n - 16, 16);
        if (n > 32) {
            Piece c;
            Piece d;
            std::memcpy(&c, from + 16, 16);
            std::memcpy(&d, from + n - 32, 16);
            std::memcpy(to + 16, &c, 16);
            std::memcpy(to + n - 32, &d, 16);
        }
        std::memcpy(to, &a, 16);
        std::memcpy(to + n - 16, &b, 16);
    } else if (n >= 8) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a;
        uint32_t b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Bit 7 of each byte of the word that is outside 20..7E hex, printable ASCII.
// The lowest bit set marks the first such byte exactly (the borrow and the
// carry run only upwards from a byte that is outside itself).
inline uint64_t not_printable_8(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101u;
    return (((x - ones * 0x20) & ~x) | (x + ones) | x) & (ones * 0x80);
}
inline uint32_t not_printable_4(uint32_t x) {
    constexpr uint32_t ones = 0x01010101u;
    return (((x - ones * 0x20) & ~x) | (x + ones) | x) & (ones * 0x80);
}

// The length of the run of printable ASCII at `p`, at most `limit`.
inline size_t printable_run(const uint8_t* p, size_t limit) {
    size_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        uint64_t x;
        std::memcpy(&x, p + n, 8);
        const uint64_t m = not_printable_8(x);
        if (m != 0) return n + static_cast<size_t>(__builtin_ctzll(m)) / 8;
    }
    while (n < limit && p[n] >= 0x20 && p[n] < 0x7F)
        ++n;
    return n;
}

} // namespace numcon::detail
