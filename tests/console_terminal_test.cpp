// SPDX-License-Identifier: MIT
// What only a terminal shows: the console under a job-control shell (Ctrl-Z,
// fg, bg, kill of a stopped job), the repaint after a resize, each stream in
// its own mode, the cursor query, and every signal that ends a process.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <numcon/console.hpp>
#include <numcon/text.hpp>

#include "console/statement.hpp"
#include "support/console_clients.hpp"
#include "support/emulator.hpp"
#include "support/pty_screen.hpp"

namespace {

using namespace numcon;
using namespace std::chrono_literals;
using testing_support::PtyScreen;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized_build = true;
#else
constexpr bool sanitized_build = false;
#endif
#else
constexpr bool sanitized_build = false;
#endif

bool is_raw(const termios& t) {
    return (t.c_lflag & ICANON) == 0;
}

void expect_restored(const PtyScreen& screen) {
    EXPECT_TRUE(PtyScreen::same_settings(screen.settings_before(), screen.settings_now()))
        << "terminal settings not restored";
}

void no_core_files() {
    const rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// A pipe that carries short messages; each side keeps its own end.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe(fd) != 0) throw std::runtime_error("pipe");
    }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    void put(const std::string& text) const {
        if (write(fd[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(98);
    }
    // The next line, or "" after the timeout.
    std::string line(std::chrono::milliseconds timeout = PtyScreen::default_timeout) const {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p = {fd[0], POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char c = 0;
            if (read(fd[0], &c, 1) != 1) break;
            if (c == '\n') return got;
            got += c;
        }
        return got;
    }
};

// ---------------------------------------------------------------------------
// A small job-control shell on the terminal: it starts the job in a process
// group of its own in the foreground, takes the terminal back when the job
// stops (and says so on the screen, as a shell does), and does what the test
// tells it: f = fg, b = bg, k = kill %1, h = kill -HUP %1, z = kill -TSTP %1,
// F = fg of a job that runs in the background already, T = the terminal taken
// back from a job that keeps running.
// It reports "stopped" (by SIGTSTP), "stopped by signal N", "exit N" or
// "signal N" for the job, "foreground" once F has handed the terminal over
// and "taken" once T has taken it.
class ShellJob {
  public:
    ShellJob(PtyScreen& screen, void (*job)()) {
        screen.start_function([this, job] { run_shell(job); });
    }
    void command(char c) const { commands_.put(std::string(1, c)); }
    std::string next_report(std::chrono::milliseconds timeout = PtyScreen::default_timeout) const {
        return reports_.line(timeout);
    }

  private:
    void run_shell(void (*job)()) {
        for (int sig : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT})
            signal(sig, SIG_IGN);
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            tcsetpgrp(STDIN_FILENO, getpgrp());
            for (int sig : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT})
                signal(sig, SIG_DFL);
            no_core_files();
            job();
            _exit(0);
        }
        setpgid(pid, pid);
        tcsetpgrp(STDIN_FILENO, pid);
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG | WUNTRACED);
            if (done == pid && WIFSTOPPED(status)) {
                tcsetpgrp(STDIN_FILENO, getpgrp());
                const char text[] = "\r\n[1]+  Stopped\r\n$ ";
                if (write(STDOUT_FILENO, text, sizeof text - 1) < 0) _exit(97);
                // A stop by another signal than the stop key's is not what
                // the user asked for (a shell says "Stopped (signal)").
                reports_.put(WSTOPSIG(status) == SIGTSTP
                                 ? "stopped\n"
                                 : "stopped by signal " + std::to_string(WSTOPSIG(status)) + "\n");
            } else if (done == pid) {
                reports_.put(WIFEXITED(status)
                                 ? "exit " + std::to_string(WEXITSTATUS(status)) + "\n"
                                 : "signal " + std::to_string(WTERMSIG(status)) + "\n");
                _exit(0);
            }
            pollfd p = {commands_.fd[0], POLLIN, 0};
            if (poll(&p, 1, 5) <= 0) continue;
            char c = 0;
            if (read(commands_.fd[0], &c, 1) != 1) continue;
            switch (c) {
            case 'f':
                if (write(STDOUT_FILENO, "fg\r\n", 4) < 0) _exit(97);
                tcsetpgrp(STDIN_FILENO, pid);
                kill(-pid, SIGCONT);
                break;
            case 'b':
                if (write(STDOUT_FILENO, "bg\r\n", 4) < 0) _exit(97);
                kill(-pid, SIGCONT);
                break;
            case 'F':
                // A shell sends no SIGCONT to a job that is not stopped: the
                // job only finds itself in the foreground.
                if (write(STDOUT_FILENO, "fg\r\n", 4) < 0) _exit(97);
                tcsetpgrp(STDIN_FILENO, pid);
                reports_.put("foreground\n");
                break;
            case 'T':
                tcsetpgrp(STDIN_FILENO, getpgrp());
                reports_.put("taken\n");
                break;
            case 'k':
            case 'h':
                // What the shell's kill does to a stopped job: the signal, then
                // SIGCONT so that it can act on it.
                kill(-pid, c == 'k' ? SIGTERM : SIGHUP);
                kill(-pid, SIGCONT);
                break;
            case 'z': kill(-pid, SIGTSTP); break;
            default: break;
            }
        }
    }

    Pipe commands_;
    Pipe reports_;
};

