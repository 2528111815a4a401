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
    if (n > 16) {
        std::memcpy(to, from, n);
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

} // namespace numcon::detail
