// SPDX-License-Identifier: MIT
// Runs code in a child process and reports how it ended and what it wrote to
// standard output: run-time errors end the process, so they are observed from
// outside.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

struct ChildResult {
    bool exited = false; // true: exit_status is valid; false: killed by term_signal
    int exit_status = -1;
    int term_signal = 0;
    bool timed_out = false; // still running at the time limit, and killed
    std::string out;        // everything the child wrote to standard output
};

// `body` runs with standard input at end of file (an empty pipe) and standard
// output captured; a child that hangs is killed (the result shows SIGKILL).
ChildResult run_in_child(const std::function<void()>& body);
// The same with `input` on standard input (a pipe, then end of file).
ChildResult run_in_child(const std::function<void()>& body, const std::string& input);

// Runs a program with `input` on its standard input (a pipe) and captures its
// standard output.
ChildResult run_program(const std::string& path, const std::string& input);

// Everything left to read from `fd`, up to end of file or an error other than
// an interrupted read.
std::string read_to_end(int fd);

} // namespace testing_support