void ask_and_answer() {
    con_init();
    con_clear_screen();
    con_write_str("? ", 0);
    con_write_end();
    con_read_line();
    con_goto(1, 5);
    con_write_str("got ", 0);
    for (uint16_t i = 0; i + 2 < detail::con.input.end; ++i)
        con_write_char(detail::con.input.line_buffer[i], 0);
    con_writeln();
    prog_halt(0);
}

// The terminal while the line editor waits: keys one byte at a time as they
// come, no echo, Enter as CR, and the keys that are signals still signals.
TEST(RawMode, TheEditorsSettingsThenTheOldOnes) {
    PtyScreen screen(80, 25);
    screen.start_function([] {
        con_init();
        con_read_line();
        prog_halt(0);
    });
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    const termios raw = screen.settings_now();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
    EXPECT_NE(raw.c_lflag & ISIG, 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 1) << "a read waits for a byte";
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    screen.send("\r");
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 0);
    expect_restored(screen);
}

// The same from a terminal set up as unlike the editor's as it can be (bytes
// stripped to seven bits, signals off, CR turned into LF, flow control on, a
// read that waits for two bytes or a time):
// the editor gets the bytes as they come, with the signal keys on and no
// flush of the output at a Ctrl-C, and every other setting of the terminal
// stays as it was found (a pseudo-terminal keeps eight bits without parity
// whatever it is told), and comes back at the end.
TEST(RawMode, TheEditorsSettingsWhateverTheTerminalHad) {
    PtyScreen screen(80, 25);
    Pipe ready;
    Pipe go;
    screen.start_function([&ready, &go] {
        termios t = {};
        if (tcgetattr(STDIN_FILENO, &t) != 0) _exit(96);
        t.c_iflag |= ISTRIP | INPCK | BRKINT | ICRNL | INLCR | IXON;
        t.c_lflag &= ~(ISIG | NOFLSH);
        t.c_cc[VMIN] = 2;
        t.c_cc[VTIME] = 3;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) _exit(96);
        ready.put("set\n");
        char g = 0;
        while (read(go.fd[0], &g, 1) != 1) {
        }
        con_init();
        con_read_line();
        prog_halt(0);
    });
    ASSERT_EQ(ready.line(), "set");
    const termios found = screen.settings_now();
    go.put("g");
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    const termios raw = screen.settings_now();
    EXPECT_EQ(raw.c_cflag, (found.c_cflag & ~CSIZE) | CS8);
    EXPECT_EQ(raw.c_iflag, found.c_iflag & ~(ISTRIP | INPCK | BRKINT | ICRNL | INLCR | IXON));
    EXPECT_EQ(raw.c_lflag, (found.c_lflag & ~(ICANON | ECHO | IEXTEN)) | ISIG | NOFLSH);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    screen.send("\r");
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_TRUE(PtyScreen::same_settings(found, screen.settings_now()));
}

// Started with no descriptor to spare, the console has no pipe to wake its
// key wait with; it still follows a resize, and nothing but the program's text
// reaches the terminal.
TEST(RawMode, WithoutADescriptorForItsWakePipe) {
    if (sanitized_build) {
        GTEST_SKIP() << "the sanitizers need descriptors of their own (UBSan reads the memory "
                        "it checks through a pipe)";
    }
    PtyScreen screen(40, 10);
    screen.start_function([] {
        const rlimit three = {3, 3};
        if (setrlimit(RLIMIT_NOFILE, &three) != 0) _exit(97);
        con_init();
        con_clear_screen();
        con_write_str("ready", 0);
        con_write_end();
        con_read_line();
        con_goto(1, 3);
        con_write_str("got ", 0);
        for (uint16_t i = 0; i + 2 < detail::con.input.end; ++i)
            con_write_char(detail::con.input.line_buffer[i], 0);
        con_writeln();
        prog_halt(0);
    });
    ASSERT_TRUE(screen.wait_for_text("ready"));
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    screen.resize(30, 8); // SIGWINCH during the key wait
    screen.send("ab\r");
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(screen.row(0), "readyab");
    EXPECT_EQ(screen.row(2), "got ab");
    const std::string raw = screen.raw_output();
    EXPECT_NE(raw.find("\x1b[2J", raw.find("\x1b[2J") + 1), std::string::npos) << "no repaint";
    EXPECT_EQ(raw.find('\0'), std::string::npos) << "a byte written to the input";
    expect_restored(screen);
}

// Without a job-control shell above it (here the program leads the terminal's
// session: its process group is orphaned) the kernel drops the default stop of
// Ctrl-Z, and the console stops the program itself: at every Ctrl-Z, not only
// at the first one before any continue.
TEST(JobControl, AnOrphanedProgramStopsAtEveryCtrlZ) {
    PtyScreen screen(80, 25);
    screen.start_function(ask_and_answer);
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    for (const char* typed : {"a", "b"}) {
        screen.send(typed);
        ASSERT_TRUE(screen.wait_for_text(std::string("? ") + (typed[0] == 'a' ? "a" : "ab")));
        screen.send("\x1a");
        ASSERT_TRUE(screen.wait_stopped()) << "at " << typed;
        expect_restored(screen);
        screen.send_signal(SIGCONT);
        ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    }
    screen.send("c\r");
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(screen.row(4), "got abc");
    expect_restored(screen);
}

