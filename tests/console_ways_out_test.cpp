// SPDX-License-Identifier: MIT
// The ways a program ends and the hostile conditions it must survive, on a
// terminal and in a pipeline: the run-time error message after the pending
// text, the normal end, the break key, every signal that ends a program; the
// standard streams closed, at their end or one enormous line, bytes no
// keyboard sends, output closed early or stuck, a resize, a stop and a
// continue. Whatever happens, reads give what they give at the end of input,
// the program never hangs, and the terminal gets its settings back.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <numcon/console.hpp>
#include <numcon/text.hpp>
#include <numcon/float80.hpp>

#include "console/statement.hpp"
#include "support/console_clients.hpp"
#include "support/default_signals.hpp"
#include "support/emulator.hpp"
#include "support/pty_screen.hpp"
#include "support/stream_child.hpp"

namespace {

using namespace numcon;
using namespace std::chrono_literals;
using testing_support::PtyScreen;
using Clock = std::chrono::steady_clock;

// A child that dies while we feed it must not take the test with it.
const bool sigpipe_ignored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

const std::string mib = std::string(1 << 20, 'x');

bool is_raw(const termios& t) {
    return (t.c_lflag & ICANON) == 0;
}

void expect_restored(const PtyScreen& screen) {
    EXPECT_TRUE(PtyScreen::same_settings(screen.settings_before(), screen.settings_now()))
        << "terminal settings not restored";
}

// A row of the screen as the program left it.
std::string program_row(const PtyScreen& screen, int r) {
    return testing_support::without_emulator_notice(screen.row(r));
}

// SIGQUIT ends a process with a core dump; tests want none.
void no_core_files() {
    const rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

std::string hex_of(const uint8_t* bytes, size_t count) {
    std::string hex;
    char byte[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
        hex += byte;
    }
    return hex;
}

std::string hex_of(std::string_view bytes) {
    return hex_of(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A pipe on which a child reports lines to the test.
struct Report {
    int fd[2] = {-1, -1};
    Report() {
        if (pipe(fd) != 0) throw std::runtime_error("pipe");
    }
    ~Report() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    // In the child.
    void send(const std::string& line) const {
        const std::string text = line + "\n";
        if (write(fd[1], text.data(), text.size()) < 0) _exit(99);
    }
    // In the test once the child has ended: every line it sent.
    std::vector<std::string> lines() {
        close(fd[1]);
        fd[1] = -1;
        std::istringstream in(testing_support::read_to_end(fd[0]));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
};

// The console's own idea of the cursor and window, to hold against the
// terminal's.
std::string model_state() {
    const auto& s = detail::con.screen;
    return "cursor " + std::to_string(s.cursor_row) + " " + std::to_string(s.cursor_column) +
           " window " + std::to_string(s.window.right + 1) + " " +
           std::to_string(s.window.bottom + 1);
}

std::string terminal_state(const PtyScreen& screen) {
    return "cursor " + std::to_string(screen.cursor_row()) + " " +
           std::to_string(screen.cursor_column()) + " window " + std::to_string(screen.columns()) +
           " " + std::to_string(screen.rows());
}

// ---------------------------------------------------------------------------
// The programs with their standard streams bound in odd ways, no terminal.

enum class In { pipe, closed };
enum class Out {
    read_all,  // a reader that takes everything
    read_some, // a reader that takes the first `keep` bytes and goes away
    gone,      // the reader went away before the program started
    closed,    // no standard output at all (>&-)
};

struct Ended {
    bool hung = false; // still running at the deadline; killed
    bool exited = false;
    int status = -1;
    int signal = 0;
    std::string out;
};

Ended wait_for_end(pid_t pid, Clock::time_point deadline) {
    Ended e;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return e;
        if (Clock::now() > deadline) {
            e.hung = true;
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    if (WIFEXITED(status)) {
        e.exited = true;
        e.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        e.signal = WTERMSIG(status);
    }
    return e;
}

// A program with its standard streams bound as asked, through the suite's
// child runner.
Ended run_program(const char* path, In in, const std::string& input, Out out = Out::read_all,
                  size_t keep = 0) {
    testing_support::Streams streams;
    streams.input = input;
    streams.input_closed = in == In::closed;
    streams.output = out == Out::read_all    ? testing_support::Streams::Output::read_all
                     : out == Out::read_some ? testing_support::Streams::Output::read_some
                     : out == Out::gone      ? testing_support::Streams::Output::gone
                                             : testing_support::Streams::Output::closed;
    streams.keep = keep;
    streams.timeout_ms = 30000;
    const auto r = testing_support::run_bound(
        [path] {
            no_core_files();
            execl(path, path, static_cast<char*>(nullptr));
            _exit(127);
        },
        streams);
    Ended e;
    e.hung = r.timed_out;
    e.exited = r.exited;
    e.status = r.exit_status;
    e.signal = r.term_signal;
    e.out = r.out;
    return e;
}

std::vector<std::string> report_lines(const std::string& transcript) {
    std::vector<std::string> lines;
    std::istringstream in(transcript);
    for (std::string line; std::getline(in, line);) {
        // A report line may follow an answer cut short by the end of input.
        const size_t at = line.find("x[");
        if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
}

const char* const sample_first = "x[0]=0.00, y=1.000000, z=0.000000, t=1.480000";
const char* const sample_last = "x[4]=1.00, y=1.525922, z=0.839639, t=11.290000";
const char* const zero_start_first = "x[0]=0.00, y=0.000000, z=0.000000, t=1.480000";

struct DialogueCase {
    const char* what;
    In in;
    std::string input;
    int status;
    size_t lines;      // report lines written
    const char* first; // the first of them, when any
    const char* last;  // the last of them, when any
};

void check_dialogue(const DialogueCase& c, const Ended& e) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(e.hung) << "the program hung";
    ASSERT_TRUE(e.exited) << "killed by signal " << e.signal;
    EXPECT_EQ(e.status, c.status);
    EXPECT_TRUE(e.out.starts_with("Введите значение интервала:\n")) << e.out.substr(0, 200);
    const auto lines = report_lines(e.out);
    EXPECT_EQ(lines.size(), c.lines);
    if (!lines.empty() && c.first) {
        EXPECT_EQ(lines.front(), c.first);
    }
    if (!lines.empty() && c.last) {
        EXPECT_EQ(lines.back(), c.last);
    }
    if (c.status == 0) {
        EXPECT_EQ(e.out.find("Runtime error"), std::string::npos);
    } else {
        // The message comes last, after all the console text.
        EXPECT_TRUE(
            std::regex_search(e.out, std::regex("Runtime error " + std::to_string(c.status) +
                                                " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$")))
            << e.out.substr(e.out.size() > 300 ? e.out.size() - 300 : 0);
    }
}

// End of input makes a number read give 0 without error and ends every pause
// at once: n = 0 (division by zero) when it comes before n, the run with zero
// initial values when it comes after.
TEST(HostileInput, OdestepInputEndsAtEveryPrompt) {
    const DialogueCase cases[] = {
        {"standard input closed", In::closed, "", 200, 0, nullptr, nullptr},
        {"end of input at the interval prompt", In::pipe, "", 200, 0, nullptr, nullptr},
        {"end of input between the two interval ends", In::pipe, "0", 200, 0, nullptr, nullptr},
        {"end of input at the subdivisions prompt", In::pipe, "0 1\n", 200, 0, nullptr, nullptr},
        {"end of input at the y(x0) prompt", In::pipe, "0 1\n4\n", 0, 5, zero_start_first,
         "x[4]=1.00, y=2.629609, z=4.198194, t=11.290000"},
        {"end of input inside the n answer", In::pipe, "0 1\n4", 0, 5, zero_start_first, nullptr},
        {"end of input at the y'(x0) prompt", In::pipe, "0 1\n4\n1\n", 0, 5, sample_first,
         sample_last},
        {"end of input at the first pause", In::pipe, "0 1\n4\n1\n0\n", 0, 5, sample_first,
         sample_last},
        {"end of input at a later pause", In::pipe, "0 1\n4\n1\n0\n\n\n", 0, 5, sample_first,
         sample_last},
    };
    for (const DialogueCase& c : cases)
        check_dialogue(c, run_program(ODESTEP_PATH, c.in, c.input));
}

// The line editor keeps the first 126 bytes of a line and ignores the rest.
TEST(HostileInput, OdestepTakesMegabyteLines) {
    const std::string pauses(5, '\n');
    const DialogueCase cases[] = {
        {"a megabyte after the interval", In::pipe, "0 1 " + mib + "\n4\n1\n0\n" + pauses, 0, 5,
         sample_first, sample_last},
        {"a megabyte of blanks before the interval", In::pipe,
         std::string(1 << 20, ' ') + "\n0 1\n4\n1\n0\n" + pauses, 0, 5, sample_first, sample_last},
        {"a megabyte long number", In::pipe, std::string(1 << 20, '5') + "\n4\n1\n0\n", 106, 0,
         nullptr, nullptr},
        {"a megabyte after y(x0)", In::pipe, "0 1\n4\n1 " + mib + "\n0\n" + pauses, 0, 5,
         sample_first, sample_last},
        {"a megabyte at a pause", In::pipe, "0 1\n4\n1\n0\n" + mib + "\n" + pauses, 0, 5,
         sample_first, sample_last},
        {"a megabyte without a line end at a pause", In::pipe, "0 1\n4\n1\n0\n\n\n" + mib, 0, 5,
         sample_first, sample_last},
    };
    for (const DialogueCase& c : cases)
        check_dialogue(c, run_program(ODESTEP_PATH, c.in, c.input));
}

TEST(HostileInput, GridrelaxWaitEndsAtTheEndOfInput) {
    const struct {
        const char* what;
        In in;
        std::string input;
        std::string echo; // what the wait echoes
    } cases[] = {
        {"standard input closed", In::closed, "", ""},
        {"end of input", In::pipe, "", ""},
        {"a megabyte line", In::pipe, mib + "\nmore\n", std::string(126, 'x') + "\n"},
        {"a megabyte without a line end", In::pipe, mib, std::string(126, 'x') + "\n"},
        {"NUL bytes and invalid UTF-8", In::pipe, std::string("a\0\xff\xc3(\0b\n", 8), "a(b\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Ended e = run_program(GRIDRELAX_PATH, c.in, c.input);
        ASSERT_FALSE(e.hung);
        ASSERT_TRUE(e.exited) << "killed by signal " << e.signal;
        EXPECT_EQ(e.status, 0);
        EXPECT_TRUE(e.out.starts_with("k=1\nk=2\n")) << e.out.substr(0, 100);
        EXPECT_NE(e.out.find("k=83\n\n0.1000 0.1100 "), std::string::npos);
        const std::string table_end = "0.3150 0.3250 \n";
        EXPECT_TRUE(e.out.ends_with(table_end + c.echo))
            << e.out.substr(e.out.size() > 200 ? e.out.size() - 200 : 0);
    }
}

// The reader over hostile bytes from a pipe: three number reads, each reported
// with the pending error code.
TEST(HostileInput, ReadersOverHostileBytes) {
    auto shown = [](const char* token, int io) {
        return f48_to_text(*text_to_f48(token), -11) + " io=" + std::to_string(io);
    };
    const std::string zero = shown("0", 0);
    const std::string failed = shown("0", 106);
    const struct {
        const char* what;
        bool stdin_closed;
        std::string input;
        std::vector<std::string> reads;
    } cases[] = {
        {"standard input closed", true, "", {zero, zero, zero}},
        {"a megabyte of digits: two tokens of its first 126 bytes",
         false,
         std::string(1 << 20, '0') + "\n7\n",
         {zero, zero, shown("7", 0)}},
        {"a megabyte long number overflows",
         false,
         std::string(1 << 20, '9') + "\n",
         {failed, failed, failed}},
        {"NUL bytes are not keys",
         false,
         std::string("1\0002 3\n", 6),
         {shown("12", 0), shown("3", 0), zero}},
        {"invalid UTF-8 drops only its bad bytes",
         false,
         "\xff\xfe"
         "5 \xc3(6\n",
         {shown("5", 0), failed, failed}},
        {"a Cyrillic letter is no digit",
         false,
         "\xd0\x9f"
         "5\n",
         {failed, failed, failed}},
        {"a whole cursor key sequence is ignored",
         false,
         "\x1b[A5\x1bOB 6\n",
         {shown("5", 0), shown("6", 0), zero}},
        {"Esc at the end of input erases the line", false, "5\x1b", {zero, zero, zero}},
        {"Esc Esc at the end of input: the Esc key twice", false, "5\x1b\x1b", {zero, zero, zero}},
        {"Esc before a digit is the Esc key, then the digit",
         false,
         "99\x1b"
         "5\n",
         {shown("5", 0), zero, zero}},
        {"CSI cut by the end of input", false, "5\x1b[", {shown("5", 0), zero, zero}},
        {"CSI with parameters cut by the end of input",
         false,
         "5\x1b[1;2",
         {shown("5", 0), zero, zero}},
        {"SS3 cut by the end of input", false, "5\x1bO", {shown("5", 0), zero, zero}},
        {"Linux console function key cut", false, "5\x1b[[", {shown("5", 0), zero, zero}},
        {"two-byte character cut by the end of input", false, "5\xd0", {shown("5", 0), zero, zero}},
        {"three-byte character cut by the end of input",
         false,
         "5\xe2\x82",
         {shown("5", 0), zero, zero}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Report report;
        const bool closed = c.stdin_closed;
        const auto r = testing_support::run_with_input(
            [&] {
                if (closed) close(STDIN_FILENO);
                con_init();
                for (int i = 0; i < 3; ++i) {
                    const Float48 v = con_read_f48();
                    report.send(f48_to_text(v, -11) + " io=" + std::to_string(io_result));
                }
                con_readln();
                report.send("done");
                prog_halt(0);
            },
            c.input);
        ASSERT_TRUE(r.exited) << "signal " << r.term_signal;
        EXPECT_EQ(r.exit_status, 0);
        std::vector<std::string> want = c.reads;
        want.push_back("done");
        EXPECT_EQ(report.lines(), want);
    }
}

// The end of the input is for good: standard input is a file that grows
// after its end was read, and a later read still finds the end rather than
// the new line.
TEST(HostileInput, TheEndOfTheInputIsForGood) {
    char path[] = "/tmp/numcon-grows-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    unlink(path);
    ASSERT_EQ(write(file, "a\n", 2), 2);
    int at_end[2], go[2];
    ASSERT_EQ(pipe(at_end), 0);
    ASSERT_EQ(pipe(go), 0);
    Report report;
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        testing_support::default_signals();
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(file, STDIN_FILENO) < 0 ||
            lseek(STDIN_FILENO, 0, SEEK_SET) != 0) {
            _exit(97);
        }
        con_init();
        for (int i = 0; i < 3; ++i) {
            con_read_line();
            const uint16_t end = detail::con.input.end;
            report.send(std::string(reinterpret_cast<const char*>(detail::con.input.line_buffer),
                                    end >= 2 ? end - 2u : 0u));
            if (i == 1) {
                // The end has been read: the file grows now.
                if (write(at_end[1], "e", 1) != 1) _exit(98);
                char g = 0;
                if (read(go[0], &g, 1) != 1) _exit(99);
            }
        }
        prog_halt(0);
    }
    close(at_end[1]);
    pollfd ended = {at_end[0], POLLIN, 0};
    ASSERT_EQ(poll(&ended, 1, 20000), 1);
    close(at_end[0]);
    ASSERT_EQ(pwrite(file, "b\n", 2, 2), 2); // the reader's offset stays where it is
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[0]);
    close(go[1]);
    const Ended e = wait_for_end(pid, Clock::now() + 20s);
    close(file);
    ASSERT_FALSE(e.hung);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(report.lines(), (std::vector<std::string>{"a", "", ""}));
}

// Started with standard descriptors closed (`<&-`, `>&-`, `2>&-`), the console
// keeps its wake pipe off them: a closed one stays closed, so that a key read
// never waits on the pipe and text never goes into it. Every set of closed
// descriptors, with no limit and with a descriptor limit that leaves exactly
// the two the pipe needs above standard error.
TEST(HostileInput, AClosedStandardDescriptorStaysClosed) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr bool sanitized = true;
#else
    constexpr bool sanitized = false;
#endif
#else
    constexpr bool sanitized = false;
#endif
    for (const bool limited : {false, true}) {
        // The sanitizers need descriptors of their own.
        if (limited && sanitized) continue;
        for (int closed = 1; closed < 8; ++closed) {
            SCOPED_TRACE("closed " + std::to_string(closed) + (limited ? ", limit 5" : ""));
            const auto r = testing_support::run_with_input(
                [closed, limited] {
                    for (int fd = 3; fd < 1024; ++fd)
                        close(fd);
                    for (int fd = 0; fd < 3; ++fd)
                        if ((closed >> fd & 1) != 0) close(fd);
                    const rlimit five = {5, 5};
                    if (limited && setrlimit(RLIMIT_NOFILE, &five) != 0) _exit(97);
                    con_init();
                    int opened = 0;
                    for (int fd = 0; fd < 3; ++fd)
                        if ((closed >> fd & 1) != 0 && fcntl(fd, F_GETFD) != -1) opened |= 1 << fd;
                    _exit(opened);
                },
                "");
            ASSERT_TRUE(r.exited) << "signal " << r.term_signal;
            EXPECT_EQ(r.exit_status, 0) << "descriptors taken (bits): " << r.exit_status;
        }
    }
}

// A reader that goes away ends the program as it ends any program that writes
// into a closed pipe: killed by SIGPIPE, which a shell does not even mention.
TEST(HostileOutput, ProgramsEndWhenTheirReaderGoesAway) {
    const std::string long_run = "0 1\n30000\n1\n0\n"; // 30001 report lines, pauses end at once
    const struct {
        const char* what;
        const char* program;
        In in;
        std::string input;
        Out out;
        bool may_finish; // all output may fit in the pipe before the reader goes
    } cases[] = {
        {"gridrelax </dev/null | head -c 10", GRIDRELAX_PATH, In::pipe, "", Out::read_some, true},
        {"gridrelax, reader gone before the start", GRIDRELAX_PATH, In::pipe, "", Out::gone, false},
        {"odestep transcript | head -c 10", ODESTEP_PATH, In::pipe, long_run, Out::read_some,
         false},
        {"odestep, reader gone before the start", ODESTEP_PATH, In::pipe, long_run, Out::gone,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Ended e = run_program(c.program, c.in, c.input, c.out, 10);
        ASSERT_FALSE(e.hung) << "the program hung";
        if (c.may_finish && e.exited) {
            EXPECT_EQ(e.status, 0);
        } else {
            EXPECT_FALSE(e.exited) << "exit status " << e.status;
            EXPECT_EQ(e.signal, SIGPIPE);
        }
        if (c.out == Out::read_some) {
            EXPECT_EQ(e.out.size(), 10u);
        }
    }
    EXPECT_EQ(run_program(GRIDRELAX_PATH, In::pipe, "", Out::read_some, 10).out, "k=1\nk=2\nk=");
}

long cpu_ticks(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return -1;
    char buf[1024] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const std::string stat(buf, n);
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// Output into a pipe that nobody reads blocks the program; it waits without
// spinning, and a signal that ends it still ends it (the text that cannot be
// shown is given up after a moment).
TEST(HostileOutput, StuckOutputDoesNotKeepAProgramFromEnding) {
    const struct {
        int sig;
        bool exited;
        int result; // exit status, or the signal it died of
    } cases[] = {
        {SIGTERM, false, SIGTERM},
        {SIGHUP, false, SIGHUP},
        {SIGQUIT, false, SIGQUIT},
        {SIGINT, true, 255}, // the break key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        int in_pipe[2], out_pipe[2];
        ASSERT_EQ(pipe(in_pipe), 0);
        ASSERT_EQ(pipe(out_pipe), 0);
        const std::string input = "0 1\n30000\n1\n0\n";
        ASSERT_EQ(write(in_pipe[1], input.data(), input.size()),
                  static_cast<ssize_t>(input.size()));
        close(in_pipe[1]);
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            no_core_files();
            testing_support::default_signals();
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
            close(in_pipe[0]);
            close(out_pipe[0]);
            close(out_pipe[1]);
            execl(ODESTEP_PATH, ODESTEP_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in_pipe[0]);
        // Our copy of the write end tells when the pipe has no room left.
        const auto deadline = Clock::now() + 20s;
        bool full = false;
        while (!full && Clock::now() < deadline) {
            pollfd room = {out_pipe[1], POLLOUT, 0};
            full = poll(&room, 1, 0) == 0;
            if (!full) std::this_thread::sleep_for(2ms);
        }
        close(out_pipe[1]);
        ASSERT_TRUE(full) << "the pipe never filled";
        // Blocked in a write or in a wait for the output: no CPU time goes.
        const long before = cpu_ticks(pid);
        std::this_thread::sleep_for(500ms);
        EXPECT_LE(cpu_ticks(pid) - before, 10) << "a blocked program spins";
        kill(pid, c.sig);
        const Ended e = wait_for_end(pid, Clock::now() + 20s);
        close(out_pipe[0]);
        ASSERT_FALSE(e.hung) << "the signal did not end the program";
        EXPECT_EQ(e.exited, c.exited);
        EXPECT_EQ(c.exited ? e.status : e.signal, c.result);
    }
}

// A child whose standard output is a pipe filled to its last byte, so that the
// console's next write finds no room. `body` runs in it with the signals at
// their defaults and writes one byte to `ready` when the test may go on; the
// call returns then, with the pipe's reading end in `out`.
pid_t start_with_full_output(int& out, const std::function<void(int ready)>& body) {
    int out_pipe[2], ready[2];
    if (pipe(out_pipe) != 0 || pipe(ready) != 0) return -1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        testing_support::default_signals();
        dup2(out_pipe[1], 1);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(ready[0]);
        const int flags = fcntl(1, F_GETFL);
        fcntl(1, F_SETFL, flags | O_NONBLOCK);
        const std::string block(4096, 'f');
        while (write(1, block.data(), block.size()) > 0) {
        }
        while (write(1, "f", 1) > 0) {
        }
        fcntl(1, F_SETFL, flags);
        body(ready[1]);
        _exit(97);
    }
    close(out_pipe[1]);
    close(ready[1]);
    char r = 0;
    if (pid < 0 || read(ready[0], &r, 1) != 1) {
        close(ready[0]);
        close(out_pipe[0]);
        return -1;
    }
    close(ready[0]);
    out = out_pipe[0];
    return pid;
}

void tell_ready(int ready) {
    if (write(ready, "r", 1) != 1) _exit(98);
}

// A terminating signal while the program computes, with text pending and the
// output already full: the way out waits a moment for room, then gives the
// text up, and the program still ends as the signal.
TEST(HostileOutput, StuckOutputWhileComputingStillEnds) {
    int out = -1;
    const pid_t pid = start_with_full_output(out, [](int ready) {
        con_init();
        con_write_str("pending", 0);
        tell_ready(ready);
        volatile uint64_t spin = 0;
        for (;;)
            spin = spin + 1;
    });
    ASSERT_GT(pid, 0);
    const auto sent = Clock::now();
    kill(pid, SIGTERM);
    const Ended e = wait_for_end(pid, Clock::now() + 20s);
    close(out);
    ASSERT_FALSE(e.hung) << "the signal did not end the program";
    EXPECT_FALSE(e.exited);
    EXPECT_EQ(e.signal, SIGTERM);
    // The moment is a second: the end comes no sooner.
    EXPECT_GE(Clock::now() - sent, 1s) << "the text was given up without a wait for room";
}

// The process state letter of /proc/<pid>/stat (R, S, D, T, Z, ...).
char process_state(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return '?';
    char buf[1024] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const std::string stat(buf, n);
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// A program that ends with its text pending and the output full waits for
// room on its way out; a console signal that comes meanwhile waits too (an
// ending one, the first of them, and a stop), and once the reader takes the
// text the program ends as it was ending.
TEST(HostileOutput, ASignalWaitsWhileTheWayOutWaitsForRoom) {
    for (const int sig : {SIGHUP, SIGTSTP}) {
        SCOPED_TRACE(strsignal(sig));
        int out = -1;
        const pid_t pid = start_with_full_output(out, [](int ready) {
            setenv("NUMCON_CONSOLE_WAITS", "give_up=600000", 1);
            con_init();
            con_write_str("pending", 0);
            tell_ready(ready);
            prog_halt(7);
        });
        ASSERT_GT(pid, 0);
        // Asleep: in the way out's wait for room, the one wait after the note.
        const auto deadline = Clock::now() + 20s;
        while (process_state(pid) != 'S' && Clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        ASSERT_EQ(process_state(pid), 'S');
        kill(pid, sig);
        std::string got;
        char buf[4096];
        for (;;) {
            pollfd p = {out, POLLIN, 0};
            if (poll(&p, 1, 20000) != 1) break;
            const ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        close(out);
        const Ended e = wait_for_end(pid, Clock::now() + 20s);
        ASSERT_FALSE(e.hung) << "stopped or stuck on its way out";
        EXPECT_TRUE(e.exited) << "ended by signal " << e.signal;
        EXPECT_EQ(e.status, 7);
        EXPECT_TRUE(got.ends_with("pending")) << got.substr(got.size() > 20 ? got.size() - 20 : 0);
    }
}

// A write that finds no room waits for it with the console's signals let in
// only inside the wait; once the reader takes the text, they act as before.
// Standard output is non-blocking here (as a parent may leave it), so that the
// write is refused and the wait comes at once.
TEST(HostileOutput, SignalsActAgainOnceTheOutputTakesBytes) {
    // The signal comes while the program computes after the wait, or inside
    // the wait: then it ends the program once the text is out, at the end of
    // the statement (a character put on the screen: no later fixed point),
    // or, when the reader goes away instead, as the output is lost: as the
    // signal either way, not as the lost output.
    enum class When { after, during, during_then_reader_gone };
    for (const When when : {When::after, When::during, When::during_then_reader_gone}) {
        SCOPED_TRACE(when == When::after    ? "after the wait"
                     : when == When::during ? "during the wait"
                                            : "during the wait, then the reader goes");
        const bool during = when != When::after;
        int out = -1;
        const pid_t pid = start_with_full_output(out, [](int ready) {
            setenv("NUMCON_CONSOLE_WAITS", "give_up=600000", 1);
            fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
            con_init();
            tell_ready(ready);
            con_put_char('x');
            volatile uint64_t spin = 0;
            for (;;)
                spin = spin + 1;
        });
        ASSERT_GT(pid, 0);
        const auto deadline = Clock::now() + 20s;
        while (process_state(pid) != 'S' && Clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        ASSERT_EQ(process_state(pid), 'S') << "never waited for room";
        if (during) kill(pid, SIGTERM);
        if (when == When::during_then_reader_gone) {
            close(out);
            const Ended e = wait_for_end(pid, Clock::now() + 20s);
            ASSERT_FALSE(e.hung);
            EXPECT_FALSE(e.exited) << "exit status " << e.status;
            EXPECT_EQ(e.signal, SIGTERM);
            continue;
        }
        std::string got;
        char buf[4096];
        while (!got.ends_with("x")) {
            pollfd p = {out, POLLIN, 0};
            if (poll(&p, 1, 20000) != 1) break;
            const ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        ASSERT_TRUE(got.ends_with("x"));
        if (!during) kill(pid, SIGTERM);
        const Ended e = wait_for_end(pid, Clock::now() + 20s);
        close(out);
        ASSERT_FALSE(e.hung) << "the signal did not end the program";
        EXPECT_FALSE(e.exited);
        EXPECT_EQ(e.signal, SIGTERM);
    }
}

// The break key with the output full at that moment: the program is not ending
// yet when it shows "^C", so it waits for the reader as any statement does,
// longer than an ending program would wait for room, and the reader gets the
// "^C" and its line end before the exit status 255.
TEST(HostileOutput, BreakKeyWhileTheOutputIsFullStillShowsCtrlC) {
    int out = -1;
    const pid_t pid = start_with_full_output(out, [](int ready) {
        setenv("NUMCON_CONSOLE_WAITS", "give_up=100", 1);
        con_init();
        raise(SIGINT); // the break key, as the terminal's driver sends it
        tell_ready(ready);
        con_write_end(); // acts on the break
    });
    ASSERT_GT(pid, 0);
    // Fifteen times the give-up wait of an ending program (set short below).
    std::this_thread::sleep_for(1500ms);
    const std::string all = testing_support::read_to_end(out);
    close(out);
    const Ended e = wait_for_end(pid, Clock::now() + 20s);
    ASSERT_FALSE(e.hung);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.status, 255);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all.substr(all.size() - 3), "^C\n");
    EXPECT_EQ(all.find_first_not_of('f'), all.size() - 3);
}

// `odestep | head -c 10` typed on a terminal: the keyboard is the terminal,
// the transcript goes into the pipe. The keys are still read raw by the line
// editor (the input mode follows standard input), and the closed pipe ends the
// program with the settings as they were.
TEST(HostileOutput, KeyboardOnATerminalOutputIntoAPipeClosedEarly) {
    PtyScreen screen(80, 25);
    screen.start_function([] {
        no_core_files();
        int p[2];
        if (pipe(p) != 0) _exit(120);
        const pid_t head = fork();
        if (head == 0) {
            close(p[1]);
            char first[10];
            size_t got = 0;
            while (got < sizeof first) {
                const ssize_t n = read(p[0], first + got, sizeof first - got);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            close(p[0]);
            const char gone[] = "head gone\r\n";
            if (write(2, gone, sizeof gone - 1) < 0) _exit(1);
            _exit(0);
        }
        close(p[0]);
        dup2(p[1], 1);
        close(p[1]);
        execl(ODESTEP_PATH, ODESTEP_PATH, static_cast<char*>(nullptr));
        _exit(127);
    });
    ASSERT_TRUE(screen.wait_for_text("head gone"));
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    screen.send("0 1\r"); // its echo goes into the closed pipe
    const auto end = screen.wait_exit();
    EXPECT_FALSE(end.exited) << "exit status " << end.exit_status;
    EXPECT_EQ(end.term_signal, SIGPIPE);
    expect_restored(screen);
}

// ---------------------------------------------------------------------------
// Bytes typed on a terminal that no well-behaved keyboard sends.

void read_lines_and_report(int count, const Report& report) {
    con_init();
    for (int i = 0; i < count; ++i) {
        con_read_line();
        report.send(hex_of(detail::con.input.line_buffer, detail::con.input.end));
        detail::con.input.position = detail::con.input.end;
    }
    con_write_str("done", 0);
    con_write_end();
    report.send(model_state());
    prog_halt(0);
}

std::string line_noise() {
    // Every byte but the ones that are signals (Ctrl-C, Ctrl-Z, Ctrl-\) or end
    // the line.
    std::mt19937 random(7);
    std::string noise;
    while (noise.size() < 16384) {
        const char b = static_cast<char>(random() & 0xFF);
        if (b != 0x03 && b != 0x1A && b != 0x1C && b != 0x0D && b != 0x0A) noise += b;
    }
    return noise;
}

TEST(HostileKeys, OnTheTerminal) {
    // Each line is typed in two parts. The waits for the rest of a sequence
    // are set far longer than the test takes, so that what follows a cut
    // sequence decides, never the machine's speed: it is never swallowed by
    // the sequence. (A sequence whose rest never comes is the lone Esc of the
    // line editor's tests.)
    const struct {
        const char* what;
        std::string first, then;
        std::string line; // the bytes stored, without the line end
    } cases[] = {
        {"a control sequence cut short", "ab\x1b[",
         "\x1b[B"
         "c\r",
         "abc"},
        {"an SS3 sequence cut short", "ab\x1bO",
         "\x1bOP"
         "c\r",
         "abc"},
        {"a control sequence cut by a control key", "ab\x1b[1;2", "\x01xy\r", "xy"},
        {"a two-byte character cut short", "ab\xd0", "\xd0\x9f\r", "ab\x8f"},
        {"a three-byte character cut short", "ab\xe2\x82", "c\r", "abc"},
        {"NUL bytes", std::string("a\0\0b", 4), std::string("\0\r", 2), "ab"},
        {"bytes UTF-8 never uses", "\xff\xfe\xc0\x80\xf5\x80",
         "\x80\xbf"
         "d\r",
         "d"},
        {"line noise, then Ctrl-A and a line", line_noise(), "\x01ok\r", "ok"},
    };
    PtyScreen screen(80, 25);
    Report report;
    const int count = static_cast<int>(std::size(cases));
    screen.start_function([&] {
        setenv("NUMCON_CONSOLE_WAITS", "esc=600000,sequence=600000", 1);
        read_lines_and_report(count, report);
    });
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    for (const auto& c : cases) {
        screen.send(c.first);
        screen.send(c.then);
    }
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 0);
    const auto lines = report.lines();
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(lines[i], hex_of(cases[i].line + "\r\n")) << cases[i].what;
    }
    // Whatever was echoed, the console and the terminal agree on the cursor.
    EXPECT_EQ(lines.back(), terminal_state(screen));
    EXPECT_EQ(screen.row(screen.cursor_row()), "done");
    expect_restored(screen);
}

// ---------------------------------------------------------------------------
// Resize, stop and continue.

enum class Busy { line_editor, computing, writing };

const char* busy_name(Busy b) {
    return b == Busy::line_editor ? "waiting in the line editor"
           : b == Busy::computing ? "computing"
                                  : "writing";
}

// Spins, as a computation does, until the test says go; with `writing`, it
// rewrites a counter on its row meanwhile.
void busy_until_go(int go_fd, bool writing) {
    fcntl(go_fd, F_SETFL, O_NONBLOCK);
    volatile uint64_t work = 0;
    for (int32_t i = 0;; ++i) {
        for (int k = 0; k < 10000; ++k)
            work = work * 6364136223846793005u + 1;
        if (writing) {
            con_write_str("\rk=", 0);
            con_write_int(i, 0);
            con_write_end();
            io_check();
        }
        char go = 0;
        if (read(go_fd, &go, 1) == 1) return;
    }
}

struct Go {
    int fd[2] = {-1, -1};
    Go() {
        if (pipe(fd) != 0) throw std::runtime_error("pipe");
    }
    ~Go() {
        close(fd[0]);
        close(fd[1]);
    }
    void send() const {
        if (write(fd[1], "g", 1) != 1) throw std::runtime_error("go");
    }
};

// Keys typed ahead before the program's first statement, a line read, whose
// echo asks the terminal for its cursor: the answer comes behind all those
// keys, which are more than the console's input queue holds at once, or fill
// it to a few bytes short of its end (the answer then ends right there), and
// every line still reaches the program whole and in order.
TEST(HostileKeys, TypeaheadBeyondTheQueueBeforeTheCursorQuery) {
    for (const int line_count : {1000, 583}) { // 7 bytes a line: 7000, 4081
        SCOPED_TRACE(std::to_string(line_count) + " lines");
        std::string typed;
        std::vector<std::string> lines;
        for (int i = 0; i < line_count; ++i) {
            lines.push_back("k" + std::to_string(10000 + i));
            typed += lines.back() + "\r";
        }
        PtyScreen screen(80, 25);
        Report report;
        Go go;
        screen.start_function([&] {
            con_init();
            char g = 0;
            if (read(go.fd[0], &g, 1) != 1) _exit(96);
            for (int i = 0; i < line_count; ++i) {
                con_read_line();
                report.send(
                    std::string(reinterpret_cast<const char*>(detail::con.input.line_buffer),
                                detail::con.input.end - 2u));
            }
            prog_halt(0);
        });
        ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
        screen.send(typed);
        go.send();
        const auto end = screen.wait_exit();
        ASSERT_TRUE(end.exited);
        EXPECT_EQ(end.exit_status, 0);
        EXPECT_EQ(report.lines(), lines);
    }
}

// The cursor's answer found among keys typed ahead, with keys before it and
// after it (as when it came while they were typed): the answer goes, and the
// keys on both sides reach the editor whole and in order.
TEST(HostileKeys, TheCursorAnswerAmongTypedKeysLeavesThemWhole) {
    PtyScreen screen(80, 25);
    Report report;
    Go go;
    screen.start_function([&] {
        con_init();
        char g = 0;
        if (read(go.fd[0], &g, 1) != 1) _exit(96);
        con_read_line();
        report.send(std::string(reinterpret_cast<const char*>(detail::con.input.line_buffer),
                                detail::con.input.end - 2u));
        prog_halt(0);
    });
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    // The first key's echo asks; the answer is found one key further on.
    screen.send("xa\x1b[3;4Ryz\r");
    go.send();
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(report.lines(), std::vector<std::string>{"xayz"});
}

TEST(HostileTerminal, WindowFollowsAResize) {
    const struct {
        Busy busy;
        int columns, rows;
    } cases[] = {
        {Busy::line_editor, 40, 10}, {Busy::line_editor, 100, 30}, {Busy::computing, 40, 10},
        {Busy::computing, 100, 30},  {Busy::writing, 40, 10},      {Busy::writing, 100, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(busy_name(c.busy)) + ", to " + std::to_string(c.columns) + "x" +
                     std::to_string(c.rows));
        PtyScreen screen(80, 25);
        Report report;
        Go go;
        const Busy busy = c.busy;
        screen.start_function([&] {
            con_init();
            con_clear_screen();
            con_goto(70, 20); // below and right of the smaller window
            con_write_str("?", 0);
            con_write_end();
            if (busy == Busy::line_editor) {
                con_read_line();
            } else {
                busy_until_go(go.fd[0], busy == Busy::writing);
            }
            // A line 5 longer than the window is wide, wherever the window is.
            con_writeln();
            con_write_str(std::string(detail::con.screen.window.right + 6u, 'r'), 0);
            con_writeln();
            con_write_str("end", 0);
            con_write_end();
            report.send(model_state());
            prog_halt(0);
        });
        ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
        ASSERT_TRUE(screen.wait_for_text(busy == Busy::writing ? "k=" : "?"));
        screen.resize(c.columns, c.rows);
        // The kernel signals the resize before the ioctl returns, so the
        // program has it before it sees the next key or the go.
        if (busy == Busy::line_editor) {
            screen.send("ab\r");
        } else {
            go.send();
        }
        const auto end = screen.wait_exit();
        ASSERT_TRUE(end.exited);
        EXPECT_EQ(end.exit_status, 0);
        const auto lines = report.lines();
        ASSERT_EQ(lines.size(), 1u);
        // The window is the new screen, and the cursor sits where the terminal
        // has it: inside.
        EXPECT_EQ(lines[0], terminal_state(screen));
        const int r = screen.cursor_row();
        ASSERT_GE(r, 2);
        EXPECT_EQ(screen.row(r), "end");
        EXPECT_EQ(screen.row(r - 1), "rrrrr") << "wrapped at the new width";
        EXPECT_EQ(screen.row(r - 2), std::string(c.columns, 'r'));
        expect_restored(screen);
    }
}

// Another process writes on the program's terminal.
void write_on_its_terminal(pid_t pid, std::string_view text) {
    const int tty = open(("/proc/" + std::to_string(pid) + "/fd/1").c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(tty, 0);
    EXPECT_EQ(write(tty, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(tty);
}

// What a shell writes on the terminal while the job is stopped and when `fg`
// brings it back.
void shell_writes_meanwhile(pid_t pid) {
    write_on_its_terminal(pid, "\r\n[1]+  Stopped\r\n$ fg\r\n");
}

TEST(HostileTerminal, StopAndContinue) {
    const struct {
        const char* what;
        bool by_key; // Ctrl-Z typed, or SIGTSTP sent
        Busy busy;
    } cases[] = {
        {"Ctrl-Z in the line editor", true, Busy::line_editor},
        {"SIGTSTP in the line editor", false, Busy::line_editor},
        {"Ctrl-Z while computing", true, Busy::computing},
        {"SIGTSTP while writing", false, Busy::writing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyScreen screen(80, 25);
        Report report;
        Go go;
        const Busy busy = c.busy;
        screen.start_function([&] {
            con_init();
            con_clear_screen();
            con_write_str("? ", 0);
            con_write_end();
            std::string got = "go";
            if (busy == Busy::line_editor) {
                con_read_line();
                got.assign(reinterpret_cast<const char*>(detail::con.input.line_buffer),
                           detail::con.input.end - 2u);
            } else {
                busy_until_go(go.fd[0], busy == Busy::writing);
            }
            con_goto(1, 10);
            con_write_str("got " + got, 0);
            con_write_end();
            report.send(model_state());
            prog_halt(0);
        });
        ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
        if (busy == Busy::line_editor) {
            ASSERT_TRUE(screen.wait_for_text("?"));
            screen.send("ab");
            ASSERT_TRUE(screen.wait_for_text("? ab"));
        } else {
            ASSERT_TRUE(screen.wait_for_text(busy == Busy::writing ? "k=" : "?"));
        }
        if (c.by_key) {
            screen.send("\x1a");
        } else {
            screen.send_signal(SIGTSTP);
        }
        ASSERT_TRUE(screen.wait_stopped());
        expect_restored(screen); // the user's settings while the job is stopped
        shell_writes_meanwhile(screen.pid());
        ASSERT_TRUE(screen.wait_for_text("Stopped"));
        screen.send_signal(SIGCONT);
        // A computation gets its terminal back at its next write; a wait for
        // a key or a writer at once.
        if (busy != Busy::computing) {
            ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }))
                << screen.text();
        }
        if (busy == Busy::line_editor) {
            screen.send("c\r"); // typing goes on where the line stood
        } else {
            go.send();
        }
        const auto end = screen.wait_exit();
        ASSERT_TRUE(end.exited);
        EXPECT_EQ(end.exit_status, 0);
        if (busy == Busy::line_editor) {
            EXPECT_EQ(screen.row(0), "? abc");
            EXPECT_EQ(screen.row(9), "got abc");
        } else {
            EXPECT_EQ(screen.row(9), "got go");
        }
        EXPECT_EQ(screen.text().find("Stopped"), std::string::npos) << "repainted\n"
                                                                    << screen.text();
        const auto lines = report.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], terminal_state(screen));
        expect_restored(screen);
    }
}

// Job control through a real interactive shell: however the job comes back to
// the foreground, the program takes its terminal back (raw mode, its own
// picture, the window's size as it is now). A shell's `fg` of a job that it
// believes is running sends no SIGCONT, and a job away from the foreground
// gets no SIGWINCH, so the program must find both out for itself.
TEST(HostileTerminal, BackToTheForegroundThroughAShell) {
    const struct {
        const char* what;
        const char* meanwhile; // typed at the shell while the job is stopped
        int columns;           // the window's size when `fg` comes (80 x 25 at the start)
        int rows;
    } cases[] = {
        {"fg", nullptr, 80, 25},
        {"bg, then fg", "bg\r", 80, 25},
        {"kill -CONT, then fg", "kill -CONT %1\r", 80, 25},
    };
    const std::string program_path = ODESTEP_PATH;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyScreen screen(80, 25);
        screen.start_function([] {
            setenv("PS1", "[sh] ", 1);
            execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
            _exit(127);
        });
        // The shell's prompts so far.
        auto prompts = [&] {
            const std::string text = screen.text();
            size_t n = 0;
            for (size_t at = text.find("[sh]"); at != std::string::npos;
                 at = text.find("[sh]", at + 1))
                ++n;
            return n;
        };
        ASSERT_TRUE(screen.wait_for_text("[sh]")) << screen.text();
        screen.send(program_path + "\r");
        ASSERT_TRUE(screen.wait_for_text("интервала:")) << screen.text();
        screen.send("0 1");
        ASSERT_TRUE(screen.wait_for_text("0 1")) << screen.text();
        screen.send("\x1a");
        ASSERT_TRUE(screen.wait_for_text("Stopped")) << screen.text();
        ASSERT_TRUE(screen.wait_until([&] { return prompts() >= 1; })) << screen.text();
        if (c.meanwhile != nullptr) {
            const size_t before = prompts();
            screen.send(c.meanwhile);
            ASSERT_TRUE(screen.wait_until([&] { return prompts() > before; })) << screen.text();
            // Until the shell has seen the job run again: its `fg` then
            // sends no SIGCONT.
            ASSERT_TRUE(screen.wait_until([&] {
                if (screen.text().find("Running") != std::string::npos) return true;
                screen.send("jobs\r");
                return static_cast<bool>(screen.wait_for_text("Running", 200ms));
            })) << screen.text();
        }
        if (c.columns != 80 || c.rows != 25) {
            screen.resize(c.columns, c.rows);
            screen.send("\x0c"); // the shell draws its prompt again at the new size
            ASSERT_TRUE(screen.wait_until([&] { return screen.row(0).starts_with("[sh]"); }))
                << screen.text();
        }
        screen.send("fg\r");
        // The program's own picture: the prompt and the line typed so far,
        // nothing of the shell's, the cursor after the line, in the window as
        // it is now.
        EXPECT_TRUE(screen.wait_until([&] {
            const std::string text = screen.text();
            return text.find("Stopped") == std::string::npos &&
                   text.find("[sh]") == std::string::npos &&
                   text.find("0 1") != std::string::npos && is_raw(screen.settings_now()) &&
                   (screen.settings_now().c_lflag & ECHO) == 0;
        })) << screen.text();
        // Keys go to the program, not to the terminal driver's echo: Ctrl-A
        // erases the line, and the dialogue goes on to its pause exactly as
        // it goes in a window of that size that nobody disturbed.
        const auto dialogue = [](PtyScreen& on) {
            on.send("\x01");
            EXPECT_TRUE(on.wait_until([&] { return on.text().find("0 1") == std::string::npos; }))
                << on.text();
            on.send("0 2\r4\r1\r0\r");
            EXPECT_TRUE(on.wait_for_text("Enter")) << on.text();
        };
        dialogue(screen);
        PtyScreen undisturbed(c.columns, c.rows);
        undisturbed.start_program(program_path);
        ASSERT_TRUE(undisturbed.wait_for_text("интервала:"));
        undisturbed.send("0 1");
        ASSERT_TRUE(undisturbed.wait_for_text("0 1"));
        dialogue(undisturbed);
        EXPECT_EQ(screen.text(), undisturbed.text());
        EXPECT_EQ(terminal_state(screen), terminal_state(undisturbed));
        undisturbed.send("\x03");
        EXPECT_TRUE(undisturbed.wait_exit().exited);
        // Off with the break key, then the shell.
        screen.send("\x03");
        ASSERT_TRUE(screen.wait_for_text("^C")) << screen.text();
        screen.send("exit\r");
        const auto end = screen.wait_exit();
        EXPECT_TRUE(end.exited) << screen.text();
    }
}

// A window resized while the job is away from the foreground (it gets no
// SIGWINCH then): back in the foreground the program draws its picture at the
// window's size as it is now, its rows cut at the new width.
TEST(HostileTerminal, ResizedWhileAwayFromTheForeground) {
    for (const char* meanwhile : {"", "bg\r"}) {
        SCOPED_TRACE(*meanwhile ? "bg, resized, then fg" : "resized while stopped, then fg");
        PtyScreen screen(80, 25);
        screen.start_function([] {
            setenv("PS1", "[sh] ", 1);
            execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
            _exit(127);
        });
        ASSERT_TRUE(screen.wait_for_text("[sh]")) << screen.text();
        screen.send(std::string(ODESTEP_PATH) + "\r");
        ASSERT_TRUE(screen.wait_for_text("интервала:")) << screen.text();
        screen.send("0 1\r4\r1\r0\r");
        ASSERT_TRUE(screen.wait_for_text("Enter")) << screen.text();
        const std::string report = "x[0]=0.00, y=1.000000, z=0.000000, t=1.480000";
        ASSERT_EQ(screen.row(6), report) << screen.text();
        ASSERT_EQ(screen.cursor_row(), 8);
        screen.send("\x1a");
        ASSERT_TRUE(screen.wait_for_text("[sh]")) << screen.text();
        if (*meanwhile) {
            screen.send(meanwhile);
            ASSERT_TRUE(screen.wait_for_text("&")) << screen.text();
        }
        screen.resize(30, 8);
        screen.send("\x0c"); // the shell draws its prompt again at the new size
        ASSERT_TRUE(screen.wait_until([&] { return screen.row(0).starts_with("[sh]"); }))
            << screen.text();
        screen.send("fg\r");
        const std::string picture = "Введите значение интервала:\n"
                                    "0 1\n"
                                    "Введите число разбиений:\n"
                                    "4\n"
                                    "y(x0)=1\n"
                                    "y'(x0)=0\n" +
                                    report.substr(0, 30) + "\nEnter\n";
        EXPECT_TRUE(screen.wait_until([&] {
            return screen.text() == picture && is_raw(screen.settings_now()) &&
                   (screen.settings_now().c_lflag & ECHO) == 0;
        })) << screen.text();
        // The cursor stood below "Enter"; the window's last row is the
        // nearest the model can keep it.
        EXPECT_EQ(screen.cursor_row(), 7);
        EXPECT_EQ(screen.cursor_column(), 0);
        screen.send("\x03");
        ASSERT_TRUE(screen.wait_for_text("^C")) << screen.text();
        screen.send("exit\r");
        EXPECT_TRUE(screen.wait_exit().exited) << screen.text();
    }
}

// The child of the editor tests below: asks with "? ", reads a line and shows
// it on row 10 as "got <line>", then ends.
namespace {
void ask_and_show_line() {
    con_init();
    con_clear_screen();
    con_write_str("? ", 0);
    con_write_end();
    con_read_line();
    con_goto(1, 10);
    con_write_str("got ", 0);
    for (uint16_t i = 0; i + 2 < detail::con.input.end; ++i)
        con_write_char(detail::con.input.line_buffer[i], 0);
    con_write_end();
    prog_halt(0);
}
} // namespace

// A window narrowed and widened again while the editor holds a line: the line
// is laid out again from its start at each width, so that the screen always
// shows the line the editor holds, and its keys erase what they should.
TEST(HostileTerminal, ANarrowingResizeKeepsTheEditorsLine) {
    PtyScreen screen(80, 25);
    screen.start_function(ask_and_show_line);
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    screen.send("0 1000000");
    ASSERT_TRUE(screen.wait_for_text("? 0 1000000"));
    screen.resize(5, 25);
    EXPECT_TRUE(screen.wait_until([&] {
        return screen.row(0) == "? 0 1" && screen.row(1) == "00000" && screen.row(2) == "0" &&
               screen.cursor_row() == 2 && screen.cursor_column() == 1;
    })) << screen.text();
    screen.resize(80, 25);
    EXPECT_TRUE(screen.wait_until([&] {
        return screen.row(0) == "? 0 1000000" && screen.row(1).empty() && screen.row(2).empty() &&
               screen.cursor_row() == 0 && screen.cursor_column() == 11;
    })) << screen.text();
    screen.send("\x7f\x7f");
    EXPECT_TRUE(screen.wait_until([&] {
        return screen.row(0) == "? 0 10000" && screen.cursor_column() == 9;
    })) << screen.text();
    screen.send("\r");
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(screen.row(9), "got 0 10000");
    expect_restored(screen);
}

// A line of one byte is laid out again too: narrowed to fewer columns than
// its start, it starts in the last column and wraps; widened again, it stays
// where it starts now, with no copy left where it was, and Backspace erases
// it and nothing else.
TEST(HostileTerminal, AResizeLaysOutALineOfOneByte) {
    PtyScreen screen(80, 25);
    screen.start_function(ask_and_show_line);
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    screen.send("7");
    ASSERT_TRUE(screen.wait_for_text("? 7"));
    screen.resize(2, 25);
    EXPECT_TRUE(screen.wait_until([&] {
        return screen.row(0) == "?7" && screen.cursor_row() == 1 && screen.cursor_column() == 0;
    })) << screen.text();
    screen.resize(80, 25);
    EXPECT_TRUE(screen.wait_until([&] {
        return screen.row(0) == "?7" && screen.row(1).empty() && screen.cursor_row() == 0 &&
               screen.cursor_column() == 2;
    })) << screen.text();
    screen.send("\x7f");
    EXPECT_TRUE(screen.wait_until([&] {
        return screen.row(0) == "?" && screen.cursor_column() == 1;
    })) << screen.text();
    screen.send("\r");
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(screen.row(9), "got");
    expect_restored(screen);
}

// A resize or a return from a stop while the editor waits draws the program's
// screen again at once, not with the next key: what another writer left on
// the terminal meanwhile is gone before anything is typed.
TEST(HostileTerminal, RedrawnWhileTheEditorWaits) {
    for (const bool resize : {true, false}) {
        SCOPED_TRACE(resize ? "resized" : "stopped and continued");
        PtyScreen screen(80, 25);
        screen.start_function(ask_and_show_line);
        ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
        screen.send("ab");
        ASSERT_TRUE(screen.wait_for_text("? ab"));
        if (resize) {
            write_on_its_terminal(screen.pid(), "\r\nwritten by another process\r\n");
            ASSERT_TRUE(screen.wait_for_text("another"));
            screen.resize(60, 20);
        } else {
            screen.send_signal(SIGTSTP);
            ASSERT_TRUE(screen.wait_stopped());
            shell_writes_meanwhile(screen.pid());
            ASSERT_TRUE(screen.wait_for_text("Stopped"));
            screen.send_signal(SIGCONT);
        }
        // Nothing typed yet.
        EXPECT_TRUE(screen.wait_until([&] {
            return is_raw(screen.settings_now()) &&
                   screen.text() == "? ab\n" + std::string(resize ? 19 : 24, '\n') &&
                   screen.cursor_row() == 0 && screen.cursor_column() == 4;
        })) << screen.text();
        screen.send("c\r");
        const auto end = screen.wait_exit();
        ASSERT_TRUE(end.exited);
        EXPECT_EQ(end.exit_status, 0);
        EXPECT_EQ(screen.row(0), "? abc");
        EXPECT_EQ(screen.row(9), "got abc");
        expect_restored(screen);
    }
}

// ---------------------------------------------------------------------------
// Every way out of the programs on a terminal.

struct Step {
    const char* wait; // text to wait for first (nullptr: the terminal in raw mode)
    const char* keys; // then typed (may be empty)
    int sig;          // then sent, if not 0
};

struct WayOut {
    const char* what;
    std::function<void()> child; // a program (see `program`) or a function
    std::vector<Step> steps;
    bool exited;
    int result;                                    // exit status, or the signal it died of
    std::vector<std::pair<int, std::string>> rows; // row -> pattern of the last picture
};

const char* const error_at = " at [0-9A-F]{4}:[0-9A-F]{4}\\.";

std::function<void()> program(const char* path) {
    return [path] {
        execl(path, path, static_cast<char*>(nullptr));
        _exit(127);
    };
}

void read_one_line() {
    con_init();
    con_write_str("? ", 0);
    con_write_end();
    con_read_line();
    prog_halt(0);
}

TEST(WaysOut, OnTheTerminal) {
    const std::string answers = "0 1\r4\r1\r0\r";
    const WayOut cases[] = {
        {"odestep, error 106",
         program(ODESTEP_PATH),
         {{nullptr, "0,1\r", 0}},
         true,
         106,
         {{1, "0,1"}, {2, std::string("Runtime error 106") + error_at}}},
        {"odestep, error 205 after a pause",
         program(ODESTEP_PATH),
         {{nullptr, "0 100\r2\r1\r0\r", 0}, {"Enter", "\r", 0}},
         true,
         205,
         {{6, "x\\[0\\]=0\\.00, y=1\\.000000, z=0\\.000000, t=1\\.480000"},
          {7, "Enter"},
          {8, ""},
          {9, std::string("Runtime error 205") + error_at}}},
        {"odestep, break key at y(x0)",
         program(ODESTEP_PATH),
         {{nullptr, "0 1\r4\r1", 0}, {"y(x0)=1", "\x03", 0}},
         true,
         255,
         {{4, "y\\(x0\\)=1\\^C"}, {5, ""}}},
        {"odestep, break key at a pause",
         program(ODESTEP_PATH),
         {{nullptr, answers.c_str(), 0}, {"Enter", "xy", 0}, {"xy", "\x03", 0}},
         true,
         255,
         {{8, "xy\\^C"}}},
        {"odestep, SIGHUP at the first prompt",
         program(ODESTEP_PATH),
         {{"интервала:", "", SIGHUP}},
         false,
         SIGHUP,
         {{0, "Введите значение интервала:"}, {1, ""}}},
        {"odestep, SIGQUIT at y'(x0)",
         program(ODESTEP_PATH),
         {{nullptr, "0 1\r4\r1\r", 0}, {"y'(x0)=", "", SIGQUIT}},
         false,
         SIGQUIT,
         {{5, "y'\\(x0\\)="}}},
        {"odestep, SIGTERM at a pause",
         program(ODESTEP_PATH),
         {{nullptr, answers.c_str(), 0}, {"Enter", "", SIGTERM}},
         false,
         SIGTERM,
         {{7, "Enter"}}},
        {"gridrelax, SIGTERM at the wait",
         program(GRIDRELAX_PATH),
         {{"0.3250", "", SIGTERM}},
         false,
         SIGTERM,
         {{0, "k=83"}, {11, "0\\.2350 .* 0\\.3250"}}},
        {"gridrelax, SIGHUP at the wait",
         program(GRIDRELAX_PATH),
         {{"0.3250", "", SIGHUP}},
         false,
         SIGHUP,
         {{0, "k=83"}}},
        {"gridrelax, SIGQUIT at the wait",
         program(GRIDRELAX_PATH),
         {{"0.3250", "", SIGQUIT}},
         false,
         SIGQUIT,
         {{0, "k=83"}}},
        {"run_error after text that was not shown yet",
         [] {
             con_init();
             con_clear_screen();
             con_write_str("x=1", 0);
             run_error(205);
         },
         {},
         true,
         205,
         {{0, std::string("x=1Runtime error 205") + error_at}}},
        {"normal end with status 0",
         [] {
             con_init();
             con_clear_screen();
             con_write_str("last picture", 0);
             prog_halt(0);
         },
         {},
         true,
         0,
         {{0, "last picture"}, {1, ""}}},
        {"normal end keeps the low 8 bits of the code",
         [] {
             con_init();
             con_clear_screen();
             con_write_str("last picture", 0);
             prog_halt(0x1FF);
         },
         {},
         true,
         0xFF,
         {{0, "last picture"}}},
        {"break key during a computation, at the next flush",
         [] { testing_support::count_in_place(); },
         {{"k=1", "\x03", 0}},
         true,
         255,
         {{0, "k=[0-9]+\\^C"}, {1, ""}}},
        {"break key in the line editor, without the line",
         read_one_line,
         {{"?", "12", 0},
          {"? 12",
           "\x03"
           "34\r",
           0}},
         true,
         255,
         {{0, "\\? 12\\^C"}, {1, ""}}},
    };
    for (const WayOut& c : cases) {
        SCOPED_TRACE(c.what);
        PtyScreen screen(80, 25);
        const std::function<void()>& child = c.child;
        screen.start_function([&child] {
            no_core_files();
            child();
        });
        for (const Step& step : c.steps) {
            if (step.wait == nullptr) {
                ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
            } else {
                ASSERT_TRUE(screen.wait_for_text(step.wait)) << step.wait;
            }
            screen.send(step.keys);
            if (step.sig != 0) screen.send_signal(step.sig);
        }
        const auto end = screen.wait_exit();
        EXPECT_EQ(end.exited, c.exited);
        EXPECT_EQ(end.exited ? end.exit_status : end.term_signal, c.result) << screen.text();
        for (const auto& [r, pattern] : c.rows) {
            EXPECT_TRUE(std::regex_match(program_row(screen, r), std::regex(pattern)))
                << "row " << r << ": " << screen.row(r);
        }
        const bool run_time_error = c.exited && c.result != 0 && c.result != 255;
        EXPECT_EQ(screen.text().find("Runtime") != std::string::npos, run_time_error);
        EXPECT_EQ(screen.raw_output().find("\x1b[?1049"), std::string::npos)
            << "no alternate screen";
        expect_restored(screen);
    }
}

// The same ways out in a pipeline: the text, then the message, then the status.
// clang-format off
constexpr unsigned error_line = __LINE__ + 1;
[[noreturn]] void fail_with(uint16_t number) { run_error(number); }
// io_check names the statement that calls it, as run_error does.
constexpr unsigned io_check_line = __LINE__ + 1;
void check_io() { io_check(); }
// clang-format on

std::string hex4(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

TEST(WaysOut, InAPipeline) {
    const std::string at_fail_with = " at [0-9A-F]{4}:" + hex4(error_line) + "\\.\n";
    auto pending_then = [](uint16_t number) {
        return [number] {
            con_init();
            con_write_str("shown", 0);
            con_writeln();
            con_write_str("pending", 0); // no statement end yet
            fail_with(number);
        };
    };
    const struct {
        const char* what;
        std::function<void()> child;
        std::string input;
        testing_support::Streams::Output output;
        bool exited;
        int result;
        std::string out; // pattern
    } cases[] = {
        {"error 106 after the pending text", pending_then(106), "",
         testing_support::Streams::Output::read_all, true, 106,
         "shown\npendingRuntime error 106" + at_fail_with},
        {"error 200", pending_then(200), "", testing_support::Streams::Output::read_all, true, 200,
         "shown\npendingRuntime error 200" + at_fail_with},
        {"error 205", pending_then(205), "", testing_support::Streams::Output::read_all, true, 205,
         "shown\npendingRuntime error 205" + at_fail_with},
        {"error 207", pending_then(207), "", testing_support::Streams::Output::read_all, true, 207,
         "shown\npendingRuntime error 207" + at_fail_with},
        // The hundreds digit on its own: 199 is neither 99 nor 299.
        {"error 199", pending_then(199), "", testing_support::Streams::Output::read_all, true, 199,
         "shown\npendingRuntime error 199" + at_fail_with},
        // An exit handler that runs after the console has closed writes only its
        // own text: the pending text went out once, at the close.
        {"text written at exit after the close",
         [] {
             std::atexit([] {
                 con_write_str("bye", 0);
                 con_writeln();
             });
             con_init();
             con_write_str("pending", 0);
             prog_halt(0);
         },
         "", testing_support::Streams::Output::read_all, true, 0, "pendingbye\n"},
        // A transcript holds a carriage return back until it knows whether a
        // line feed follows; at the end it goes out as it is.
        // Text appended before any statement end and before con_init: the
        // close starts the console to show it, one byte too.
        {"one byte pending, the console never started",
         [] {
             con_write_char('x', 0);
             prog_halt(0);
         },
         "", testing_support::Streams::Output::read_all, true, 0, "x"},
        {"a carriage return at the end of the text",
         [] {
             con_init();
             con_write_str("half\r", 0);
             con_write_end();
             prog_halt(0);
         },
         "", testing_support::Streams::Output::read_all, true, 0, "half\r"},
        {"io_check turns a pending error into a run-time error",
         [] {
             io_check();
             con_write_str("ok ", 0);
             con_write_end();
             io_result = 106;
             con_write_str("dropped", 0);
             con_writeln();
             check_io();
             _exit(1);
         },
         "", testing_support::Streams::Output::read_all, true, 106,
         "ok Runtime error 106 at [0-9A-F]{4}:" + hex4(io_check_line) + "\\.\n"},
        {"byte 3 from a pipe is the break key", read_one_line,
         "ab\x03"
         "cd\n",
         testing_support::Streams::Output::read_all, true, 255, "\\? ab\\^C\n"},
        {"a reader that has gone away",
         [] {
             con_init();
             for (;;) {
                 con_write_str("line", 0);
                 con_writeln();
             }
         },
         "", testing_support::Streams::Output::gone, false, SIGPIPE, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::Streams streams;
        streams.input = c.input;
        streams.output = c.output;
        const auto r = testing_support::run_bound(c.child, streams);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exited, c.exited);
        EXPECT_EQ(r.exited ? r.exit_status : r.term_signal, c.result);
        EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << r.out;
    }
}

// Without a terminal only the signals that a user sends to end a program
// (SIGTERM, SIGHUP, SIGQUIT) show the pending text first; any other ends it
// by its default action alone. Each is raised while the program computes.
TEST(WaysOut, SignalsInAPipeline) {
    const struct {
        int sig;
        const char* out;
    } cases[] = {{SIGTERM, "shown\npending"}, {SIGHUP, "shown\npending"},
                 {SIGQUIT, "shown\npending"}, {SIGUSR1, "shown\n"},
                 {SIGALRM, "shown\n"},        {SIGRTMIN, "shown\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        const int sig = c.sig;
        const auto r = testing_support::run_with_input(
            [sig] {
                no_core_files();
                con_init();
                con_write_str("shown", 0);
                con_writeln();
                con_write_str("pending", 0);
                raise(sig);
                _exit(96);
            },
            "");
        EXPECT_FALSE(r.exited) << "exit status " << r.exit_status;
        EXPECT_EQ(r.term_signal, c.sig);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(WaysOut, ErrorLocationNamesTheStatement) {
    // Two statements of one file: same first group, their lines in the second.
    auto message = [](int which) {
        return testing_support::run_with_input(
                   [which] {
                       if (which == 0) run_error(200);
                       run_error(205);
                   },
                   "")
            .out;
    };
    const std::string first = message(0), second = message(1);
    ASSERT_EQ(first.size(), 32u) << first;
    ASSERT_EQ(second.size(), 32u) << second;
    EXPECT_EQ(first.substr(21, 4), second.substr(21, 4));
    EXPECT_EQ(std::stoi(second.substr(26, 4), nullptr, 16),
              std::stoi(first.substr(26, 4), nullptr, 16) + 1);
    EXPECT_EQ(first, message(0)) << "the same statement gives the same location";
}

// A computation with text appended but not yet shown: whatever ends it, the
// text is shown first. Signals are acted on at the next flush, like the break
// key.
TEST(HostileTerminal, EndingAComputationShowsThePendingText) {
    const struct {
        const char* what;
        const char* key; // typed, or
        int sig;         // sent
        bool exited;
        int result;
        const char* row0;
    } cases[] = {
        {"break key", "\x03", 0, true, 255, "k=1 pending^C"},
        {"SIGTERM", "", SIGTERM, false, SIGTERM, "k=1 pending"},
        {"SIGHUP", "", SIGHUP, false, SIGHUP, "k=1 pending"},
        {"SIGQUIT", "", SIGQUIT, false, SIGQUIT, "k=1 pending"},
        {"Ctrl-\\", "\x1c", 0, false, SIGQUIT, "k=1 pending"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyScreen screen(80, 25);
        Go go;
        screen.start_function([&] {
            no_core_files();
            con_init();
            con_clear_screen();
            con_write_str("k=1", 0);
            con_write_end();
            con_write_str(" pending", 0);
            busy_until_go(go.fd[0], false);
            // A typed key reaches the program as a signal a moment after the
            // terminal got it: the end may come at this flush or a later one.
            for (;;) {
                con_write_end();
                usleep(1000);
            }
        });
        ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
        ASSERT_TRUE(screen.wait_for_text("k=1"));
        screen.send(c.key);
        if (c.sig != 0) screen.send_signal(c.sig);
        go.send();
        const auto end = screen.wait_exit();
        EXPECT_EQ(end.exited, c.exited);
        EXPECT_EQ(end.exited ? end.exit_status : end.term_signal, c.result);
        EXPECT_EQ(program_row(screen, 0), c.row0);
        expect_restored(screen);
    }
}

// Standard output, a terminal, fails otherwise than by a hang-up (here the
// program closed it): a lost result the user must hear of, one line on
// standard error once the terminal has its settings back, and status 1, not
// the quiet end of a hang-up; the program's own exit handlers still run.
// Found at a statement, or at the close of a normal end or of a run-time
// error, with the text still pending.
TEST(HostileTerminal, AnOutputThatFailsOtherwiseIsSaid) {
    enum class Found { at_a_statement, at_halt, at_run_error };
    for (const Found found : {Found::at_a_statement, Found::at_halt, Found::at_run_error}) {
        SCOPED_TRACE(found == Found::at_a_statement ? "at a statement"
                     : found == Found::at_halt      ? "at prog_halt"
                                                    : "at run_error");
        PtyScreen screen(80, 25);
        Report report;
        screen.start_function([&report, found] {
            static const Report* at_exit = &report;
            std::atexit([] { at_exit->send("at exit"); });
            con_init();
            con_write_str("shown", 0);
            con_writeln();
            close(STDOUT_FILENO);
            con_write_str("lost", 0);
            if (found == Found::at_halt) prog_halt(0);
            if (found == Found::at_run_error) run_error(200);
            con_writeln();
            _exit(96);
        });
        const auto end = screen.wait_exit();
        ASSERT_TRUE(end.exited) << "ended by signal " << end.term_signal;
        EXPECT_EQ(end.exit_status, 1);
        EXPECT_TRUE(screen.wait_for_text("standard output: write error: Bad file descriptor"));
        // The line's end returns the carriage: the settings are back.
        EXPECT_EQ(screen.cursor_column(), 0);
        EXPECT_EQ(report.lines(), std::vector<std::string>{"at exit"});
        expect_restored(screen);
    }
}

// The terminal goes away (the window is closed, the connection drops): the
// program ends as SIGHUP ends a program, whether it was waiting for a key or
// writing.
TEST(HostileTerminal, TheTerminalHangsUp) {
    const struct {
        const char* what;
        bool writing;
        const char* shown; // waited for before the hang-up
    } cases[] = {
        {"odestep waiting at the first prompt", false, "интервала:"},
        {"a program writing all the time", true, "k="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int master = -1, slave = -1;
        winsize size = {};
        size.ws_col = 80;
        size.ws_row = 25;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            no_core_files();
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd < 3; ++fd)
                dup2(slave, fd);
            close(master);
            close(slave);
            testing_support::default_signals();
            if (!c.writing) {
                execl(ODESTEP_PATH, ODESTEP_PATH, static_cast<char*>(nullptr));
                _exit(127);
            }
            con_init();
            for (int32_t i = 0;; ++i) {
                con_write_str("\rk=", 0);
                con_write_int(i, 0);
                con_write_end();
                io_check();
            }
        }
        close(slave);
        // Read what the program writes, and answer its cursor query at once.
        std::string seen;
        const auto deadline = Clock::now() + 20s;
        while (seen.find(c.shown) == std::string::npos && Clock::now() < deadline) {
            pollfd fd = {master, POLLIN, 0};
            if (poll(&fd, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<size_t>(n));
            if (seen.find("\x1b[6n") != std::string::npos) {
                seen.erase(seen.find("\x1b[6n"), 4);
                if (write(master, "\x1b[1;1R", 6) != 6) break;
            }
        }
        ASSERT_NE(seen.find(c.shown), std::string::npos);
        close(master);
        const Ended e = wait_for_end(pid, Clock::now() + 20s);
        ASSERT_FALSE(e.hung) << "the program outlived its terminal";
        EXPECT_FALSE(e.exited) << "exit status " << e.status;
        EXPECT_EQ(e.signal, SIGHUP);
    }
}

TEST(HostileTerminal, InvalidFloat80OperationShowsThePendingTextThenError207) {
    PtyScreen screen(80, 25);
    screen.start_function([] {
        f80_setup();
        con_init();
        con_clear_screen();
        con_write_str("shown", 0);
        con_writeln();
        con_write_str("pending", 0);
        const Float80 zero{};
        const Float80 q = f80_div(zero, zero); // 0/0: invalid
        (void)q;
        _exit(1);
    });
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 207);
    EXPECT_EQ(screen.row(0), "shown");
    EXPECT_TRUE(std::regex_match(screen.row(1),
                                 std::regex(std::string("pendingRuntime error 207") + error_at)))
        << screen.row(1);
    expect_restored(screen);
}

// ---------------------------------------------------------------------------
// A stalled terminal and then an ending signal.

// How a byte stream leaves a terminal: inside an escape sequence or a UTF-8
// character, and whether the last scroll region it set is still set.
struct StreamEnd {
    bool in_sequence = false;
    bool in_character = false;
    bool region = false;
};

StreamEnd stream_end(std::string_view bytes) {
    StreamEnd end;
    size_t continuations = 0; // still due for the UTF-8 character
    std::string sequence;     // ESC and what follows it, while open
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (!sequence.empty()) {
            sequence += ch;
            const bool csi = sequence[1] == '[';
            if (!csi || (sequence.size() > 2 && b >= 0x40 && b <= 0x7E)) {
                if (csi && b == 'r') end.region = sequence.size() > 3;
                sequence.clear();
            }
            continue;
        }
        if (continuations > 0 && (b & 0xC0) == 0x80) {
            --continuations;
            continue;
        }
        continuations = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (b == 0x1B) sequence = "\x1b";
    }
    end.in_sequence = !sequence.empty();
    end.in_character = continuations > 0;
    return end;
}

// The process has taken `sig` (it is no longer pending) and sleeps.
bool took_signal_and_sleeps(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool sleeping = false;
    bool pending = false;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("State:")) sleeping = line.find("(sleeping)") != std::string::npos;
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
            const unsigned long long set = std::stoull(line.substr(7), nullptr, 16);
            pending = pending || ((set >> (sig - 1)) & 1) != 0;
        }
    }
    return sleeping && !pending;
}

// The kernel takes a frame up to where its buffer ends (here a pipe's, of
// known size, so that the cut comes where each case puts it) and the write
// sleeps; then a signal that ends the program comes. Once there is room
// again, what goes out completes the cut and nothing more: the rest of the
// sequence or character, and where the frame had set a scroll region, its
// reset and the cursor move after it. The rest of the frame is given up: it
// may never go on a stalled output, and the program is to end.
TEST(HostileOutput, AnEndingSignalCompletesAWriteCutShort) {
    const std::string region = "\x1b[1;256r\x1b[256;1H";
    const std::string reset = "\x1b[r\x1b[256;5H";
    const struct {
        const char* what;
        bool in_region; // the frame sets a region before the piece and resets it at its end
        std::string piece;
        size_t at; // the kernel takes this many bytes of the piece
        std::string completion;
    } cases[] = {
        {"inside a cursor move", true, "\x1b[256;1H", 4, "6;1H" + reset},
        {"after ESC", true, "\x1b[256;1H", 1, "[256;1H" + reset},
        {"inside a two-byte character", true, "\xd0\xb0", 1, "\xb0" + reset},
        {"inside a three-byte character", true, "\xe2\x95\x94", 1, "\x95\x94" + reset},
        {"between characters, in the region", true, "ab", 1, reset},
        {"inside a sequence, no region", false, "\x1b[12;1H", 3, "2;1H"},
        {"between characters, no region", false, "ab", 1, ""},
        {"inside the setting of the region", false, region, 5, "56r" + reset},
        {"inside the reset", true, reset, 2, "r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        fcntl(out[1], F_SETPIPE_SZ, 4096);
        const int capacity = fcntl(out[1], F_GETPIPE_SZ);
        ASSERT_GT(capacity, 1024);
        // Lines of plain text up to the piece, so that the kernel's buffer ends
        // inside it; more of them after it, more than the pipe holds.
        auto text = [](size_t count) {
            std::string lines;
            while (lines.size() < count)
                lines += lines.size() % 40 == 38 ? "\r\n" : "x";
            return lines.substr(0, count);
        };
        const std::string opening = c.in_region ? region : "";
        const bool closes = c.in_region || c.piece == region;
        const std::string frame =
            opening + text(static_cast<size_t>(capacity) - opening.size() - c.at) + c.piece +
            text(2u * static_cast<size_t>(capacity)) + (closes && c.piece != reset ? reset : "");
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            testing_support::default_signals();
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            setenv("NUMCON_CONSOLE_WAITS", "give_up=600000", 1);
            con_init();
            const detail::ConsoleBusy busy; // inside a console operation, as a flush is
            const auto r =
                detail::term_write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
            _exit(r == detail::WriteResult::stalled ? 0 : 10 + static_cast<int>(r));
        }
        auto full_and_sleeping = [&] {
            pollfd room = {out[1], POLLOUT, 0};
            return poll(&room, 1, 0) == 0 && took_signal_and_sleeps(pid, SIGTERM);
        };
        // Asleep in the write, the pipe full: then the signal, and room only
        // once the child has taken it (sooner, the room would go to the write
        // it cuts short).
        const auto deadline = Clock::now() + 20s;
        while (!full_and_sleeping() && Clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        ASSERT_TRUE(full_and_sleeping()) << "the write never slept";
        kill(pid, SIGTERM);
        while (!full_and_sleeping() && Clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        close(out[1]);
        std::string taken(static_cast<size_t>(capacity), '\0');
        for (size_t got = 0; got < taken.size();) {
            const ssize_t n = read(out[0], taken.data() + got, taken.size() - got);
            ASSERT_GT(n, 0);
            got += static_cast<size_t>(n);
        }
        const Ended e = wait_for_end(pid, deadline);
        const std::string rest = testing_support::read_to_end(out[0]);
        close(out[0]);
        ASSERT_FALSE(e.hung) << "the program did not end";
        EXPECT_TRUE(e.exited && e.status == 0) << "status " << e.status << ", signal " << e.signal;
        EXPECT_EQ(taken, frame.substr(0, taken.size()));
        EXPECT_EQ(hex_of(rest), hex_of(c.completion));
    }
}

// Rows of text that wrap and scroll a terminal of 300 rows, whose window is its
// top 256: every frame (the text of one output buffer) sets the scroll region
// and resets it, most of its bytes inside the region, with two-byte UTF-8
// characters among the letters.
[[noreturn]] void scroll_without_end(const char* waits) {
    no_core_files();
    setenv("NUMCON_CONSOLE_WAITS", waits, 1);
    con_init();
    con_clear_screen();
    std::string line;
    for (int i = 0; i < 1000; ++i)
        line += i % 5 == 0 ? static_cast<char>(0xA0 + i % 16) : static_cast<char>('a' + i % 26);
    for (;;) {
        con_write_str(line, 0);
        con_writeln();
    }
}

// The child sleeps in write(2) on its standard output: the terminal has no
// room, and /proc shows the call (under qemu-user, whose calls /proc shows,
// only that the child sleeps).
bool blocked_in_write(const PtyScreen& screen) {
    if (screen.output_has_room()) return false;
    const std::string proc = "/proc/" + std::to_string(screen.pid());
#ifndef NUMCON_TEST_EMULATED
    long call = -1;
    std::string first;
    if (std::ifstream(proc + "/syscall") >> call >> first)
        return call == SYS_write && first == "0x1";
#endif
    std::string stat;
    std::getline(std::ifstream(proc + "/stat"), stat);
    const size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'S';
}

// The terminal stops reading while the program is inside a write that the
// kernel has taken part of, cut anywhere (inside a sequence, a character, the
// scroll region). Then a signal that ends the program comes. If the terminal
// takes bytes again, the last thing on it completes the cut: the sequence or
// character, and the reset of the region, so that the rows below the window
// stay as they were. If it never does, the program still ends, within the
// give-up wait, as the signal, with the settings restored.
TEST(HostileTerminal, AnEndingSignalWhileAWriteIsStalled) {
    enum class After {
        reads_all, // the terminal reads again
        stalls_for_good,
    };
    const int realtime = SIGRTMIN + 3;
    const struct {
        const char* what;
        int sig;
        After after;
        bool exited;
        int result; // the exit status, or the signal the program died of
    } cases[] = {
        {"SIGTERM, then reads", SIGTERM, After::reads_all, false, SIGTERM},
        {"SIGHUP, then reads", SIGHUP, After::reads_all, false, SIGHUP},
        {"the break key, then reads", SIGINT, After::reads_all, true, 255},
        {"a real-time signal, then reads", realtime, After::reads_all, false, realtime},
        {"SIGTERM, stalled for good", SIGTERM, After::stalls_for_good, false, SIGTERM},
        {"SIGHUP, stalled for good", SIGHUP, After::stalls_for_good, false, SIGHUP},
        {"the break key, stalled for good", SIGINT, After::stalls_for_good, true, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyScreen screen(80, 300);
        // Far longer than the test takes where the terminal reads again; short
        // where it never does, so that the test sees the end.
        const char* waits = c.after == After::stalls_for_good ? "give_up=200" : "give_up=600000";
        screen.start_function([waits] { scroll_without_end(waits); });
        ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
        screen.hold_output();
        ASSERT_TRUE(screen.wait_until([&] { return blocked_in_write(screen); }));
        screen.send_signal(c.sig);
        if (c.after == After::reads_all) screen.read_output_again();
        const auto end = screen.wait_exit();
        ASSERT_TRUE(end.exited || end.term_signal != 0) << "the program did not end";
        EXPECT_EQ(end.exited, c.exited);
        EXPECT_EQ(end.exited ? end.exit_status : end.term_signal, c.result);
        expect_restored(screen);
        const std::string out = screen.raw_output();
        if (c.after != After::stalls_for_good) {
            const StreamEnd left = stream_end(out);
            const std::string last = hex_of(out.substr(out.size() > 40 ? out.size() - 40 : 0));
            EXPECT_FALSE(left.in_sequence) << last;
            EXPECT_FALSE(left.in_character) << last;
            EXPECT_FALSE(left.region) << last;
        }
        for (int r = 256; r < 300; ++r)
            ASSERT_EQ(screen.row(r), "") << "row " << r << " below the window";
    }
}

} // namespace
