// SPDX-License-Identifier: MIT
// The signal state a shell gives a job it starts in the foreground, for the
// children the tests start: nothing blocked, and the signals the console arms
// at their default action. The console keeps a signal ignored that its
// starter ignores, and a test runner may well ignore some (one started in the
// background of a script ignores SIGINT and SIGQUIT).
#pragma once

#include <csignal>

namespace testing_support {

inline void default_signals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH})
        signal(sig, SIG_DFL);
}

} // namespace testing_support
