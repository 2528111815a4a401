// SPDX-License-Identifier: MIT
// from_chars on any bytes: the characters it takes are exactly the longest
// prefix in the general-format syntax (checked by a reading of that syntax of
// its own), and the value agrees with strtod: a double rounding of the same
// decimal lies in the interval that reads back to the Float48 found, or
// beyond the ends of the range for result_out_of_range. A value found also
// comes back from its to_chars text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <numcon/float48.hpp>

#include "fuzz_check.hpp"

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the longest prefix that is a number, 0 if none.
std::size_t number_length(const std::string& t) {
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    std::size_t digits = 0;
    while (i < t.size() && digit(t[i]))
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && digit(t[i]))
            ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        if (j < t.size() && digit(t[j])) {
            while (j < t.size() && digit(t[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const numcon::Float48 sentinel{{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}};
    numcon::Float48 v = sentinel;
    // The text alone in its block, so that a read past its end is seen.
    const fuzzing::ExactText exact(data, size);
    const auto r = numcon::from_chars(exact.begin(), exact.end(), v);
    const std::size_t used = static_cast<std::size_t>(r.ptr - exact.begin());
    const std::size_t want = number_length(text);
    if (want == 0) {
        FUZZ_CHECK(r.ec == std::errc::invalid_argument && used == 0, "'%s' taken as a number",
                   text.c_str());
        return 0;
    }
    FUZZ_CHECK(used == want, "'%s': %zu characters taken, the number has %zu", text.c_str(), used,
               want);
    FUZZ_CHECK(r.ec != std::errc::invalid_argument, "'%s' refused", text.c_str());
    const std::string number = text.substr(0, used);
    const double d = std::strtod(number.c_str(), nullptr);          // rounded to 53 bits, or +-inf
    const double top = std::ldexp(2.0 - std::ldexp(1.0, -40), 126); // overflow from here
    const double bottom = std::ldexp(1.0, -128);
    if (r.ec == std::errc::result_out_of_range) {
        FUZZ_CHECK(std::fabs(d) >= top || std::fabs(d) <= bottom, "'%s' out of range, strtod %.17g",
                   number.c_str(), d);
        FUZZ_CHECK(std::memcmp(v.bytes, sentinel.bytes, 6) == 0, "'%s': value written",
                   number.c_str());
        return 0;
    }
    const double x = numcon::f48_to_double(v);
    if (x == 0) {
        FUZZ_CHECK(d == 0, "'%s' read as zero, strtod %.17g", number.c_str(), d);
        FUZZ_CHECK(v.bytes[0] == 0 && v.bytes[5] == 0, "'%s': not the canonical zero",
                   number.c_str());
        return 0;
    }
    // The interval of x: halfway to its neighbours (the lower one a quarter
    // unit below a power of two), the lower end kept by x, in doubles exactly.
    int e2 = 0;
    std::frexp(std::fabs(x), &e2);
    const double unit = std::ldexp(1.0, e2 - 40);
    const bool power = std::fabs(x) == std::ldexp(1.0, e2 - 1);
    const double low =
        std::fabs(x) == bottom ? bottom : std::fabs(x) - (power ? unit / 4 : unit / 2);
    const double high = std::fabs(x) + unit / 2;
    FUZZ_CHECK(std::signbit(d) == std::signbit(x) && std::fabs(d) >= low && std::fabs(d) <= high,
               "'%s' read as %.17g, strtod %.17g", number.c_str(), x, d);
    char out[numcon::f48_chars_max_length];
    const auto w = numcon::to_chars(out, out + sizeof out, v);
    numcon::Float48 back{};
    const fuzzing::ExactText written(out, static_cast<std::size_t>(w.ptr - out));
    const auto b = numcon::from_chars(written.begin(), written.end(), back);
    FUZZ_CHECK(b.ec == std::errc{} && b.ptr == written.end() &&
                   std::memcmp(back.bytes, v.bytes, 6) == 0,
               "'%s' written as '%.*s' reads back differently", number.c_str(),
               static_cast<int>(w.ptr - out), out);
    return 0;
}