// A key wait of no time at all (NUMCON_CONSOLE_WAITS esc=0) looks once and
// does not wait: a lone Esc is the Esc key at once, which erases the line,
// without a later key to end the wait.
TEST(RawMode, AnEscWaitOfNoTimeTakesALoneEscAtOnce) {
    PtyScreen screen(80, 25);
    screen.start_function([] {
        setenv("NUMCON_CONSOLE_WAITS", "esc=0", 1);
        ask_and_answer();
    });
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    screen.send("ab");
    ASSERT_TRUE(screen.wait_for_text("? ab"));
    screen.send("\x1b");
    ASSERT_TRUE(screen.wait_until([&] {
        return screen.row(0) == "?" && screen.cursor_column() == 2;
    })) << screen.text();
    screen.send("c\r");
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(screen.row(4), "got c");
}

// The editor waits on "? " at column 2; a resize to 30 by 8 is served: the
// screen is cleared and drawn again (a second clear), the prompt in place.
void resize_and_wait_for_the_repaint(PtyScreen& screen) {
    screen.resize(30, 8);
    ASSERT_TRUE(screen.wait_until([&] {
        const std::string raw = screen.raw_output();
        return raw.find("\x1b[2J", raw.find("\x1b[2J") + 1) != std::string::npos &&
               screen.row(0) == "?" && screen.cursor_column() == 2;
    }));
}

// Started with standard input closed and one descriptor to spare, the wake
// pipe's read end stays on descriptor 0, where the input is read: a wake (here
// the resize's) is drained, and the input found empty then is no end of it.
// The break key then shows the line as empty as it was.
TEST(RawMode, TheWakePipeOnStandardInputIsNeverInput) {
    if (sanitized_build) GTEST_SKIP() << "the sanitizers need descriptors of their own";
    PtyScreen screen(40, 10);
    screen.start_function([] {
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        close(STDIN_FILENO);
        const rlimit four = {4, 4};
        if (setrlimit(RLIMIT_NOFILE, &four) != 0) _exit(97);
        con_init();
        con_clear_screen();
        con_write_str("? ", 0);
        con_write_end();
        con_read_line();
        _exit(96);
    });
    ASSERT_TRUE(
        screen.wait_until([&] { return screen.row(0) == "?" && screen.cursor_column() == 2; }));
    ASSERT_NO_FATAL_FAILURE(resize_and_wait_for_the_repaint(screen));
    screen.send_signal(SIGINT);
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 255) << "96: the line read ended";
    EXPECT_EQ(screen.row(0), "? ^C");
}

// Input from a pipe that ends after a resize has been served (its wake
// drained): the end is the end of the input, and the line read returns.
TEST(RawMode, InputThatEndsAfterAResizeEnds) {
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    PtyScreen screen(40, 10);
    screen.start_function([input] {
        dup2(input[0], STDIN_FILENO);
        close(input[0]);
        close(input[1]);
        con_init();
        con_clear_screen();
        con_write_str("? ", 0);
        con_write_end();
        con_read_line();
        con_goto(1, 3);
        con_write_str("ended", 0);
        con_writeln();
        prog_halt(0);
    });
    close(input[0]);
    ASSERT_TRUE(
        screen.wait_until([&] { return screen.row(0) == "?" && screen.cursor_column() == 2; }));
    ASSERT_NO_FATAL_FAILURE(resize_and_wait_for_the_repaint(screen));
    close(input[1]);
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(screen.row(2), "ended");
}

TEST(JobControl, CtrlZThenFgBringsTheProgramsScreenBack) {
    PtyScreen screen(80, 25);
    ShellJob shell(screen, ask_and_answer);
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    screen.send("ab");
    ASSERT_TRUE(screen.wait_for_text("? ab"));
    screen.send("\x1a");
    ASSERT_EQ(shell.next_report(), "stopped");
    ASSERT_TRUE(screen.wait_for_text("Stopped"));
    expect_restored(screen); // the shell has its own settings while the job is stopped
    shell.command('f');
    // Raw mode back, and the screen drawn again from the program's picture:
    // what the shell wrote meanwhile is gone.
    // The repaint clears the screen first: wait for the whole picture, cursor
    // included, not for the first change.
    ASSERT_TRUE(screen.wait_until([&] {
        return is_raw(screen.settings_now()) &&
               screen.text().find("Stopped") == std::string::npos && screen.row(0) == "? ab" &&
               screen.cursor_row() == 0 && screen.cursor_column() == 4;
    })) << screen.text();
    screen.send("c\r");
    EXPECT_EQ(shell.next_report(), "exit 0");
    ASSERT_TRUE(screen.wait_for_text("got abc")) << screen.text();
    EXPECT_EQ(screen.row(0), "? abc");
    EXPECT_EQ(screen.row(4), "got abc");
    expect_restored(screen);
}

TEST(JobControl, ContinuedInTheBackgroundItLeavesTheTerminalAlone) {
    for (const char how : {'k', 'h'}) {
        SCOPED_TRACE(how == 'k' ? "kill %1" : "kill -HUP %1");
        PtyScreen screen(80, 25);
        ShellJob shell(screen, ask_and_answer);
        ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
        screen.send("\x1a");
        ASSERT_EQ(shell.next_report(), "stopped");
        shell.command('b');
        // Running in the background it stays cooked: it neither stops again
        // for touching the terminal nor takes it from the shell.
        EXPECT_EQ(shell.next_report(300ms), "");
        expect_restored(screen);
        screen.send("\x1a"); // the shell's own key now: the job does not see it
        EXPECT_EQ(shell.next_report(300ms), "");
        shell.command('z');
        ASSERT_EQ(shell.next_report(), "stopped");
        // A stopped job that is told to end, ends, as that signal.
        shell.command(how);
        EXPECT_EQ(shell.next_report(), "signal " + std::to_string(how == 'k' ? SIGTERM : SIGHUP));
        expect_restored(screen);
    }
}

