// SPDX-License-Identifier: MIT
#include <numcon/console.hpp>
#include <numcon/text.hpp>

#include <string_view>

#include "console/statement.hpp"
#include "text/numtext_form.hpp"

namespace numcon {

namespace {

// The text is formed straight in the output buffer, where it is to go.
template <std::size_t size> char (&place_for_text())[size] {
    // A text buffer size larger than the channel's spare stops the build, so an oversized form
    // cannot get as far as running.
    static_assert(size <= detail::OutputChannel::spare);
    return *reinterpret_cast<char(*)[size]>(detail::con_append_place());
}

} // namespace

void con_write_f48(Float48 v, int16_t width, int16_t decimals) {
    // Once a failed read has set io_result, to 106 for instance, nothing is formed or appended;
    // the code stays set for io_check.
    if (io_result != 0) return;
    const std::size_t length =
        detail::f48_text_into(place_for_text<detail::f48_text_buffer_size>(), v,
                              text_form_for_width(width, decimals, f48_exponent_overhead));
    // Only the length is passed, since the text already lies in the output buffer; nothing else
    // may be appended between forming it and this call.
    detail::con_append_formed(length, width);
}

void con_write_f80(Float80 v, int16_t width, int16_t decimals) {
    if (io_result != 0) return;
    // Buffer size and exponent overhead must both be the f80 ones, matching the formatter.
    const std::size_t length =
        detail::f80_text_into(place_for_text<detail::f80_text_buffer_size>(), v,
                              text_form_for_width(width, decimals, f80_exponent_overhead));
    detail::con_append_formed(length, width);
}

} // namespace numcon
