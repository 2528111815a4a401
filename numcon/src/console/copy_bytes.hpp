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

// Whether all of p[0..n) is printable ASCII: a few loads, the last of them
// overlapping the one before, and one test at the end.
inline bool all_printable(const uint8_t* p, size_t n) {
    if (n >= 16) {
        // b + 1 as a signed byte is above 20 hex exactly for b in 20..7E: one
        // add and one compare a vector.
        using Bytes = uint8_t __attribute__((vector_size(16)));
        using Signed = int8_t __attribute__((vector_size(16)));
        using Words = uint64_t __attribute__((vector_size(16)));
        Signed inside = ~Signed{};
        for (size_t i = 0;; i += 16) {
            if (i + 16 > n) i = n - 16;
            Bytes x;
            std::memcpy(&x, p + i, 16);
            inside &= reinterpret_cast<Signed>(x + 1) > 0x20;
            if (i + 16 == n) break;
        }
        const Words words = reinterpret_cast<Words>(inside);
        return (words[0] & words[1]) == ~uint64_t{0};
    }
    if (n >= 8) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + n - 8, 8);
        return (not_printable_8(a) | not_printable_8(b)) == 0;
    }
    if (n >= 4) {
        uint32_t a;
        uint32_t b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        return (not_printable_4(a) | not_printable_4(b)) == 0;
    }
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    }
    return true;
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