// A job in raw mode that finds itself in the background without a stop (its
// shell took the terminal back) and is then told to end: it gives the
// terminal its settings back from the background, where a change of the
// settings would stop it by SIGTTOU, and ends as the signal.
TEST(JobControl, EndsFromTheBackgroundWithoutStoppingToRestoreTheTerminal) {
    PtyScreen screen(80, 25);
    ShellJob shell(screen, ask_and_answer);
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    ASSERT_TRUE(
        screen.wait_until([&] { return screen.row(0) == "?" && screen.cursor_column() == 2; }));
    shell.command('T');
    ASSERT_EQ(shell.next_report(), "taken");
    shell.command('k');
    EXPECT_EQ(shell.next_report(), "signal " + std::to_string(SIGTERM));
    expect_restored(screen);
}

// The same with `stty tostop`, while the program computes: the last text that
// the ending signal shows is written from the background, and the terminal
// stops the job for it (SIGTTOU) until the shell's `fg`; then the text shows
// and the job ends as the signal.
TEST(JobControl, WithTostopTheLastTextFromTheBackgroundWaitsForTheForeground) {
    PtyScreen screen(80, 25);
    ShellJob shell(screen, [] {
        termios t = {};
        if (tcgetattr(STDIN_FILENO, &t) != 0) _exit(96);
        t.c_lflag |= TOSTOP;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) _exit(96);
        con_init();
        con_clear_screen();
        con_write_str("one", 0);
        con_write_end();
        con_write_str(" pending", 0);
        volatile uint64_t spin = 0;
        for (;;)
            spin = spin + 1;
    });
    ASSERT_TRUE(
        screen.wait_until([&] { return is_raw(screen.settings_now()) && screen.row(0) == "one"; }));
    shell.command('T');
    ASSERT_EQ(shell.next_report(), "taken");
    shell.command('k');
    ASSERT_EQ(shell.next_report(), "stopped by signal " + std::to_string(SIGTTOU)) << screen.text();
    EXPECT_EQ(screen.text().find("pending"), std::string::npos);
    shell.command('f');
    EXPECT_EQ(shell.next_report(), "signal " + std::to_string(SIGTERM));
    EXPECT_TRUE(screen.wait_for_text(" pending")); // after what the shell wrote meanwhile
    termios before = screen.settings_before();
    before.c_lflag |= TOSTOP;
    EXPECT_TRUE(PtyScreen::same_settings(before, screen.settings_now()));
}

// The read end of the pipe on which a test lets a computing job go on.
int go_fd = -1;

// Waits for the test's go, as a computation does its work: outside any
// console operation, so that a stop and a continue come while no console
// operation runs.
void compute_until_go() {
    char c = 0;
    while (read(go_fd, &c, 1) < 0 && errno == EINTR) {
    }
}

// The same after the console has closed: a job that ends from the background
// gives the terminal its settings back there without a stop, and then holds
// no signal off, so that the text of a handler that runs at exit waits for
// the foreground as any background text does.
TEST(JobControl, WithTostopTextAtExitFromTheBackgroundWaitsForTheForeground) {
    Pipe go;
    go_fd = go.fd[0];
    PtyScreen screen(80, 25);
    ShellJob shell(screen, [] {
        termios t = {};
        if (tcgetattr(STDIN_FILENO, &t) != 0) _exit(96);
        t.c_lflag |= TOSTOP;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) _exit(96);
        std::atexit([] {
            con_write_str(" bye", 0);
            con_write_end();
        });
        con_init();
        con_clear_screen();
        con_write_str("one", 0);
        con_write_end();
        compute_until_go();
        prog_halt(0);
    });
    ASSERT_TRUE(
        screen.wait_until([&] { return is_raw(screen.settings_now()) && screen.row(0) == "one"; }));
    shell.command('T');
    ASSERT_EQ(shell.next_report(), "taken");
    go.put("1");
    ASSERT_EQ(shell.next_report(), "stopped by signal " + std::to_string(SIGTTOU)) << screen.text();
    EXPECT_EQ(screen.text().find("bye"), std::string::npos);
    termios before = screen.settings_before();
    before.c_lflag |= TOSTOP;
    EXPECT_TRUE(PtyScreen::same_settings(before, screen.settings_now()));
    shell.command('f');
    EXPECT_EQ(shell.next_report(), "exit 0");
    EXPECT_TRUE(screen.wait_for_text(" bye"));
}

void text_between_computations() {
    con_init();
    con_clear_screen();
    con_write_str("one", 0);
    con_write_end();
    compute_until_go();
    con_write_str(" two", 0);
    con_write_end();
    compute_until_go();
    con_write_str(" three", 0);
    con_write_end();
    con_read_line();
    prog_halt(0);
}

