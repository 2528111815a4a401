// SPDX-License-Identifier: MIT
#include "support/stream_child.hpp"

#include "support/default_signals.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

// Forks a child with its standard input and output on pipes or closed, then feeds, drains and
// reaps it from the parent. A feeder thread writes the input while the calling thread reads the
// output, so a child that fills one pipe before emptying the other does not deadlock. One deadline
// covers both the reading and the waiting.
ChildResult run_bound(const std::function<void()>& body, const Streams& streams) {
    using Output = Streams::Output;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if ((!streams.input_closed && pipe(in) != 0) || pipe(out) != 0) {
        throw std::runtime_error("pipe");
    }
    if (streams.output == Output::gone) {
        close(out[0]);
        out[0] = -1;
    }
    // Empties the stdio buffers first; the child would otherwise inherit pending text and write it
    // again in its own flush.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (streams.input_closed) {
            close(0);
        } else {
            dup2(in[0], 0);
            close(in[0]);
            // While the child held this writing end, it would never see end of file on its input.
            close(in[1]);
        }
        if (streams.output == Output::closed) {
            close(1);
        } else {
            dup2(out[1], 1);
        }
        if (out[0] >= 0) close(out[0]);
        close(out[1]);
        default_signals();
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    close(out[1]);
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    // Ignored only after the fork, so the child does not inherit it; a write to a vanished reader
    // now fails and ends the feeder.
    sigaction(SIGPIPE, &ignore, &old);
    std::thread feeder;
    if (!streams.input_closed) {
        close(in[0]);
        feeder = std::thread([fd = in[1], &input = streams.input] {
            size_t done = 0;
            while (done < input.size()) {
                const ssize_t n = write(fd, input.data() + done, input.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break; // the child has gone
                done += static_cast<size_t>(n);
            }
            close(fd);
        });
    }
    ChildResult r;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(streams.timeout_ms);
    auto kill_when_late = [&] {
        if (!r.timed_out && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            r.timed_out = true;
        }
    };
    char buf[4096];
    while (out[0] >= 0) {
        if (streams.output == Output::read_some && r.out.size() >= streams.keep) break;
        pollfd fd = {out[0], POLLIN, 0};
        // The 50 ms limit lets the deadline be checked even when the child writes nothing.
        if (poll(&fd, 1, 50) > 0) {
            size_t want = sizeof buf;
            if (streams.output == Output::read_some) {
                // With keep at 5000, reads ask for at most 4096 bytes, then 904 if the first was
                // full, so the result never exceeds keep.
                want = std::min(want, streams.keep - r.out.size());
            }
            const ssize_t n = read(out[0], buf, want);
            if (n > 0) {
                r.out.append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        kill_when_late();
    }
    if (out[0] >= 0) close(out[0]); // a reader that goes away
    int status = 0;
    for (;;) {
        // Does not block, so a child that ends its output but keeps running still meets the
        // deadline.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        kill_when_late();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Joined before SIGPIPE is restored, as the feeder may still be writing.
    if (feeder.joinable()) feeder.join();
    sigaction(SIGPIPE, &old, nullptr);
    if (WIFEXITED(status)) {
        r.exited = true;
        r.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.term_signal = WTERMSIG(status);
    }
    return r;
}

ChildResult run_with_input(const std::function<void()>& body, const std::string& input,
                           bool close_output, int timeout_ms) {
    Streams streams;
    streams.input = input;
    streams.output = close_output ? Streams::Output::gone : Streams::Output::read_all;
    streams.timeout_ms = timeout_ms;
    return run_bound(body, streams);
}

} // namespace testing_support
