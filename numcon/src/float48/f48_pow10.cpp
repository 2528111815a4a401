// SPDX-License-Identifier: MIT
#include <array>

#include "float48/f48_kernels.hpp"
#include "float48/f48_pow10.hpp"

namespace numcon::detail {

namespace {

// Builds the tables of powers of ten at compile time. Ten base values, four decades apart, are
// turned from bytes into integer images, and up to three rounded multiplications by ten fill in
// the exponents between them. The results are then copied element by element into the two tables
// that the header declares.
constexpr Float48 base[10] = {
    {{0x81, 0x00, 0x00, 0x00, 0x00, 0x00}}, // 1
    {{0x8E, 0x00, 0x00, 0x00, 0x40, 0x1C}}, // 1e4
    {{0x9B, 0x00, 0x00, 0x20, 0xBC, 0x3E}}, // 1e8
    {{0xA8, 0x00, 0x10, 0xA5, 0xD4, 0x68}}, // 1e12
    {{0xB6, 0x04, 0xBF, 0xC9, 0x1B, 0x0E}}, // 1e16
    {{0xC3, 0xAC, 0xC5, 0xEB, 0x78, 0x2D}}, // 1e20, rounded
    {{0xD0, 0xCD, 0xCE, 0x1B, 0xC2, 0x53}}, // 1e24, rounded
    {{0xDE, 0xF9, 0x78, 0x39, 0x3F, 0x01}}, // 1e28, rounded
    {{0xEB, 0x2B, 0xA8, 0xAD, 0xC5, 0x1D}}, // 1e32, rounded
    {{0xF8, 0xC9, 0x7B, 0xCE, 0x97, 0x40}}, // 1e36, rounded
};

// Byte 0, the exponent, ends up in the low 8 bits and byte 5 in bits 47-40, so 1e4 becomes
// 0x1C400000008E.
constexpr uint64_t image_of(const Float48& v) {
    uint64_t image = 0;
    for (int i = 5; i >= 0; --i)
        image = (image << 8) | v.bytes[i];
    return image;
}

// The same rounded products by ten as at run time, f48_mul_images itself;
// every one stays far inside the range.
constexpr std::array<uint64_t, 39> powers() {
    std::array<uint64_t, 39> out{};
    for (int n = 0; n <= 38; ++n) {
        // For n = 38 this starts from base[9], 1e36, and multiplies by ten twice; a larger bound
        // needs more base entries once n reaches 40.
        uint64_t p = image_of(base[n / 4]);
        for (int i = 0; i < n % 4; ++i)
            p = f48_mul_images(p, f48_ten_image).image;
        out[static_cast<std::size_t>(n)] = p;
    }
    return out;
}

constexpr std::array<uint64_t, 39> power_images = powers();

} // namespace

const Float48 f48_pow10_base[10] = {base[0], base[1], base[2], base[3], base[4],
                                    base[5], base[6], base[7], base[8], base[9]};

// Keep the list complete and in order: a missing last entry would still compile and leave a zero
// there.
const uint64_t f48_pow10_images[39] = {
    power_images[0],  power_images[1],  power_images[2],  power_images[3],  power_images[4],
    power_images[5],  power_images[6],  power_images[7],  power_images[8],  power_images[9],
    power_images[10], power_images[11], power_images[12], power_images[13], power_images[14],
    power_images[15], power_images[16], power_images[17], power_images[18], power_images[19],
    power_images[20], power_images[21], power_images[22], power_images[23], power_images[24],
    power_images[25], power_images[26], power_images[27], power_images[28], power_images[29],
    power_images[30], power_images[31], power_images[32], power_images[33], power_images[34],
    power_images[35], power_images[36], power_images[37], power_images[38],
};

} // namespace numcon::detail
