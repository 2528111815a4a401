// SPDX-License-Identifier: MIT
#include "text_line.hpp"

#include <numcon/float48.hpp>

namespace f48conv {

namespace {

// Strips blanks from both ends of a line and accepts the rest only if numcon::from_chars consumes
// all of it; separately, turns raw bytes into printable ASCII for messages.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

LineStatus parse_line(std::string_view line, numcon::Float48& value) {
    const char* first = line.data();
    const char* last = first + line.size();
    while (first != last && is_blank(*first))
        ++first;
    while (last != first && is_blank(last[-1]))
        --last;
    numcon::Float48 parsed{};
    const std::from_chars_result r = numcon::from_chars(first, last, parsed);
    // Tested before the range, so an oversized number with text after it, such as "1e99x", is
    // not_a_number rather than out_of_range.
    if (r.ptr != last || r.ec == std::errc::invalid_argument || first == last)
        return LineStatus::not_a_number;
    if (r.ec == std::errc::result_out_of_range) return LineStatus::out_of_range;
    value = parsed;
    return LineStatus::ok;
}

std::string escaped(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, byte E9 would be negative and index before the start of hex;
        // unsigned, it splits into 14 and 9 and gives \xE9.
        const auto b = static_cast<unsigned char>(c);
        if (b == '\\') {
            text += "\\\\";
        } else if (b == '\t') {
            text += "\\t";
        } else if (b >= 0x20 && b < 0x7F) {
            text += c;
        } else {
            text += "\\x";
            text += hex[b >> 4];
            text += hex[b & 15];
        }
    }
    return text;
}

} // namespace f48conv