// Ctrl-Z, bg, fg while the program computes: the continue comes in the
// background, the foreground later without one; the next statement takes
// raw mode and the screen back.
TEST(JobControl, ContinuedInTheBackgroundThenForegroundWithoutAContinue) {
    Pipe go;
    go_fd = go.fd[0];
    PtyScreen screen(80, 25);
    ShellJob shell(screen, text_between_computations);
    ASSERT_TRUE(
        screen.wait_until([&] { return is_raw(screen.settings_now()) && screen.row(0) == "one"; }));
    shell.command('z');
    ASSERT_EQ(shell.next_report(), "stopped");
    shell.command('b');
    go.put("1"); // read only once the job runs again
    ASSERT_TRUE(screen.wait_for_text(" two")) << screen.text();
    expect_restored(screen); // the shell's terminal while the job is in the background
    shell.command('F');
    ASSERT_EQ(shell.next_report(), "foreground");
    go.put("2");
    ASSERT_TRUE(screen.wait_until([&] {
        return is_raw(screen.settings_now()) && screen.text().find("Stopped") == std::string::npos;
    })) << screen.text();
    EXPECT_EQ(screen.row(0), "one two three");
    EXPECT_EQ(screen.cursor_row(), 0);
    EXPECT_EQ(screen.cursor_column(), 13);
    screen.send("\r");
    EXPECT_EQ(shell.next_report(), "exit 0");
    expect_restored(screen);
}

TEST(JobControl, StoppedByAScriptWhileComputingAndBroughtBack) {
    PtyScreen screen(80, 25);
    ShellJob shell(screen, [] { testing_support::count_in_place(); });
    ASSERT_TRUE(screen.wait_for_text("k=1"));
    shell.command('z'); // kill -TSTP %1
    ASSERT_EQ(shell.next_report(), "stopped");
    expect_restored(screen);
    shell.command('f');
    const std::regex counting("k=[0-9]+");
    ASSERT_TRUE(screen.wait_until([&] {
        return is_raw(screen.settings_now()) &&
               screen.text().find("Stopped") == std::string::npos &&
               std::regex_match(screen.row(0), counting);
    })) << screen.text();
    screen.send("\x03");
    EXPECT_EQ(shell.next_report(), "exit 255");
    // The child has ended; its last bytes may still be on their way to the screen.
    const std::regex broken("k=[0-9]+\\^C");
    EXPECT_TRUE(screen.wait_until([&] { return std::regex_match(screen.row(0), broken); }))
        << screen.row(0);
    expect_restored(screen);
}

// ---------------------------------------------------------------------------
// A terminal made taller after the screen has scrolled brings rows back from
// its scrollback; the console draws its own picture again, so the rows stay
// in order.
TEST(TerminalResize, TallerAfterScrollingKeepsTheRowsInOrder) {
    PtyScreen screen(40, 10);
    screen.keep_scrollback();
    Pipe go;
    screen.start_function([&] {
        con_init();
        con_clear_screen();
        for (int i = 1; i <= 20; ++i) {
            con_write_str("L", 0);
            con_write_int(i, 0);
            con_writeln();
        }
        con_read_line(); // the resize comes while the editor waits
        for (int i = 21; i <= 23; ++i) {
            con_write_str("L", 0);
            con_write_int(i, 0);
            con_writeln();
        }
        prog_halt(0);
    });
    ASSERT_TRUE(screen.wait_for_text("L20"));
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    screen.resize(40, 15);
    screen.send("\r");
    ASSERT_TRUE(screen.wait_exit().exited);
    // Every non-empty row holds the line after the one above it.
    std::vector<int> shown;
    for (int r = 0; r < screen.rows(); ++r) {
        const std::string row = screen.row(r);
        if (row.empty()) continue;
        ASSERT_EQ(row[0], 'L') << screen.text();
        shown.push_back(std::stoi(row.substr(1)));
    }
    ASSERT_FALSE(shown.empty());
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], shown[i - 1] + 1) << screen.text();
    EXPECT_EQ(shown.back(), 23);
    expect_restored(screen);
}

// ---------------------------------------------------------------------------
// Each stream in its own mode.

TEST(StreamModes, OutputToATerminalIsDrawnAsAScreenWhateverTheInput) {
    PtyScreen screen(80, 25);
    screen.start_function([] {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        close(null);
        execl(GRIDRELAX_PATH, GRIDRELAX_PATH, static_cast<char*>(nullptr));
        _exit(127);
    });
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 0);
    // The counter is rewritten in place, the table below it.
    EXPECT_EQ(testing_support::without_emulator_notice(screen.row(0)), "k=83");
    EXPECT_EQ(screen.row(1), "");
    EXPECT_TRUE(screen.row(2).starts_with("0.1000 0.1100 ")) << screen.text();
    expect_restored(screen);
}

// Output to a screen with the input elsewhere: the console draws the screen
// itself there too, so a line feed alone keeps the column (no output
// processing turns it into CR LF).
TEST(StreamModes, ALineFeedKeepsTheColumnWhateverTheInput) {
    PtyScreen screen(80, 25);
    screen.start_function([] {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        close(null);
        con_init();
        con_clear_screen();
        con_write_str("ab\nc", 0);
        con_writeln();
        prog_halt(0);
    });
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(screen.row(0), "ab");
    EXPECT_EQ(screen.row(1), "  c");
    expect_restored(screen);
}

