// SPDX-License-Identifier: MIT
#include "support/child.hpp"

#include <cerrno>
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

std::string read_to_end(int fd) {
    std::string all;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            all.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return all;
        }
    }
}

} // namespace testing_support
