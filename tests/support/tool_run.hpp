// SPDX-License-Identifier: MIT
// Runs one of the project's programs as a shell runs a command line: bytes on
// standard input, standard output to a file, to a given path, closed or into
// a pipe whose reader has gone away, standard error captured; and reports how
// it ended.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ToolIo {
    std::string input;         // standard input: these bytes, from a file
    bool input_closed = false; // <&- instead
    enum class Out {
        captured,    // a file, read back into ToolRun::out
        path,        // out_path, e.g. /dev/full
        closed,      // >&-
        reader_gone, // a pipe whose reader went away before the start
    } out = Out::captured;
    std::string out_path;
    // The starter ignores SIGPIPE (as a service manager or a script language
    // may), else every signal is at its default.
    bool sigpipe_ignored = false;
};

struct ToolRun {
    int status = -1;   // exit status, or 128 + signal as a shell shows it
    bool hung = false; // still running after two minutes, and killed
    std::string out;
    std::string err;
};

ToolRun run_tool(const std::string& path, const std::vector<std::string>& args,
                 const ToolIo& io = {});

} // namespace testing_support
