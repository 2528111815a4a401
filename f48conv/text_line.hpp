// SPDX-License-Identifier: MIT
// One line of encode's text input: a number in the syntax of from_chars,
// with blanks (spaces, tabs) around it allowed and a carriage return at the end
// ignored, nothing else.
#pragma once

#include <string>
#include <string_view>

#include <numcon/float80.hpp>

namespace f48conv {

enum class LineStatus {
    ok,
    not_a_number, // empty, or not exactly one number
    out_of_range, // a number that has no Float48
};

// `value` is written only for LineStatus::ok.
LineStatus parse_line(std::string_view line, numcon::Float48& value);

// Bytes from the input or the command line as a message shows them: printable
// ASCII as it is, a backslash doubled, a tab as \t, and every other byte (the
// controls, NUL, anything from 80 up) as \xHH, so that a message can neither
// drive the user's terminal nor end early, and shows what was really there.
std::string escaped(std::string_view bytes);

} // namespace f48conv
