// SPDX-License-Identifier: MIT
// What the programs and f48conv say when something is wrong: a standard
// output that cannot be written, a reader that went away, bytes that must not
// reach the user's terminal, offsets no input reaches, a bad command line.
// Each case is one command as a shell runs it, with the status it ends with
// and the one line it writes on standard error.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <numcon/console.hpp>

#include "support/child.hpp"
#include "support/default_signals.hpp"
#include "support/tool_run.hpp"

namespace {

using testing_support::ToolIo;
using Out = ToolIo::Out;

const std::string odestep_input = "0 1\n4\n1\n0\n\n\n\n\n\n";
constexpr int by_sigpipe = 128 + SIGPIPE; // as a shell shows it: quietly, 141
const std::string no_space = ": standard output: write error: No space left on device";
const std::string closed_fd = ": standard output: write error: Bad file descriptor";

// How a case's standard streams are bound.
enum class Io {
    plain,        // input from a file, output captured
    full,         // >/dev/full
    closed,       // >&-
    both_closed,  // <&- >&-
    gone,         // | a reader that went away before the start
    gone_ignored, // the same, started with SIGPIPE ignored (as a script language may)
};

struct Case {
    const char* what; // the command as a shell would run it
    const char* program;
    std::vector<std::string> args;
    Io io;
    int status;
    std::string err;           // the line on standard error (without its end), or nothing
    std::string input = "";    // standard input
    const char* out = nullptr; // all of standard output, where it matters
};

const std::string records = std::string(6000, '\x81');
const std::string large = ": too large (at most 18446744073709551615)";
const std::string not_a_number = ": not a number (decimal, or hexadecimal after 0x)";
constexpr const char* F = F48CONV_PATH;
constexpr const char* G = GRIDRELAX_PATH;
constexpr const char* O = ODESTEP_PATH;

TEST(ToolErrors, OneLineAndAStatusForEachError) {
    // clang-format off
    const Case cases[] = {
        // The programs, their --help and --version: a failure other than a
        // reader gone away is said, after the terminal is restored.
        {"gridrelax >/dev/full", G, {}, Io::full, 1, "gridrelax" + no_space},
        {"odestep >/dev/full", O, {}, Io::full, 1, "odestep" + no_space, odestep_input},
        {"gridrelax >&-", G, {}, Io::closed, 1, "gridrelax" + closed_fd},
        {"odestep >&-", O, {}, Io::closed, 1, "odestep" + closed_fd, odestep_input},
        {"gridrelax <&- >&-", G, {}, Io::both_closed, 1, "gridrelax" + closed_fd},
        {"odestep <&- >&-", O, {}, Io::both_closed, 1, "odestep" + closed_fd},
        {"gridrelax --help >/dev/full", G, {"--help"}, Io::full, 1, "gridrelax" + no_space},
        {"odestep --version >&-", O, {"--version"}, Io::closed, 1, "odestep" + closed_fd},
        {"f48conv decode >/dev/full", F, {"decode"}, Io::full, 1, "f48conv" + no_space, records},
        {"f48conv --version >&-", F, {"--version"}, Io::closed, 1, "f48conv" + closed_fd},
        // A reader that went away (`... | head -1`) ends each of them by
        // SIGPIPE and nothing else, also where the starter ignores SIGPIPE.
        {"gridrelax | gone", G, {}, Io::gone, by_sigpipe, ""},
        {"gridrelax | gone, SIGPIPE ignored", G, {}, Io::gone_ignored, by_sigpipe, ""},
        {"odestep --help | gone, SIGPIPE ignored", O, {"--help"}, Io::gone_ignored, by_sigpipe, ""},
        {"gridrelax --version | gone", G, {"--version"}, Io::gone, by_sigpipe, ""},
        {"f48conv decode | gone", F, {"decode"}, Io::gone, by_sigpipe, "", records},
        {"f48conv encode | gone, SIGPIPE ignored", F, {"encode"}, Io::gone_ignored, by_sigpipe, "", "1\n2\n"},
        {"f48conv --help | gone", F, {"--help"}, Io::gone, by_sigpipe, ""},
        // Places no input reaches end the input at once: /dev/zero would give
        // zeros for ever to a reader that walked there.
        {"offset 2^63", F, {"decode", "--offset", "0x8000000000000000", "/dev/zero"}, Io::plain, 0, "", "", ""},
        {"stride 2^63", F, {"decode", "--stride", "0x8000000000000000", "--to", "hex", "/dev/zero"}, Io::plain, 0, "", "", "00 00 00 00 00 00\n"},
        {"next record past 2^64", F, {"decode", "--offset", "6", "--stride", "0xFFFFFFFFFFFFFFFF", "/dev/zero"}, Io::plain, 0, "", "", "0\n"},
        // A bad line's bytes are shown, never sent to the terminal, and a NUL
        // does not cut the message.
        {"escape sequences", F, {"encode"}, Io::plain, 1,
         "f48conv: standard input:1: not a number: 12\\x1B[2J\\x1B]0;t\\x07", "12\x1b[2J\x1b]0;t\x07\n"},
        {"a NUL", F, {"encode"}, Io::plain, 1,
         "f48conv: standard input:1: not a number: 1\\x002", std::string("1\0" "2\n", 4)},
        {"tab, backslash, C1 byte, UTF-8, DEL", F, {"encode"}, Io::plain, 1,
         "f48conv: standard input:1: not a number: 1\\t\\\\\\x9B\\xE2\\x88\\x92\\x7F", "1\t\\\x9b\xe2\x88\x92\x7f\n"},
        {"a file name with an escape", F, {"decode", "/nonexistent/\x1b[2J"}, Io::plain, 1,
         "f48conv: /nonexistent/\\x1B[2J: No such file or directory"},
        // The command line: a command's --help wins; a usage error (status 2)
        // is one line, then the pointer to --help.
        {"decode --help", F, {"decode", "--to", "fixed:99", "--help"}, Io::plain, 0, ""},
        {"encode --help", F, {"encode", "--skip-bad", "--help"}, Io::plain, 0, ""},
        {"no command", F, {}, Io::plain, 2, "f48conv: no command given (decode or encode)"},
        {"unknown command", F, {"transcode"}, Io::plain, 2, "f48conv: unknown command: transcode (decode or encode)"},
        {"unknown option", F, {"--frobnicate"}, Io::plain, 2, "f48conv: unknown option: --frobnicate"},
        {"count too large", F, {"decode", "--count", "99999999999999999999999"}, Io::plain, 2,
         "f48conv: --count 99999999999999999999999" + large},
        {"offset 2^64", F, {"decode", "--offset=0x10000000000000000"}, Io::plain, 2,
         "f48conv: --offset 0x10000000000000000" + large},
        {"negative count", F, {"decode", "--count", "-1"}, Io::plain, 2, "f48conv: --count -1" + not_a_number},
        {"0x alone", F, {"decode", "--offset", "0x"}, Io::plain, 2, "f48conv: --offset 0x" + not_a_number},
        {"missing value", F, {"decode", "--count"}, Io::plain, 2, "f48conv: --count needs a value"},
        {"stride 5", F, {"decode", "--stride", "5"}, Io::plain, 2, "f48conv: --stride 5: less than a record's 6 bytes"},
        {"fixed:12", F, {"decode", "--to", "fixed:12"}, Io::plain, 2, "f48conv: --to fixed:12: fixed:D takes D from 0 to 11"},
        {"fixed:0000000000012", F, {"decode", "--to", "fixed:0000000000012"}, Io::plain, 2,
         "f48conv: --to fixed:0000000000012: fixed:D takes D from 0 to 11"},
        {"exp:0", F, {"decode", "--to=exp:0"}, Io::plain, 2, "f48conv: --to exp:0: exp:D takes D from 1 to 11"},
        {"exp:1/", F, {"decode", "--to", "exp:1/"}, Io::plain, 2, "f48conv: --to exp:1/: exp:D takes D from 1 to 11"},
        {"unknown output form", F, {"decode", "--to", "octal"}, Io::plain, 2,
         "f48conv: --to octal: unknown output form (shortest, fixed:D, exp:D, hex or f64le)"},
        {"unknown input form", F, {"encode", "--from", "hex"}, Io::plain, 2,
         "f48conv: --from hex: unknown input form (text or f64le)"},
        {"the other command's option", F, {"decode", "--skip-bad"}, Io::plain, 2,
         "f48conv: unknown option for decode: --skip-bad"},
        {"a value for a switch", F, {"encode", "--skip-bad=yes"}, Io::plain, 2, "f48conv: --skip-bad takes no value"},
        {"two files", F, {"decode", "a", "b"}, Io::plain, 2, "f48conv: more than one input file: b"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolIo io;
        io.input = c.input;
        io.input_closed = c.io == Io::both_closed;
        io.out = c.io == Io::full                                ? Out::path
                 : c.io == Io::closed || c.io == Io::both_closed ? Out::closed
                 : c.io == Io::gone || c.io == Io::gone_ignored  ? Out::reader_gone
                                                                 : Out::captured;
        io.out_path = "/dev/full";
        io.sigpipe_ignored = c.io == Io::gone_ignored;
        const testing_support::ToolRun r = testing_support::run_tool(c.program, c.args, io);
        EXPECT_FALSE(r.hung) << "still running after two minutes";
        if (r.hung) continue;
        EXPECT_EQ(r.status, c.status);
        std::string err = c.err.empty() ? "" : c.err + "\n";
        if (c.status == 2) err += "Try 'f48conv --help' for more information.\n";
        EXPECT_EQ(r.err, err);
        if (c.out) {
            EXPECT_EQ(r.out, c.out);
        }
    }
}

// The console finds a failing standard output where it writes last, as the
// program ends, as well: the end says so instead of the status the program
// asked for.
TEST(ToolErrors, AFailureFoundAtTheEndIsSaid) {
    const struct {
        const char* what;
        void (*body)();
    } cases[] = {
        {"prog_halt(0)",
         [] {
             numcon::con_init();
             numcon::con_write_str("pending", 0);
             numcon::prog_halt(0);
         }},
        {"run_error(200)",
         [] {
             numcon::con_init();
             numcon::run_error(200);
         }},
        {"exit(0) with text pending",
         [] {
             numcon::con_init();
             numcon::con_write_str("pending", 0);
             std::exit(0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int err_pipe[2];
        ASSERT_EQ(::pipe(err_pipe), 0);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int full = ::open("/dev/full", O_WRONLY);
            const int none = ::open("/dev/null", O_RDONLY);
            if (full < 0 || none < 0) _exit(126);
            ::dup2(none, 0);
            ::dup2(full, 1);
            ::dup2(err_pipe[1], 2);
            ::close(err_pipe[0]);
            testing_support::default_signals();
            c.body();
            _exit(125);
        }
        ::close(err_pipe[1]);
        const std::string err = testing_support::read_to_end(err_pipe[0]);
        ::close(err_pipe[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(err, std::string(program_invocation_short_name) + no_space + "\n");
    }
}

} // namespace
