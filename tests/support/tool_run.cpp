// SPDX-License-Identifier: MIT
#include "support/tool_run.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/default_signals.hpp"

namespace testing_support {

namespace {

// Generous: a child still running after this has hung, even under a
// sanitizer or an emulator.
constexpr auto tool_timeout = std::chrono::minutes(2);

// The process id keeps test processes running side by side apart; within one process the names
// repeat, so two calls of run_tool must not overlap.
std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "tool_run_" + std::to_string(::getpid()) + "_" + name;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

ToolRun run_tool(const std::string& path, const std::vector<std::string>& args, const ToolIo& io) {
    using Out = ToolIo::Out;
    const std::string in_path = temp_path("in"), out_path = temp_path("out"),
                      err_path = temp_path("err");
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // child opens it.
    std::ofstream(in_path, std::ios::binary) << io.input;
    int gone[2] = {-1, -1};
    // The read end closes before the fork, so no process holds it and the child's first write
    // already finds the reader gone.
    if (io.out == Out::reader_gone) {
        if (::pipe(gone) != 0) throw std::runtime_error("pipe");
        ::close(gone[0]);
    }
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers refer into the strings of `all`, which must stay unchanged until execv.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        const auto bind = [](const std::string& file, int flags, int fd) {
            // With input closed, the next open gets descriptor 0; O_CLOEXEC closes it again at
            // execv, while the dup2 copy stays open.
            const int opened = ::open(file.c_str(), flags | O_CLOEXEC, 0600);
            if (opened < 0 || ::dup2(opened, fd) < 0) _exit(126);
        };
        if (io.input_closed)
            ::close(0);
        else
            bind(in_path, O_RDONLY, 0);
        bind(err_path, O_WRONLY | O_CREAT | O_TRUNC, 2);
        switch (io.out) {
        case Out::captured: bind(out_path, O_WRONLY | O_CREAT | O_TRUNC, 1); break;
        // Without O_CREAT a missing path ends the child with 126.
        case Out::path: bind(io.out_path, O_WRONLY, 1); break;
        case Out::closed: ::close(1); break;
        case Out::reader_gone:
            ::dup2(gone[1], 1);
            ::close(gone[1]);
            break;
        }
        default_signals();
        // This comes after the reset to defaults, and an ignored signal stays ignored across
        // execv.
        if (io.sigpipe_ignored) std::signal(SIGPIPE, SIG_IGN);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails; _exit skips the exit handlers inherited from the test
        // process.
        _exit(127);
    }
    if (gone[1] >= 0) ::close(gone[1]);
    ToolRun r;
    const auto deadline = std::chrono::steady_clock::now() + tool_timeout;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        // After the kill the loop goes on until waitpid reaps the child; `hung` keeps the kill
        // from repeating.
        if (!r.hung && std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            r.hung = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // An exit with 2 gives 2; death by SIGPIPE, 13, gives 141.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (io.out == Out::captured) r.out = read_file(out_path);
    r.err = read_file(err_path);
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return r;
}

} // namespace testing_support
