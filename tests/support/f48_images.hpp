// SPDX-License-Identifier: MIT
// Float48 values for tests, written and shown as their six-byte images
// ("81 00 00 00 00 00" is 1), and exact conversions to and from double, which
// holds every 40-bit significand.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

#include <numcon/float80.hpp>

namespace testing_support {

// "83 21 A2 DA 0F 49": exponent byte first, sign in the top bit of the last.
inline numcon::Float48 f48_image(const char* text) {
    numcon::Float48 r{};
    unsigned b[6];
    if (std::sscanf(text, "%x %x %x %x %x %x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        throw std::invalid_argument(text);
    for (int i = 0; i < 6; ++i)
        r.bytes[i] = static_cast<uint8_t>(b[i]);
    return r;
}

inline std::string f48_hex(numcon::Float48 x) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X", x.bytes[0], x.bytes[1],
                  x.bytes[2], x.bytes[3], x.bytes[4], x.bytes[5]);
    return text;
}

inline bool f48_same(numcon::Float48 a, numcon::Float48 b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

inline double f48_to_double(numcon::Float48 x) {
    if (x.bytes[0] == 0) return 0.0;
    uint64_t m = uint64_t{1} << 39 | (uint64_t{x.bytes[5] & 0x7Fu} << 32);
    for (int i = 1; i <= 4; ++i)
        m |= uint64_t{x.bytes[i]} << (8 * (i - 1));
    const double v = std::ldexp(static_cast<double>(m), x.bytes[0] - 129 - 39);
    return (x.bytes[5] & 0x80u) ? -v : v;
}

// The Float48 of a double that has one exactly; anything else is a test bug.
inline numcon::Float48 f48_exact(double v) {
    numcon::Float48 r{};
    if (v == 0.0) return r;
    int e = 0;
    const double m = std::frexp(std::fabs(v), &e); // m in [0.5, 1)
    const double scaled = std::ldexp(m, 40);
    const auto sig = static_cast<uint64_t>(scaled);
    if (static_cast<double>(sig) != scaled || e + 128 < 1 || e + 128 > 255)
        throw std::invalid_argument("no exact Float48 for " + std::to_string(v));
    r.bytes[0] = static_cast<uint8_t>(e + 128);
    const uint64_t f = sig - (uint64_t{1} << 39);
    for (int i = 1; i <= 5; ++i)
        r.bytes[i] = static_cast<uint8_t>(f >> (8 * (i - 1)));
    if (v < 0) r.bytes[5] |= 0x80u;
    return r;
}

} // namespace testing_support

namespace numcon {
// Lets GoogleTest print a Float48 as its image.
inline void PrintTo(Float48 x, std::ostream* os) {
    *os << testing_support::f48_hex(x);
}
} // namespace numcon
