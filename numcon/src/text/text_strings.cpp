// SPDX-License-Identifier: MIT
// The text forms as std::string, for callers that want one. In their own
// object: a program that only writes numbers to the console (through the
// buffers of numtext_form.hpp) then links none of the C++ run-time's string
// and allocation code.
#include <numcon/text.hpp>

#include "text/numtext_form.hpp"

namespace numcon {

std::string f48_to_text(Float48 v, int16_t form) {
    char buffer[detail::f48_text_buffer_size];
    return std::string(buffer, detail::f48_text_into(buffer, v, form));
}

std::string f80_to_text(Float80 v, int16_t form) {
    char buffer[detail::f80_text_buffer_size];
    return std::string(buffer, detail::f80_text_into(buffer, v, form));
}

} // namespace numcon
