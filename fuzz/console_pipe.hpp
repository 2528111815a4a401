// SPDX-License-Identifier: MIT
// The console of the editor and reader targets: standard input a pipe that
// each run writes its key stream into, standard output thrown away.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <numcon/console.hpp>
#include <numcon/text.hpp>

#include "console/statement.hpp"
#include "editor_model.hpp"
#include "fuzz_check.hpp"

namespace fuzzing {

// Returns the pipe's writing end, with the console set up and standing after a
// marker line that ended with CR: every run starts there, where a leading LF
// is the rest of that Enter; so does the first one.
inline int console_on_pipe() {
    int fds[2];
    FUZZ_CHECK(pipe(fds) == 0, "pipe");
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    int sink = open("/dev/null", O_WRONLY);
    dup2(sink, STDOUT_FILENO);
    close(sink);
    numcon::con_init();
    // In stream mode byte 03 is the break key and ends the process; the
    // editor's handling of it (an ignored control byte) is what is fuzzed.
    numcon::detail::con.state.break_checking = false;
    const uint8_t primer[] = {marker, 0x0D};
    FUZZ_CHECK(write(fds[1], primer, sizeof primer) == sizeof primer, "write");
    numcon::con_read_line();
    return fds[1];
}

} // namespace fuzzing