TEST(StreamModes, DumbTerminalGetsThePlainTranscript) {
    for (const char* term : {"dumb", ""}) {
        SCOPED_TRACE(std::string("TERM=") + term);
        PtyScreen screen(80, 25);
        const std::string value = term;
        screen.start_function([&value] {
            if (value.empty()) {
                unsetenv("TERM");
            } else {
                setenv("TERM", value.c_str(), 1);
            }
            con_init();
            con_clear_screen();
            con_write_str("one", 0);
            con_writeln();
            con_goto(10, 10);
            con_write_str("two ", 0);
            con_write_end();
            con_read_line();
            prog_halt(0);
        });
        ASSERT_TRUE(screen.wait_for_text("two"));
        ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
        screen.send("x\r");
        const auto end = screen.wait_exit();
        ASSERT_TRUE(end.exited);
        EXPECT_EQ(screen.raw_output().find('\x1b'), std::string::npos)
            << "no escape sequence, no cursor query";
        EXPECT_EQ(screen.row(0), "one");
        EXPECT_EQ(screen.row(1), "two x") << "keys still come raw through the line editor";
        expect_restored(screen);
    }
}

// Any terminal type but "dumb" is a screen, the shortest names too; an empty
// one is none.
TEST(StreamModes, EveryTerminalTypeButDumbOrNoneIsAScreen) {
    const struct {
        const char* term;
        bool screen;
    } cases[] = {{"", false}, {"dumb", false}, {"v", true}, {"dum", true}, {"dumb2", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("TERM=") + c.term);
        PtyScreen screen(80, 25);
        const std::string value = c.term;
        screen.start_function([&value] {
            setenv("TERM", value.c_str(), 1);
            con_init();
            con_clear_screen();
            con_write_str("shown", 0);
            con_writeln();
            prog_halt(0);
        });
        const auto end = screen.wait_exit();
        ASSERT_TRUE(end.exited);
        EXPECT_EQ(screen.raw_output().find("\x1b[2J") != std::string::npos, c.screen);
        EXPECT_TRUE(screen.wait_for_text("shown"));
    }
}

// ---------------------------------------------------------------------------
// The cursor query: asked once at most, and not at all when the program puts
// the cursor somewhere first.

