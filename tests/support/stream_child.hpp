// SPDX-License-Identifier: MIT
// Runs a function in a child whose standard input and output are pipes, as the
// console sees them in a pipeline or in CI (no terminal anywhere), or are
// closed, or lead to a reader that goes away.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "support/child.hpp"

namespace testing_support {

struct Streams {
    // Standard input: `input` through a pipe, then end of file; or closed (<&-).
    std::string input;
    bool input_closed = false;
    enum class Output {
        read_all,  // a reader that takes everything
        read_some, // a reader that takes the first `keep` bytes and goes away
        gone,      // the reader went away before the child started
        closed,    // no standard output at all (>&-)
    } output = Output::read_all;
    size_t keep = 0;
    // A child still running after this is killed (the result shows SIGKILL and
    // timed_out).
    int timeout_ms = 20000;
};

// `body` runs with the streams bound as asked and the signals at their
// defaults; when it returns, the child ends with status 0.
ChildResult run_bound(const std::function<void()>& body, const Streams& streams);

// `body` reads `input` from standard input (then end of file) and its standard
// output is captured. With `close_output`, the reading end of the output pipe is
// closed before the child starts writing, as when the reader has gone away.
ChildResult run_with_input(const std::function<void()>& body, const std::string& input,
                           bool close_output = false, int timeout_ms = 20000);

} // namespace testing_support
