// SPDX-License-Identifier: MIT
//
// --help and --version, the two command-line options every program of the
// project answers. They are looked at before anything else: before the console
// is set up, so they print plain text on standard output and leave a terminal
// exactly as it was, and before any computation or input. Every other argument
// is ignored, as the programs take nothing from their command line.
//
// A program built with numcon_program() (cmake/NumconProgram.cmake) defines
// program_info and its main routine program_main(); the entry point in
// program_entry.cpp answers the two options and otherwise runs program_main().
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include <numcon/version.hpp>

#include "output_failure.hpp"

// The program's main routine, run when neither option was given.
int program_main();

namespace numcon_cli {

struct ProgramInfo {
    std::string_view name; // as in "gridrelax (numcon) 1.0.0"
    std::string_view help; // the whole --help text
};
extern const ProgramInfo program_info;

namespace detail {

inline bool print_text(std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

} // namespace detail

// Returns -1 when the arguments hold neither option, so that the program runs;
// otherwise the exit status after printing `help` (for --help, whichever comes
// first) or the version line: 0, or 1 when standard output could not take it
// (said on standard error; a reader that has gone away ends the program
// instead, see output_failure.hpp).
inline int answer_info_options(int argc, char** argv, std::string_view program,
                               std::string_view help) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        bool ok;
        if (arg == "--help") {
            ok = detail::print_text(help);
        } else if (arg == "--version") {
            ok = detail::print_text(program) &&
                 detail::print_text(" (numcon) " NUMCON_VERSION_STRING "\n"
                                    "Copyright (c) the numcon developers; MIT License.\n");
        } else {
            continue;
        }
        return finish_standard_output(std::string(program).c_str(), ok);
    }
    return -1;
}

} // namespace numcon_cli
