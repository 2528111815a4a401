// SPDX-License-Identifier: MIT
// The text forms into a caller's buffer, for library users: the console's own
// writes call the kernels of numtext_form.hpp directly.
#include <numcon/text.hpp>

#include "text/numtext_form.hpp"

namespace numcon {

std::size_t f48_to_text(char (&buffer)[f48_text_buffer_size], Float48 v, int16_t form) {
    return detail::f48_text_into(buffer, v, form);
}

std::size_t f80_to_text(char (&buffer)[f80_text_buffer_size], Float80 v, int16_t form) {
    return detail::f80_text_into(buffer, v, form);
}

} // namespace numcon