// NUMCON_CONSOLE_WAITS sets the waits it names, in any order, and stops at
// the first item it cannot read; the waits it does not reach keep their
// values (1000, 1000, 50 and 100 ms).
TEST(ConsoleWaits, TheEnvironmentSetsTheWaitsItNames) {
    const struct {
        const char* text;
        const char* waits; // give_up answer esc sequence
    } cases[] = {
        {"give_up=5,answer=7,esc=9,sequence=11", "5 7 9 11"},
        {"sequence=3,esc=4", "1000 1000 4 3"},
        {"esc=0", "1000 1000 0 100"},
        {"answer=3600000", "1000 3600000 50 100"},
        {"answer=3600001,esc=4", "1000 1000 50 100"},
        {"give_up=5,esc", "5 1000 50 100"},
        {"give_up=x,esc=4", "1000 1000 50 100"},
        {"bogus,esc=4", "1000 1000 50 100"},
        {"colour=3,esc=4", "1000 1000 4 100"},
        {"esc=4;answer=5", "1000 1000 4 100"},
        {"", "1000 1000 50 100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PtyScreen screen(80, 5);
        const std::string text = c.text;
        screen.start_function([text] {
            setenv("NUMCON_CONSOLE_WAITS", text.c_str(), 1);
            con_init();
            const detail::TerminalWaits waits = detail::term_waits();
            const std::string shown =
                std::to_string(waits.give_up_ms) + " " + std::to_string(waits.cursor_answer_ms) +
                " " + std::to_string(detail::con.key_timing.esc_wait_ms) + " " +
                std::to_string(detail::con.key_timing.sequence_wait_ms);
            con_write_str("[" + shown + "]", 0);
            con_writeln();
            prog_halt(0);
        });
        ASSERT_TRUE(screen.wait_exit().exited);
        EXPECT_NE(screen.text().find(std::string("[") + c.waits + "]"), std::string::npos)
            << screen.text();
    }
}

TEST(CursorQuery, NotAskedWhenTheProgramPlacesTheCursorFirst) {
    // The clear or the goto may be the program's first console statement.
    for (const bool init : {true, false}) {
        for (const bool clear : {true, false}) {
            SCOPED_TRACE(std::string(init ? "after con_init, " : "first, ") +
                         (clear ? "clear" : "goto"));
            PtyScreen screen(80, 25);
            screen.stay_silent();
            screen.start_function([init, clear] {
                if (init) con_init();
                if (clear) {
                    con_clear_screen();
                } else {
                    con_goto(3, 4);
                }
                con_write_str("here", 0);
                con_writeln();
                prog_halt(0);
            });
            const auto end = screen.wait_exit();
            ASSERT_TRUE(end.exited);
            EXPECT_EQ(screen.raw_output().find("\x1b[6n"), std::string::npos);
            EXPECT_EQ(screen.row(clear ? 0 : 3), clear ? "here" : "  here");
        }
    }
}

// The first text goes where the terminal's cursor was left, whatever digits
// the answer has: nines, three digits on a tall terminal, and the top-left
// cell's ones. (Without the answer the console would start on the bottom row.)
// The console's picture is the terminal's: a resize draws it again the same.
TEST(CursorQuery, TheFirstTextGoesWhereTheTerminalsCursorIs) {
    const struct {
        int columns, rows;
        int row, column; // 1-based, as the terminal counts
    } cases[] = {{80, 25, 9, 19}, {120, 200, 109, 99}, {120, 200, 190, 9}, {80, 25, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + ", column " + std::to_string(c.column));
        PtyScreen screen(c.columns, c.rows);
        const std::string there =
            "\x1b[" + std::to_string(c.row) + ";" + std::to_string(c.column) + "H";
        screen.start_function([&there] {
            // Where a shell might leave it before the program starts.
            if (write(STDOUT_FILENO, there.data(), there.size()) < 0) _exit(97);
            con_init();
            con_write_str("here", 0);
            con_writeln();
            con_write_str("next", 0);
            con_write_end();
            con_read_line();
            prog_halt(0);
        });
        ASSERT_TRUE(screen.wait_for_text("next"));
        EXPECT_EQ(screen.row(c.row - 1), std::string(c.column - 1, ' ') + "here") << screen.text();
        EXPECT_EQ(screen.row(c.row), "next");
        screen.resize(c.columns + 1, c.rows);
        screen.send("\r");
        const auto end = screen.wait_exit();
        ASSERT_TRUE(end.exited);
        EXPECT_NE(screen.raw_output().find("\x1b[2J"), std::string::npos) << "no repaint";
        EXPECT_EQ(screen.row(c.row - 1), std::string(c.column - 1, ' ') + "here") << screen.text();
        EXPECT_EQ(screen.row(c.row), "next");
    }
}

// The answer comes through the key read's decoder: behind keys typed before
// it and another key's sequence, which stay for the editor, and with values
// the console cannot take as they are. The terminal's cursor is at row 9,
// column 19: a 0 is no answer (the text starts in the left column of that
// row), a row beyond the window is its bottom row (the terminal's cursor
// is brought there; the line end of the Enter then scrolls).
TEST(CursorQuery, TheAnswerAmongKeysAndItsEdgeValues) {
    const struct {
        const char* what;
        std::string typed; // the answer among keys, as the terminal sends them
        int here_row;      // where the first text is, 0-based
        std::string here;
    } cases[] = {
        {"behind keys and a cursor key", "ab\x1b[A\x1b[9;19Rc\r", 8, std::string(18, ' ') + "here"},
        {"row and column 0", "\x1b[0;0Rabc\r", 8, "here"},
        {"a row beyond any window", "\x1b[65536;5Rabc\r", 22, "    here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyScreen screen(80, 25);
        screen.stay_silent();
        screen.start_function([] {
            static const char there[] = "\x1b[9;19H";
            if (write(STDOUT_FILENO, there, sizeof there - 1) < 0) _exit(97);
            con_init();
            con_write_str("here", 0);
            con_writeln();
            con_write_str("next", 0);
            con_write_end();
            con_read_line();
            prog_halt(0);
        });
        ASSERT_TRUE(screen.wait_until(
            [&] { return screen.raw_output().find("\x1b[6n") != std::string::npos; }));
        screen.send(c.typed);
        const auto end = screen.wait_exit();
        ASSERT_TRUE(end.exited);
        EXPECT_EQ(end.exit_status, 0);
        EXPECT_EQ(screen.row(c.here_row), c.here) << screen.text();
        EXPECT_EQ(screen.row(c.here_row + 1), "nextabc") << "the keys around the answer";
    }
}

// Keys typed ahead can fill the queue before any answer: then no answer can
// come behind them, and the query gives up at once instead of waiting out its
// wait (set here far longer than the test may take). The keys stay.
TEST(CursorQuery, AQueueFullOfKeysEndsTheWaitForTheAnswer) {
    PtyScreen screen(80, 25);
    screen.stay_silent();
    screen.start_function([] {
        setenv("NUMCON_CONSOLE_WAITS", "answer=600000", 1);
        con_init();
        con_write_str("here", 0);
        con_write_end();
        con_read_line();
        con_writeln();
        con_write_int(detail::con.input.end, 0);
        con_writeln();
        prog_halt(0);
    });
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    screen.send(std::string(5000, 'k') + "\r");
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_NE(screen.text().find("here" + std::string(76, 'k')), std::string::npos)
        << screen.text();
    EXPECT_NE(screen.text().find("\n128\n"), std::string::npos) << "126 keys and the line end";
}

TEST(CursorQuery, ATerminalThatDoesNotAnswerCostsOneWait) {
    PtyScreen screen(80, 25);
    screen.stay_silent();
    screen.start_function([] {
        con_init();
        for (int i = 0; i < 3; ++i) {
            con_write_str("line", 0);
            con_writeln();
        }
        con_put_char('x');
        prog_halt(0);
    });
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited);
    const std::string raw = screen.raw_output();
    const size_t first = raw.find("\x1b[6n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(raw.find("\x1b[6n", first + 1), std::string::npos) << "asked once";
    // Without an answer the console goes on from the left column.
    EXPECT_EQ(screen.row(0), "line");
    EXPECT_EQ(screen.row(2), "line");
    EXPECT_EQ(screen.row(3), "x");
}

// ---------------------------------------------------------------------------
// Every signal that ends a process gives the terminal back first, and then
// ends it as that signal with its default action (status and core dump as the
// shell expects), whether the program waits for a key or computes: every
// number whose default action ends the process, the real-time ones included,
// not only those a program is known to meet.

struct FatalCase {
    int sig;
    bool computing;
};

std::string signal_name(int sig) {
    if (const char* abbrev = sigabbrev_np(sig)) return abbrev;
    return "RT" + std::to_string(sig - SIGRTMIN);
}

void PrintTo(const FatalCase& c, std::ostream* out) {
    *out << "signal " << c.sig << " (" << signal_name(c.sig) << ")"
         << (c.computing ? " while computing" : " in the line editor");
}

std::string fatal_name(const testing::TestParamInfo<FatalCase>& info) {
    return signal_name(info.param.sig) +
           (info.param.computing ? "WhileComputing" : "InTheLineEditor");
}

// A fault comes from the program's own instructions (or abort): the console
// does not trust its records then and shows nothing more.
bool is_fault(int sig) {
    for (int f : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
        if (sig == f) return true;
    return false;
}

class FatalSignal : public testing::TestWithParam<FatalCase> {};

TEST_P(FatalSignal, RestoresTheTerminalAndEndsAsTheSignal) {
    const FatalCase c = GetParam();
    PtyScreen screen(80, 25);
    const bool computing = c.computing;
    // The child says through a pipe of its own when " pending" is in the
    // console's buffer, so that the signal never comes before it.
    int buffered[2];
    ASSERT_EQ(pipe(buffered), 0);
    screen.start_function([computing, buffered] {
        no_core_files();
        close(buffered[0]);
        con_init();
        con_clear_screen();
        con_write_str("ready", 0);
        con_write_end();
        con_write_str(" pending", 0);
        const char note = 'p';
        if (write(buffered[1], &note, 1) != 1) _exit(126);
        close(buffered[1]);
        if (!computing) con_read_line();
        volatile uint64_t spin = 0;
        for (;;)
            spin = spin + 1;
    });
    close(buffered[1]);
    pollfd note_ready = {buffered[0], POLLIN, 0};
    ASSERT_EQ(poll(&note_ready, 1, 60000), 1) << screen.text();
    char note = 0;
    ASSERT_EQ(read(buffered[0], &note, 1), 1) << screen.text();
    close(buffered[0]);
    ASSERT_TRUE(screen.wait_for_text("ready"));
    ASSERT_TRUE(screen.wait_until([&] { return is_raw(screen.settings_now()); }));
    screen.send_signal(c.sig);
    const auto end = screen.wait_exit();
    ASSERT_FALSE(end.exited) << "exit status " << end.exit_status;
    EXPECT_EQ(end.term_signal, c.sig);
    expect_restored(screen);
    // Any other ending signal is a way out like SIGTERM: the pending text shows.
    if (!is_fault(c.sig)) {
        EXPECT_EQ(testing_support::without_emulator_notice(screen.row(0)), "ready pending")
            << screen.text();
    }
}

// Every signal number whose default action ends the process and that a
// program can catch: not SIGKILL, not the stop, continue and ignore-by-default
// ones, and not the few that the C library keeps for itself (sigaction refuses
// those, as an emulator refuses the numbers it cannot map). SIGPIPE the
// console ignores, so that a closed output shows up as EPIPE where it happens.
std::vector<FatalCase> fatal_cases() {
    std::vector<FatalCase> cases;
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        switch (sig) {
        case SIGKILL:
        case SIGSTOP:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGCONT:
        case SIGCHLD:
        case SIGURG:
        case SIGWINCH:
        case SIGPIPE:
        case SIGINT: // the break key: its own table
            continue;
        default: break;
        }
        struct sigaction now = {};
        if (sigaction(sig, nullptr, &now) != 0) continue;
#ifdef NUMCON_TEST_EMULATED
        // qemu-user keeps host real-time signals for itself and cannot
        // deliver the guest's last two.
        if (sig > SIGRTMAX - 2) continue;
#endif
        cases.push_back({sig, false});
        cases.push_back({sig, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Every, FatalSignal, testing::ValuesIn(fatal_cases()), fatal_name);

TEST(FatalSignal, AFaultInTheProgramRestoresTheTerminal) {
    PtyScreen screen(80, 25);
    screen.start_function([] {
        no_core_files();
        con_init();
        con_write_str("before the fault", 0);
        con_writeln();
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        _exit(1);
    });
    const auto end = screen.wait_exit();
    ASSERT_FALSE(end.exited);
    EXPECT_EQ(end.term_signal, SIGSEGV);
    expect_restored(screen);
}

// A signal that the program's starter ignores (nohup, a shell's trap '', the
// background of a script) stays ignored: the console arms nothing of its own
// for it, neither for the crash signals nor for the break key and the signals
// that end or stop the program.
TEST(FatalSignal, OneTheStarterIgnoresStaysIgnored) {
    PtyScreen screen(80, 25);
    screen.start_function([] {
        const int ignored[] = {SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGABRT,   SIGTRAP,
                               SIGSYS,  SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                               SIGXCPU, SIGXFSZ,   SIGINT,  SIGTERM, SIGHUP,    SIGQUIT,
                               SIGTSTP, SIGSTKFLT, SIGIO,   SIGPWR};
        no_core_files();
        for (int sig : ignored)
            signal(sig, SIG_IGN);
        for (int sig : {SIGRTMIN, SIGRTMAX})
            signal(sig, SIG_IGN);
        con_init();
        for (int sig : ignored)
            raise(sig);
        for (int sig : {SIGRTMIN, SIGRTMAX})
            raise(sig);
        con_write_str("still here", 0);
        con_writeln();
        prog_halt(0);
    });
    const auto end = screen.wait_exit();
    ASSERT_TRUE(end.exited) << "ended by signal " << end.term_signal;
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_TRUE(screen.wait_for_text("still here"));
    expect_restored(screen);
}

} // namespace
