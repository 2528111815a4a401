// SPDX-License-Identifier: MIT
// Console input: the keyboard line editor, the number readers and the syntax of
// numbers on input.
//
// A read statement is one or more reads, usually followed by con_readln, then
// io_check. A malformed number sets io_result to 106; the rest of the statement
// then does nothing, and io_check ends the program with run-time error 106.
// A program that would rather ask again skips io_check, clears the code and
// the rest of the bad line, and reads anew:
//
//     int32_t n = con_read_int();
//     while (io_result != 0) {
//         io_result = 0;
//         con_readln();            // drops what is left of the bad line
//         con_write_str("again: ", 0);
//         con_write_end();
//         n = con_read_int();
//     }
//     con_readln();
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <numcon/real.hpp>

namespace numcon {

// Decimal number with optional point and exponent ("1.5", "-.5", "1e$10").
std::optional<Float48> text_to_f48(std::string_view token);
// Decimal or "$" hexadecimal signed 32-bit integer.
std::optional<int32_t> text_to_int(std::string_view token);

// Fills the input line from the keyboard through the line editor.
void con_read_line();
Float48 con_read_f48();
int32_t con_read_int();
// Skips to the start of the next line; waits for a whole line when the current
// one is used up.
void con_readln();

} // namespace numcon
