// SPDX-License-Identifier: MIT
// int_to_text, for callers that want a std::string: in an object of its own,
// so that a program that writes its numbers through the console links none of
// the C++ run-time's string and allocation code.
#include <numcon/console.hpp>

#include "console/statement.hpp"

namespace numcon {

std::string int_to_text(int32_t value) {
    char text[12];
    return std::string(text, detail::format_int(value, text));
}

} // namespace numcon
