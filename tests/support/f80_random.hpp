// SPDX-License-Identifier: MIT
// Random Float80 operands for the differential tests: every encoding class
// (zeros, denormals, pseudo-denormals, infinities, NaNs of both kinds,
// unnormals, pseudo-NaNs), significands with few bits or long runs so that
// sums and products land on and next to ties, and exponent pairs chosen so
// that results cancel, underflow into the denormals or overflow.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

#include <numcon/float80.hpp>

#include "test_scale.hpp"

namespace testing_support {

inline uint64_t scaled_count(double base) {
    return static_cast<uint64_t>(scaled(base, 1000));
}

inline std::string f80_hex(numcon::Float80 v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04X:%016llX", v.sign_exponent,
                  static_cast<unsigned long long>(v.significand));
    return buf;
}

// A Float80 from its ten-byte memory image, "00 00 00 00 00 00 00 80 FF 3F"
// (significand first, the sign and exponent last).
inline numcon::Float80 f80_image(const char* text) {
    unsigned b[10];
    if (std::sscanf(text, "%x %x %x %x %x %x %x %x %x %x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                    &b[6], &b[7], &b[8], &b[9]) != 10)
        throw std::invalid_argument(text);
    numcon::Float80 v{0, static_cast<uint16_t>(b[8] | b[9] << 8)};
    for (int i = 0; i < 8; ++i)
        v.significand |= uint64_t{b[i]} << (8 * i);
    return v;
}

inline bool f80_same(numcon::Float80 a, numcon::Float80 b) {
    return a.significand == b.significand && a.sign_exponent == b.sign_exponent;
}

enum class F80Pairing { add, mul, div };

class F80Random {
  public:
    explicit F80Random(uint64_t seed) : rng_(seed) {}

    uint64_t bits() { return rng_(); }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

    // A 64-bit significand with the integer bit set.
    uint64_t significand() {
        constexpr uint64_t top = 1ULL << 63;
        switch (below(8)) {
        case 0:
        case 1:
        case 2: return top | bits();
        case 3:
        case 4: { // few significant bits: exact sums and products, ties
            uint32_t n = 1 + below(64);
            uint64_t m = (bits() | 1) & (n == 64 ? ~0ULL : (1ULL << n) - 1);
            return top | (m << (64 - n));
        }
        case 5: { // a run of ones
            uint32_t len = 1 + below(63), at = below(64 - len);
            return top | (((len == 64 ? ~0ULL : (1ULL << len) - 1)) << at);
        }
        case 6: return ~0ULL - (bits() >> below(64));
        default: return top | (bits() >> below(64));
        }
    }

    // An exponent field 1..7FFE.
    int32_t exponent() {
        switch (below(8)) {
        case 0: return 1 + static_cast<int32_t>(below(0x7FFE));
        case 1: return 1 + static_cast<int32_t>(below(80));
        case 2: return 0x7FFE - static_cast<int32_t>(below(80));
        default: return 16383 - 100 + static_cast<int32_t>(below(201));
        }
    }

    // Any encoding other than a normal number.
    numcon::Float80 special() {
        uint16_t sign = below(2) ? 0x8000 : 0;
        uint64_t top = 1ULL << 63, quiet = 1ULL << 62;
        uint64_t payload = bits() >> below(63);
        uint64_t sig;
        uint16_t exp;
        switch (below(10)) {
        case 0: sig = 0, exp = 0; break;                                          // zero
        case 1: sig = top, exp = 0x7FFF; break;                                   // infinity
        case 2: sig = top | quiet | (payload & (quiet - 1)), exp = 0x7FFF; break; // quiet NaN
        case 3: sig = top | ((payload & (quiet - 1)) | 1), exp = 0x7FFF; break;   // signalling NaN
        case 4:
            sig = (significand() & ~top) >> below(64), exp = 0;
            if (!sig) sig = 1;
            break;                                   // denormal
        case 5: sig = significand(), exp = 0; break; // pseudo-denormal
        case 6:
            sig = (significand() & ~top) >> below(64), exp = static_cast<uint16_t>(exponent());
            break;                                         // unnormal
        case 7: sig = payload & ~top, exp = 0x7FFF; break; // pseudo-NaN/-infinity
        case 8: sig = (~top) >> below(64), exp = 0; break; // large denormal
        default: sig = top, exp = static_cast<uint16_t>(1 + below(3)); break; // smallest normals
        }
        return {sig, static_cast<uint16_t>(sign | exp)};
    }

    numcon::Float80 normal(int32_t exp) {
        if (exp < 1) exp = 1;
        if (exp > 0x7FFE) exp = 0x7FFE;
        uint16_t sign = below(2) ? 0x8000 : 0;
        return {significand(), static_cast<uint16_t>(sign | exp)};
    }

    // A pair of operands for the given kind of operation.
    void pair(F80Pairing kind, numcon::Float80& a, numcon::Float80& b) {
        a = below(10) == 0 ? special() : normal(exponent());
        if (below(10) == 0) {
            b = special();
            // Two NaNs with the same payload decide by sign.
            if (below(4) == 0 && (a.sign_exponent & 0x7FFF) == 0x7FFF) {
                b.significand = a.significand;
                b.sign_exponent = static_cast<uint16_t>(b.sign_exponent | 0x7FFF);
            }
            return;
        }
        int32_t ea = a.sign_exponent & 0x7FFF;
        if (ea == 0 || ea == 0x7FFF) ea = 1 + static_cast<int32_t>(below(0x7FFE));
        switch (kind) {
        case F80Pairing::add:
            if (below(3) != 0) {
                b = normal(ea + static_cast<int32_t>(below(141)) - 70);
                if (below(4) == 0) { // near cancellation
                    b.significand =
                        a.significand + (bits() >> (40 + below(24))) * (below(2) ? 1 : -1);
                    b.significand |= 1ULL << 63;
                    b.sign_exponent = static_cast<uint16_t>((a.sign_exponent ^ 0x8000) & 0x8000) |
                                      static_cast<uint16_t>(ea);
                }
                return;
            }
            break;
        case F80Pairing::mul:
            if (below(8) == 0) { // just below 2^-16382: tiny or not after rounding
                a = {~0ULL - below(16), static_cast<uint16_t>((a.sign_exponent & 0x8000) | 1)};
                b = {(1ULL << 63) + below(16), static_cast<uint16_t>(below(2) ? 0x3FFE : 0xBFFE)};
                return;
            }
            if (below(8) == 0) { // on and next to ties in the last bits of the denormals
                last_denormal_bits(a, b, [](int32_t target) { return target - 0x2000 + 16383; });
                return;
            }
            if (below(3) == 0) { // products at the edges of the range
                int32_t target = below(2) ? static_cast<int32_t>(below(140)) - 70
                                          : 0x7FFE + static_cast<int32_t>(below(6)) - 3;
                b = normal(target - ea + 16383);
                return;
            }
            break;
        case F80Pairing::div:
            if (below(8) == 0) { // just below 2^-16382: tiny or not after rounding
                a = {~0ULL - below(16), static_cast<uint16_t>((a.sign_exponent & 0x8000) | 1)};
                b = {(1ULL << 63) + below(16), static_cast<uint16_t>(below(2) ? 0x4000 : 0xC000)};
                return;
            }
            if (below(8) == 0) { // on and next to ties in the last bits of the denormals
                last_denormal_bits(a, b, [](int32_t target) { return 0x2000 - target + 16383; });
                return;
            }
            if (below(3) == 0) { // quotients at the edges of the range
                int32_t target = below(2) ? static_cast<int32_t>(below(140)) - 70
                                          : 0x7FFE + static_cast<int32_t>(below(6)) - 3;
                b = normal(ea - target + 16383);
                return;
            }
            break;
        }
        b = normal(exponent());
    }

  private:
    // Significands next to a power of two and a result exponent a few steps
    // below the denormals' (the significand shifted out by 60 to 70 places):
    // exact halves of the last bits and results a bit beyond them, where only
    // the bits below the round bit decide. `b_exponent` gives b's exponent
    // field for a result exponent when a's is 0x2000.
    template <class Exponent>
    void last_denormal_bits(numcon::Float80& a, numcon::Float80& b, Exponent b_exponent) {
        const auto near_power_of_two = [this] {
            return below(2) ? (1ULL << 63) + below(4) : ~0ULL - below(4);
        };
        const int32_t target = -70 + static_cast<int32_t>(below(13));
        a = {near_power_of_two(), static_cast<uint16_t>((below(2) ? 0x8000 : 0) | 0x2000)};
        b = {near_power_of_two(),
             static_cast<uint16_t>((below(2) ? 0x8000 : 0) | b_exponent(target))};
    }

    std::mt19937_64 rng_;
};

} // namespace testing_support
