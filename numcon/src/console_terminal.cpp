// Console set-up, the terminal's raw mode and the signals. Raw mode is entered
// and left here only; every way out of the program leaves it (see
// termination.cpp), and so does a stop with Ctrl-Z.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <numcon/console.hpp>

#include "console_backend.hpp"
#include "console_state.hpp"

namespace numcon {

namespace detail {

bool con_initialized;
volatile std::sig_atomic_t break_pending;
volatile std::sig_atomic_t winch_pending;
volatile std::sig_atomic_t resync_pending;
volatile std::sig_atomic_t fatal_signal;
int con_wake_fd = -1;

namespace {

termios saved_termios;
termios raw_termios;
volatile std::sig_atomic_t raw_active;
int wake_write_fd = -1;

constexpr int terminating_signals[] = {SIGTERM, SIGHUP, SIGQUIT};

void wake_main_flow() {
    if (wake_write_fd < 0) return;
    const int saved_errno = errno;
    const char byte = 0;
    const ssize_t ignored = write(wake_write_fd, &byte, 1); // full pipe: already awake
    (void)ignored;
    errno = saved_errno;
}

void on_break(int) {
    if (con_state.break_checking) break_pending = 1;
    wake_main_flow();
}

void on_terminating(int sig) {
    fatal_signal = sig;
    wake_main_flow();
}

void on_winch(int) {
    winch_pending = 1;
    wake_main_flow();
}

// The terminal goes back to the shell while the job is stopped and comes back
// raw when it continues. Done here rather than in the main flow because the
// program may be computing for a while: only async-signal-safe calls.
void on_stop(int) {
    const int saved_errno = errno;
    const bool was_raw = raw_active != 0;
    if (was_raw) {
        raw_active = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    }
    // SIGSTOP rather than the default action of SIGTSTP, which the kernel drops
    // for a process group without a job-control shell above it.
    kill(getpid(), SIGSTOP);
    if (was_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &raw_termios);
        raw_active = 1;
    }
    // The shell has written on the screen meanwhile.
    resync_pending = 1;
    wake_main_flow();
    errno = saved_errno;
}

void on_abort(int) { term_restore(); } // abort() then ends the process as usual

void install(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    // No SA_RESTART: a blocked read must come back. The other console signals
    // wait until this handler is done.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTSTP);
    sigaddset(&action.sa_mask, SIGWINCH);
    for (int s : terminating_signals) sigaddset(&action.sa_mask, s);
    action.sa_flags = handler == on_abort ? SA_RESETHAND : 0;
    sigaction(sig, &action, nullptr);
}

void restore_at_exit() { con_shutdown(); }

// Started with standard input or output closed (`<&-`), the pipe would get
// descriptor 0 or 1: the key read would then wait on the pipe for ever, or the
// console would write its text into it and read it back as keys. The closed
// stream must stay closed, so that it reads as the end of input or fails as
// lost output.
int above_standard_streams(int fd) {
    if (fd > STDERR_FILENO) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return fd;
    close(fd); // the copy shares O_NONBLOCK: it belongs to the open pipe
    return moved;
}

void enter_raw_mode() {
    raw_termios = saved_termios;
    // Enter arrives as CR, Ctrl-S/Ctrl-Q reach the line editor, output is
    // passed untouched (a line feed keeps the column); ISIG stays on so that
    // Ctrl-C, Ctrl-Z and Ctrl-\ remain signals at any time.
    raw_termios.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | INPCK | BRKINT);
    raw_termios.c_oflag &= ~OPOST;
    raw_termios.c_cflag |= CS8;
    raw_termios.c_lflag &= ~(ICANON | ECHO | IEXTEN);
    // NOFLSH: the terminal would drop output still queued when Ctrl-C comes,
    // cutting a control sequence in half; the console decides what is shown.
    raw_termios.c_lflag |= ISIG | NOFLSH;
    raw_termios.c_cc[VMIN] = 1;
    raw_termios.c_cc[VTIME] = 0;
    // TCSANOW: keys typed before the program started stay for the line editor.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_termios) == 0) raw_active = 1;
}

} // namespace

void window_from_terminal() {
    unsigned columns = 80;
    unsigned rows = 25;
    winsize size = {};
    if (con_state.terminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
        size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
    // Cell coordinates are 8-bit; a larger terminal gets a 256-cell window.
    if (columns > 256) columns = 256;
    if (rows > 256) rows = 256;
    con_state.window = {0, 0, static_cast<uint8_t>(columns - 1), static_cast<uint8_t>(rows - 1)};
}

void term_restore() {
    if (raw_active) {
        raw_active = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    }
}

void con_signal_set(sigset_t& set) {
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGWINCH);
    for (int s : terminating_signals) sigaddset(&set, s);
}

void con_block_signals() {
    sigset_t set;
    con_signal_set(set);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void con_service_events() {
    if (con_terminating) return;
    if (fatal_signal != 0) con_end_by_signal(fatal_signal);
    if (break_pending) con_end_by_break();
}

} // namespace detail

void con_init() {
    using namespace detail;
    if (con_initialized) return;
    con_initialized = true;

    con_state.terminal = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 &&
                         tcgetattr(STDIN_FILENO, &saved_termios) == 0;
    // A terminal has no attribute to read back; the console writes in the
    // terminal's own colours, which is what light grey on black stands for.
    con_state.text_attr = 0x07;
    con_state.normal_attr = 0x07;
    con_state.break_checking = true;
    break_pending = 0;
    key_pending_code = 0;

    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        con_wake_fd = above_standard_streams(wake[0]);
        wake_write_fd = above_standard_streams(wake[1]);
    }
    install(SIGINT, on_break);
    for (int s : terminating_signals) install(s, on_terminating);
    // A closed pipe shows up as EPIPE from write(2), handled where it happens.
    signal(SIGPIPE, SIG_IGN);
    std::atexit(restore_at_exit);

    window_from_terminal();
    con_state.cursor_column = 0;
    con_state.cursor_row = 0;
    if (con_state.terminal) {
        install(SIGWINCH, on_winch);
        install(SIGTSTP, on_stop);
        install(SIGABRT, on_abort);
        enter_raw_mode();
        uint8_t column = 0;
        uint8_t row = 0;
        if (keys_query_cursor(column, row)) {
            con_state.cursor_column = column <= con_state.window.right ? column : con_state.window.right;
            con_state.cursor_row = row <= con_state.window.bottom ? row : con_state.window.bottom;
        } else {
            // No answer: put the terminal's cursor where the model can be sure
            // of it, the left column; the bottom row is the guess that scrolls
            // alike on both sides.
            con_state.cursor_row = con_state.window.bottom;
            screen_put(0x0D);
            screen_commit();
        }
    }
    // The channels start empty as every global does; text appended before the
    // first flush (which calls this) must not be dropped here.
}

} // namespace numcon
