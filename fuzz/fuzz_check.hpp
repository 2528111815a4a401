// SPDX-License-Identifier: MIT
// What the fuzz targets share: a check that stops the run with a readable
// message (libFuzzer then keeps the input as a crash artifact), the byte
// reader that turns a fuzz input into operands, and the exactly sized copy in
// which the parsers get their text (tests/support/exact_text.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "support/exact_text.hpp"

#define FUZZ_CHECK(cond, ...)                                                                      \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #cond);        \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            std::fprintf(stderr, "\n");                                                            \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzzing {

// Hands out the input's bytes in order; past the end it hands out zeros, so a
// short input still makes complete operands.
struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    void take(void* out, size_t n) {
        auto* p = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i)
            p[i] = at < size ? data[at++] : 0;
    }
    uint8_t byte() {
        uint8_t b;
        take(&b, 1);
        return b;
    }
};

// The parsers get their text in a heap block of exactly its size, as in the
// tests: a read one byte past its end is caught by AddressSanitizer.
using testing_support::ExactText;

// "81 00 00 00 00 00": images in messages, written as the tables write them.
inline std::string hex_image(const void* p, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) out += ' ';
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

} // namespace fuzzing
