// SPDX-License-Identifier: MIT
//
// What a program of the project does when standard output cannot take its
// text (the console's own way is in numcon's statement_ways_out.cpp, the same
// rule).
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <signal.h>
#include <unistd.h>

namespace numcon_cli {

// A reader that has gone away (EPIPE, as in `f48conv decode file | head -1`)
// ends the program as SIGPIPE ends one, quietly, as `cat` ends there: the
// shell shows status 141 and says nothing. The same whether the program's
// starter left SIGPIPE at its default or ignored it.
[[noreturn]] inline void end_by_broken_pipe() {
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
    raise(SIGPIPE);
    _exit(128 + SIGPIPE); // not reached
}

// `output` failed with `error` (an errno value): ends the program for a
// reader that has gone away; otherwise one line on standard error,
// "PROGRAM: OUTPUT: write error: REASON", and the exit status 1 to end with.
inline int output_failed(const char* program, const char* output, int error) {
    if (error == EPIPE) end_by_broken_pipe();
    std::fprintf(stderr, "%s: %s: write error: %s\n", program, output, std::strerror(error));
    return 1;
}

// Ends text written through stdio: flushes standard output and returns the
// exit status, 0 when all of it went out (`written`: every write before said
// so), otherwise as output_failed. The reason is the first failure's: stdio
// keeps no errno of its own.
inline int finish_standard_output(const char* program, bool written) {
    int error = written ? 0 : errno;
    if (std::fflush(stdout) != 0 && error == 0) error = errno;
    if (error == 0) return 0;
    return output_failed(program, "standard output", error);
}

} // namespace numcon_cli
