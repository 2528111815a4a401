// SPDX-License-Identifier: MIT
#include "support/child.hpp"

#include <unistd.h>

#include "support/stream_child.hpp"

namespace testing_support {

namespace {

// Generous: a child that is still running after this has hung, even under a
// sanitizer or an emulator.
constexpr int child_timeout_ms = 120000;

} // namespace

ChildResult run_in_child(const std::function<void()>& body) {
    return run_with_input(body, std::string(), false, child_timeout_ms);
}

ChildResult run_in_child(const std::function<void()>& body, const std::string& input) {
    return run_with_input(body, input, false, child_timeout_ms);
}

ChildResult run_program(const std::string& path, const std::string& input) {
    return run_with_input(
        [&path] {
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        },
        input, false, child_timeout_ms);
}

} // namespace testing_support
