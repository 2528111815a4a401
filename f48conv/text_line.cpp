// SPDX-License-Identifier: MIT
#include "text_line.hpp"

#include <numcon/float48.hpp>

namespace f48conv {

namespace {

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
    if (r.ptr != last || r.ec == std::errc::invalid_argument || first == last)
        return LineStatus::not_a_number;
    if (r.ec == std::errc::result_out_of_range) return LineStatus::out_of_range;
    value = parsed;
    return LineStatus::ok;
}

} // namespace f48conv
