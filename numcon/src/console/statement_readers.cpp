// SPDX-License-Identifier: MIT
#include <numcon/console.hpp>
#include <numcon/text.hpp>

#include "console/statement.hpp"

namespace numcon {

namespace {

using detail::con;

// The next unread byte, fetching a new line when the current one is used up.
// False at end of input: the line editor delivered no bytes.
bool peek_byte(uint8_t& c) {
    if (con.input.position >= con.input.end) {
        con_read_line();
        if (con.input.position >= con.input.end) return false;
    }
    c = con.input.line_buffer[con.input.position];
    return true;
}

void skip_byte() {
    ++con.input.position;
}

// Skips blanks and control bytes, then takes at most `limit` bytes above 20
// hex; the byte that ends the token stays unread.
std::size_t read_token(char* token, std::size_t limit) {
    uint8_t c = 0;
    while (peek_byte(c) && c <= 0x20)
        skip_byte();
    std::size_t length = 0;
    while (length < limit && peek_byte(c) && c > 0x20) {
        token[length++] = static_cast<char>(c);
        skip_byte();
    }
    return length;
}

} // namespace

Float48 con_read_f48() {
    if (io_result != 0) return Float48{};
    char token[64];
    const std::size_t length = read_token(token, sizeof token);
    if (length == 0) return Float48{}; // end of input
    const std::optional<Float48> value = text_to_f48(std::string_view(token, length));
    if (!value) {
        io_result = 106;
        return Float48{};
    }
    return *value;
}

int32_t con_read_int() {
    if (io_result != 0) return 0;
    char token[32];
    const std::size_t length = read_token(token, sizeof token);
    if (length == 0) return 0;
    const std::optional<int32_t> value = text_to_int(std::string_view(token, length));
    if (!value) {
        io_result = 106;
        return 0;
    }
    return *value;
}

void con_readln() {
    if (io_result != 0) return;
    uint8_t c = 0;
    for (;;) {
        if (!peek_byte(c)) return;
        skip_byte();
        if (c == 0x0D) break;
    }
    // The line editor stores 0D 0A together; a 0D that ends the buffer must not
    // make us wait for another line just to look for its 0A.
    if (con.input.position < con.input.end && con.input.line_buffer[con.input.position] == 0x0A) {
        skip_byte();
    }
}

} // namespace numcon
