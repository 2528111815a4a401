// SPDX-License-Identifier: MIT
// The library's one decimal digit writer. Every text form of the numbers, the
// console's integer writes and the run-time error line write their digits
// with it, two at a time from the table of the pairs 00 to 99.
#pragma once

#include <cstdint>
#include <cstring>

namespace numcon::detail {

inline constexpr char digit_pairs[201] = "00010203040506070809"
                                         "10111213141516171819"
                                         "20212223242526272829"
                                         "30313233343536373839"
                                         "40414243444546474849"
                                         "50515253545556575859"
                                         "60616263646566676869"
                                         "70717273747576777879"
                                         "80818283848586878889"
                                         "90919293949596979899";

// The decimal digits of v (below 4 * 10^17: at most 17 digits; the longest
// any caller writes is the 14 of to_chars) written leftwards so that the last
// one is just before `end`; returns where the first one is. Nothing for 0 (it
// returns `end`): a caller either has put its zeros already or puts its own
// "0".
// Below 2^32, where every integer the console writes, every text's decimals
// and most integer parts are, the divisions by 100 are 32-bit ones, a
// multiply and a shift; inline, so that a 32-bit argument drops the wide path.
inline char* put_digits_before(char* end, uint64_t v) {
    if (v >> 32 != 0) [[unlikely]] {
        // The last eight digits, then the rest (below 2^32 for v < 10^17).
        const uint64_t high = v / 100000000;
        uint32_t low = static_cast<uint32_t>(v - high * 100000000);
        for (int i = 0; i < 4; ++i) {
            const uint32_t q = low / 100;
            end -= 2;
            std::memcpy(end, &digit_pairs[2 * (low - 100 * q)], 2);
            low = q;
        }
        v = high;
    }
    uint32_t w = static_cast<uint32_t>(v);
    while (w >= 100) {
        const uint32_t q = w / 100;
        end -= 2;
        std::memcpy(end, &digit_pairs[2 * (w - 100 * q)], 2);
        w = q;
    }
    if (w >= 10) {
        end -= 2;
        std::memcpy(end, &digit_pairs[2 * w], 2);
    } else if (w != 0) {
        *--end = static_cast<char>('0' + w);
    }
    return end;
}

// v in exactly `width` digits (1..10), leading zeros included; only the last
// `width` digits of a larger v.
inline void put_digits_fixed(char* out, uint32_t v, int width) {
    char field[10]; // room for every 32-bit v
    std::memset(field, '0', sizeof field);
    put_digits_before(field + sizeof field, v);
    std::memcpy(out, field + sizeof field - width, static_cast<std::size_t>(width));
}

} // namespace numcon::detail
