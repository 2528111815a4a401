// Runs a function in a child whose standard input and output are pipes, as the
// console sees them in a pipeline or in CI (no terminal anywhere).
#pragma once

#include <functional>
#include <string>

#include "support/child.hpp"

namespace testing_support {

// `body` reads `input` from standard input (then end of file) and its standard
// output is captured. With `close_output`, the reading end of the output pipe is
// closed before the child starts writing, as when the reader has gone away.
// A child still running after `timeout_ms` is killed (the result shows SIGKILL).
ChildResult run_with_input(const std::function<void()>& body, const std::string& input,
                           bool close_output = false, int timeout_ms = 20000);

} // namespace testing_support
