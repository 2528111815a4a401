// SPDX-License-Identifier: MIT
// Runs a program, or a function in a child process, on a fresh pseudo-terminal
// and shows what it writes through a libvterm screen, as a user would see it.
//
// The child is a session leader with the terminal as its controlling terminal
// and standard input, output and error; it is in the terminal's foreground
// group, so Ctrl-C, Ctrl-Z and resizes reach it as signals. A thread reads the
// terminal all the time and answers the terminal's queries (cursor position).
// Waits take a generous timeout; they are for synchronisation, not timing. A
// wait that fails says what it waited for and shows the screen as it was.
// TERM is xterm-256color in the child unless the child sets it otherwise.
#pragma once

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>

namespace testing_support {

struct PtyExit {
    bool exited = false; // true: exit_status valid; false: killed by term_signal
    int exit_status = -1;
    int term_signal = 0;
};

class PtyScreen {
  public:
    static constexpr std::chrono::milliseconds default_timeout{20000};

    explicit PtyScreen(int columns = 80, int rows = 25);
    ~PtyScreen();
    PtyScreen(const PtyScreen&) = delete;
    PtyScreen& operator=(const PtyScreen&) = delete;

    void start_program(const std::string& path);
    // `body` runs in the child; when it returns, the child ends with status 0.
    void start_function(const std::function<void()>& body);

    // Types bytes as the terminal's keyboard would send them.
    void send(std::string_view bytes);
    // One byte at a time with a pause between, for keys that must arrive apart.
    void send_slowly(std::string_view bytes, std::chrono::milliseconds gap);

    testing::AssertionResult
    wait_for_text(std::string_view text, std::chrono::milliseconds timeout = default_timeout) const;
    testing::AssertionResult wait_until(const std::function<bool()>& done,
                                        std::chrono::milliseconds timeout = default_timeout) const;
    // Waits until the screen has not changed for `quiet`.
    void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(200)) const;

    // Row r (0-based) as UTF-8, trailing blanks removed.
    std::string row(int r) const;
    // All rows, each followed by '\n'.
    std::string text() const;
    int cursor_row() const;
    int cursor_column() const;
    // Every byte the child wrote to the terminal so far.
    std::string raw_output() const;

    PtyExit wait_exit(std::chrono::milliseconds timeout = default_timeout);
    // Waits until the child is stopped (job control); false on timeout.
    testing::AssertionResult wait_stopped(std::chrono::milliseconds timeout = default_timeout);
    void send_signal(int sig) const;
    // Changes the terminal's size; the kernel tells the child with SIGWINCH.
    void resize(int columns, int rows);
    // A terminal that does not answer queries (cursor position) at all.
    void stay_silent() { silent_ = true; }
    // Rows that scroll off the top are kept and come back when the terminal
    // grows taller, as in most terminal emulators. Call before starting.
    void keep_scrollback();

    // A stalled terminal: from now on nothing reads what the child writes, so
    // that its writes block once the kernel's buffers are full, until
    // read_output_again (wait_exit reads what is left).
    void hold_output();
    void read_output_again();
    // Whether the child's next byte would find room in the terminal.
    bool output_has_room() const;

    // The terminal's settings before the child started, and now.
    termios settings_before() const { return before_; }
    termios settings_now() const;
    static bool same_settings(const termios& a, const termios& b);

    pid_t pid() const { return pid_; }
    int columns() const;
    int rows() const;

  private:
    struct Impl;
    void start(const std::function<void()>& in_child);
    std::unique_ptr<Impl> impl_;
    termios before_{};
    bool silent_ = false;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

} // namespace testing_support
