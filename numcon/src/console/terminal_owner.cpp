// SPDX-License-Identifier: MIT
#include "console/terminal_owner.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace numcon::detail {

namespace {

TerminalModes modes;

TerminalNotes term_events;
volatile std::sig_atomic_t term_ending;

// The bytes read from standard input and not yet taken, bytes[head..tail).
struct InputQueue {
    uint8_t bytes[4096];
    size_t head;
    size_t tail;
};
InputQueue term_input;

// --- settings ---------------------------------------------------------------

termios saved_input;
termios saved_output;
// Input and output are the same terminal: one set of settings.
bool same_terminal;
volatile std::sig_atomic_t raw_active;

// --- signals ----------------------------------------------------------------

int wake_read_fd = -1;
int wake_write_fd = -1;
EndingRoutine ending_fn;
// Set by SIGCONT; lets the stop handler see whether it was really stopped.
volatile std::sig_atomic_t continue_seen;

// Whether the default action of `sig` ends the process (with or without a
// core dump): every signal but these, the real-time ones included.
bool ends_by_default(int sig) {
    switch (sig) {
    case SIGCHLD:
    case SIGCONT:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH: return false;
    default: return true;
    }
}

// Signals that the program's own instructions raise (or abort(3)): the
// program's records cannot be trusted, and the instruction would only fault
// again if the handler returned.
bool is_fault(int sig) {
    switch (sig) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGSYS:
    case SIGABRT: return true;
    default: return false;
    }
}

// The ending signals that reach on_ending (filled by term_open): the break
// key and the flag-setting signals wait while their handlers run.
sigset_t ending_set;

void wake_main_flow() {
    if (wake_write_fd < 0) return;
    const int saved_errno = errno;
    const char byte = 0;
    const ssize_t ignored = write(wake_write_fd, &byte, 1); // full pipe: already awake
    (void)ignored;
    errno = saved_errno;
}

void set_settings(int fd, const termios& t) {
    // A job in the background must not be stopped for giving the terminal
    // back: SIGTTOU is held off meanwhile.
    sigset_t ttou;
    sigset_t old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    while (tcsetattr(fd, TCSANOW, &t) != 0 && errno == EINTR) {
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void on_break(int) {
    term_events.break_key = 1;
    wake_main_flow();
}

void on_ending(int sig) {
    if (ending_fn != nullptr) ending_fn(sig); // returns only while an operation runs
    term_events.ending = sig;
    wake_main_flow();
}

void on_winch(int) {
    term_events.resized = 1;
    wake_main_flow();
}

// Raw mode, the window size and the picture come back in the main flow, at
// its next wait or write.
void on_continue(int) {
    continue_seen = 1;
    term_events.continued = 1;
    wake_main_flow();
}

void install(int sig, void (*handler)(int), int flags = 0);

// Ctrl-Z or SIGTSTP: the terminal goes back to the shell, then the job stops
// by the signal's default action. Done here because the program may be
// computing for a long while; raw mode comes back in the main flow, once the
// job is in the foreground again.
void on_stop(int) {
    const int saved_errno = errno;
    term_restore();
    continue_seen = 0;
    install(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    install(SIGTSTP, on_stop);
    // A process group without a job-control shell above it (an orphaned one)
    // has its default stop dropped by the kernel; stop it the one way left.
    if (continue_seen == 0) kill(getpid(), SIGSTOP);
    errno = saved_errno;
}

// The terminal back, then the signal's own default action: a fault is raised
// again by the instruction it came from, the others are raised here.
void on_crash(int sig) {
    term_default_action(sig);
}

void install(int sig, void (*handler)(int), int flags) {
    struct sigaction action = {};
    action.sa_handler = handler;
    // No SA_RESTART: a blocked read or write must come back. The console's
    // flag-setting signals wait while a handler runs; the ending ones do not,
    // so that they end a job that is stopped inside the stop handler.
    sigemptyset(&action.sa_mask);
    if (handler != SIG_DFL) {
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGWINCH);
        sigaddset(&action.sa_mask, SIGTSTP);
        if (handler != on_stop) {
            for (int s = 1; s < NSIG; ++s)
                if (sigismember(&ending_set, s) == 1) sigaddset(&action.sa_mask, s);
        }
    }
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

void install_unless_ignored(int sig, void (*handler)(int), int flags = 0) {
    struct sigaction now = {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) return;
    install(sig, handler, flags);
}

// Started with standard input or output closed (`<&-`), the self-pipe would get
// descriptor 0 or 1: the key read would then wait on the pipe for ever, or the
// console would write its text into it and read it back as keys.
int above_standard_streams(int fd) {
    if (fd > STDERR_FILENO) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return fd;
    close(fd); // the copy shares O_NONBLOCK: it belongs to the open pipe
    return moved;
}

bool screen_terminal_type() {
    const char* term = std::getenv("TERM");
    return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

void restore_at_exit() {
    term_restore();
}

// --- output -----------------------------------------------------------------

// Once the program is ending, output that takes no byte for this long is given
// up: a terminal or pipe that nobody reads must not keep a program alive that
// was told to end.
TerminalWaits waits = {1000, 1000};
// While ending, no single write may block for longer than the wait before it.
constexpr size_t ending_chunk = 512;

bool output_lost;
int lost_errno;

} // namespace

namespace {

// Follows a frame's escape sequences and its scroll region byte by byte; a
// frame starts outside both.
struct FrameScan {
    int state = 0;       // 0: plain text; 1: after ESC; 2: inside ESC [ up to its final byte
    bool region = false; // a scroll region is set (ESC [ top ; bottom r)
    bool parameters = false;
    bool reset = false; // the byte just taken ended the region's reset (ESC [ r)

    void take(uint8_t b) {
        reset = false;
        if (state == 1) {
            state = b == '[' ? 2 : 0;
            parameters = false;
        } else if (state == 2) {
            if (b >= 0x40 && b <= 0x7E) {
                state = 0;
                if (b == 'r') {
                    reset = region && !parameters;
                    region = parameters;
                }
            } else {
                parameters = true;
            }
        } else if (b == 0x1B) {
            state = 1;
        }
    }
};

// Whether a cut after bytes[i] (taken by `scan`) leaves no sequence and no
// UTF-8 character in two.
bool between_sequences(const FrameScan& scan, const uint8_t* bytes, size_t count, size_t i) {
    return scan.state == 0 && (i + 1 == count || (bytes[i + 1] & 0xC0) != 0x80);
}

// The longest piece of a frame after its first `from` bytes that ends at most
// `limit` bytes into the frame, between sequences and characters and outside
// a scroll region; or, where no such end comes before the limit, the first.
// The frame is followed from its start: the first `from` bytes may have ended
// anywhere.
size_t boundary_cut(const uint8_t* bytes, size_t count, size_t from, size_t limit) {
    if (count <= limit) return count;
    FrameScan scan;
    size_t last = 0;
    for (size_t i = 0; i < count; ++i) {
        scan.take(bytes[i]);
        if (i + 1 <= from || scan.region || !between_sequences(scan, bytes, count, i)) continue;
        if (i + 1 > limit) return last != 0 ? last : i + 1;
        last = i + 1;
    }
    return count;
}

// What leaves the terminal in a known state once the first `at` bytes of a
// frame are out and the rest is to be given up: the rest of the sequence or
// character that the cut went through, [at, end); then, if the frame had set a
// scroll region, the frame's own reset of it and the cursor move that follows
// the reset, [reset_begin, reset_end). A handful of bytes, so that a terminal
// with any room at all takes them.
struct Completion {
    size_t end;
    size_t reset_begin;
    size_t reset_end;
};

Completion completion_after(const uint8_t* bytes, size_t count, size_t at) {
    FrameScan scan;
    size_t i = 0;
    for (; i < at; ++i)
        scan.take(bytes[i]);
    while (i < count && (scan.state != 0 || (bytes[i] & 0xC0) == 0x80))
        scan.take(bytes[i++]);
    Completion c = {i, i, i};
    if (!scan.region) return c;
    size_t begin = i;
    for (; i < count; ++i) {
        if (scan.state == 0) begin = i;
        scan.take(bytes[i]);
        if (scan.reset) break;
    }
    if (i == count) return c; // no reset (a frame always has one)
    c.reset_begin = begin;
    ++i;
    if (i < count && bytes[i] == 0x1B) {
        do {
            scan.take(bytes[i++]);
        } while (i < count && scan.state != 0);
    }
    c.reset_end = i;
    return c;
}

} // namespace

size_t term_boundary_cut(const uint8_t* bytes, size_t count, size_t limit) {
    return boundary_cut(bytes, count, 0, limit);
}

namespace {

bool program_ending() {
    return (term_ending | term_events.ending | term_events.break_key) != 0;
}

// The program ends for sure: the way out runs, or a signal that ends it came
// (the break key may be one the program does not check).
bool program_told_to_end() {
    return (term_ending | term_events.ending) != 0;
}

void console_signal_set(sigset_t& set) {
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGWINCH);
    sigaddset(&set, SIGCONT);
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&ending_set, s) == 1) sigaddset(&set, s);
}

// Waits until standard output takes bytes again. The console's signals get in
// only inside the wait, so one that comes just before it still ends the wait.
// False: the program is ending and the output has not moved for a while.
bool wait_for_output() {
    sigset_t console_signals;
    sigset_t old_mask;
    console_signal_set(console_signals);
    for (;;) {
        sigprocmask(SIG_BLOCK, &console_signals, &old_mask);
        const bool ending = program_ending();
        pollfd out = {STDOUT_FILENO, POLLOUT, 0};
        const long wait_ms = waits.give_up_ms;
        const timespec limit = {wait_ms / 1000, wait_ms % 1000 * 1000000L};
        const int ready = ppoll(&out, 1, ending ? &limit : nullptr, &old_mask);
        const int poll_errno = errno;
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        if (ready > 0) return true; // writable, or an error that write(2) will report
        if (ready == 0) return false;
        if (poll_errno != EINTR) return true;
    }
}

// --- input ------------------------------------------------------------------

bool input_ended;
// The job may be in the background: waits for a key look now and then.
bool watching_foreground;
// How often; nothing else wakes a job that a shell brings back with `fg`.
constexpr int foreground_look_ms = 100;

int64_t now_ms() {
    timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

void drain_wake_pipe() {
    char sink[64];
    while (read(wake_read_fd, sink, sizeof sink) > 0) {
    }
}

enum class More { bytes, timeout, ended, event };

// Reads what standard input has into the free end of the queue, waiting at most
// timeout_ms (< 0: no limit).
More read_more(int timeout_ms, bool serve_events) {
    if (term_input.head == term_input.tail) {
        term_input.head = term_input.tail = 0;
    } else if (term_input.tail == sizeof term_input.bytes) {
        std::memmove(term_input.bytes, term_input.bytes + term_input.head,
                     term_input.tail - term_input.head);
        term_input.tail -= term_input.head;
        term_input.head = 0;
    }
    if (term_input.tail == sizeof term_input.bytes) return More::bytes; // full: take keys first
    const int64_t deadline = timeout_ms < 0 ? 0 : now_ms() + timeout_ms;
    for (;;) {
        if (serve_events && term_event_pending()) return More::event;
        int wait = -1;
        if (timeout_ms >= 0) {
            const int64_t left = deadline - now_ms();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const bool look = serve_events && watching_foreground;
        if (look && (wait < 0 || wait > foreground_look_ms)) wait = foreground_look_ms;
        // In the background the keys are the shell's: a read would take them
        // (or stop the job by SIGTTIN); only the wake pipe is watched then.
        pollfd fds[2] = {{look ? -1 : STDIN_FILENO, POLLIN, 0}, {wake_read_fd, POLLIN, 0}};
        const int ready = poll(fds, serve_events && wake_read_fd >= 0 ? 2 : 1, wait);
        if (ready < 0) {
            if (errno != EINTR) {
                input_ended = true;
                return More::ended;
            }
            continue;
        }
        if (ready == 0) {
            if (!look) return More::timeout;
            if (term_in_foreground()) {
                term_events.continued = 1;
                return More::event;
            }
            if (timeout_ms >= 0 && deadline - now_ms() <= 0) return More::timeout;
            continue;
        }
        if (serve_events && (fds[1].revents & POLLIN) != 0) drain_wake_pipe();
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
        const ssize_t n = read(STDIN_FILENO, term_input.bytes + term_input.tail,
                               sizeof term_input.bytes - term_input.tail);
        if (n > 0) {
            term_input.tail += static_cast<size_t>(n);
            return More::bytes;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        input_ended = true;
        return More::ended;
    }
}

} // namespace

// --- notes and brackets -----------------------------------------------------

const TerminalNotes& term_notes = term_events;

const TerminalModes& term_modes() {
    return modes;
}

void term_note_break() {
    term_events.break_key = 1;
}

bool term_take_break() {
    if (term_events.break_key == 0) return false;
    term_events.break_key = 0;
    return true;
}

bool term_take_resize() {
    if (term_events.resized == 0) return false;
    term_events.resized = 0;
    return true;
}

bool term_take_continue() {
    if (term_events.continued == 0) return false;
    term_events.continued = 0;
    return true;
}

int term_ending_signal() {
    return term_events.ending;
}

void term_take_ending() {
    term_events.ending = 0;
}

void term_mark_ending() {
    term_ending = 1;
}

size_t term_queued(const uint8_t*& bytes) {
    bytes = term_input.bytes + term_input.head;
    return term_input.tail - term_input.head;
}

void term_take(size_t count) {
    term_input.head += count;
}

// --- set-up and settings ----------------------------------------------------

void term_open(EndingRoutine ending) {
    ending_fn = ending;
    modes.input_terminal = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved_input) == 0;
    modes.output_terminal =
        isatty(STDOUT_FILENO) == 1 && tcgetattr(STDOUT_FILENO, &saved_output) == 0;
    modes.output_screen = modes.output_terminal && screen_terminal_type();
    same_terminal = false;
    if (modes.input_terminal && modes.output_terminal) {
        struct stat in = {};
        struct stat out = {};
        same_terminal = fstat(STDIN_FILENO, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
                        in.st_rdev == out.st_rdev;
    }

    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake_read_fd = above_standard_streams(wake[0]);
        wake_write_fd = above_standard_streams(wake[1]);
    }
    // A signal the program's starter ignores stays ignored, as a program run
    // under nohup or in the background of a script expects: the break key and
    // the signals that end or stop the program are only armed where they
    // would act.
    // Without a terminal only the ways out the user asks for need the
    // console's text shown; on a terminal every ending signal gives the
    // settings back first, whatever its number (the C library keeps a few
    // real-time numbers for itself, and sigaction refuses them).
    const bool terminal = modes.input_terminal || modes.output_terminal;
    sigemptyset(&ending_set);
    const int last_signal = SIGRTMAX;
    for (int s = 1; s <= last_signal; ++s) {
        // A closed pipe shows up as EPIPE from write(2), handled where it
        // happens; the break key has its own handler.
        if (s == SIGKILL || s == SIGPIPE || s == SIGINT || !ends_by_default(s) || is_fault(s))
            continue;
        if (!terminal && s != SIGTERM && s != SIGHUP && s != SIGQUIT) continue;
        struct sigaction now = {};
        if (sigaction(s, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        sigaddset(&ending_set, s);
    }
    install_unless_ignored(SIGINT, on_break);
    for (int s = 1; s <= last_signal; ++s)
        if (sigismember(&ending_set, s) == 1) install(s, on_ending);
    signal(SIGPIPE, SIG_IGN);
    if (terminal) {
        install(SIGWINCH, on_winch);
        install_unless_ignored(SIGTSTP, on_stop);
        install(SIGCONT, on_continue);
        for (int s = 1; s <= last_signal; ++s)
            if (is_fault(s)) install_unless_ignored(s, on_crash, SA_RESETHAND | SA_NODEFER);
        std::atexit(restore_at_exit);
    }
}

void term_raw_on() {
    if (raw_active) return;
    bool changed = false;
    if (modes.input_terminal) {
        termios raw = saved_input;
        // Enter arrives as CR, Ctrl-S/Ctrl-Q reach the line editor; ISIG stays
        // on so that Ctrl-C, Ctrl-Z and Ctrl-\ remain signals at any time.
        raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | INPCK | BRKINT);
        raw.c_cflag |= CS8;
        raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
        // NOFLSH: the terminal would drop output still queued when Ctrl-C
        // comes, cutting a control sequence in half.
        raw.c_lflag |= ISIG | NOFLSH;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // Output passed untouched (a line feed keeps the column) where the
        // console draws the screen itself.
        if (same_terminal && modes.output_screen) raw.c_oflag &= ~OPOST;
        // TCSANOW: keys typed before the program started stay for the editor.
        changed = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0 || changed;
    }
    if (modes.output_screen && !same_terminal) {
        termios out = saved_output;
        out.c_oflag &= ~OPOST;
        changed = tcsetattr(STDOUT_FILENO, TCSANOW, &out) == 0 || changed;
    }
    if (changed) raw_active = 1;
}

void term_restore() {
    if (!raw_active) return;
    raw_active = 0;
    if (modes.input_terminal) set_settings(STDIN_FILENO, saved_input);
    if (modes.output_screen && !same_terminal) set_settings(STDOUT_FILENO, saved_output);
}

bool term_in_foreground() {
    const int fd = modes.input_terminal ? STDIN_FILENO : STDOUT_FILENO;
    return tcgetpgrp(fd) == getpgrp();
}

void term_set_waits(const TerminalWaits& w) {
    waits = w;
}
TerminalWaits term_waits() {
    return waits;
}

void term_watch_foreground(bool on) {
    watching_foreground = on;
}

bool term_size(unsigned& columns, unsigned& rows) {
    winsize size = {};
    if (!modes.output_terminal || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 ||
        size.ws_col == 0 || size.ws_row == 0) {
        return false;
    }
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

void term_block_signals() {
    sigset_t set;
    console_signal_set(set);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void term_default_action(int sig) {
    term_restore();
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig); // not reached for the signals used here
}

// --- output -----------------------------------------------------------------

namespace {

bool write_failed(ssize_t n) {
    if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)))
        return false;
    output_lost = true;
    lost_errno = n < 0 ? errno : EIO;
    return true;
}

// Writes all of `bytes` while the program ends, each write after a wait for
// room no longer than the give-up wait.
WriteResult write_while_ending(const uint8_t* bytes, size_t count) {
    while (count > 0) {
        if (!wait_for_output()) return WriteResult::stalled;
        const ssize_t n = write(STDOUT_FILENO, bytes, count);
        if (write_failed(n)) return WriteResult::lost;
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
        }
    }
    return WriteResult::done;
}

// The program ends and a write took only part of a frame, cut anywhere: the
// bytes that leave the terminal in a known state go out, in one write where
// they fit the buffer (a pipe that has room at all takes that much), and the
// rest is given up.
WriteResult leave_known_state(const uint8_t* frame, size_t count, size_t at) {
    const Completion c = completion_after(frame, count, at);
    const size_t rest = c.end - at;
    const size_t reset = c.reset_end - c.reset_begin;
    uint8_t both[64];
    WriteResult result = WriteResult::done;
    if (rest + reset <= sizeof both) {
        std::memcpy(both, frame + at, rest);
        std::memcpy(both + rest, frame + c.reset_begin, reset);
        result = write_while_ending(both, rest + reset);
    } else {
        result = write_while_ending(frame + at, rest);
        if (result == WriteResult::done) result = write_while_ending(frame + c.reset_begin, reset);
    }
    return result == WriteResult::lost ? result : WriteResult::stalled;
}

} // namespace

namespace {

// The rest of term_write: its loop, after a first write whose result is
// `first` when `attempted` (the whole frame was asked for; the kernel took
// less, or nothing).
[[gnu::noinline]] WriteResult write_rest(const uint8_t* bytes, size_t count, bool attempted,
                                         ssize_t first) {
    // `taken` bytes of the frame are out; `whole` while they end where an
    // ending program's piece may end.
    size_t taken = 0;
    bool whole = true;
    if (attempted) {
        if (write_failed(first)) return WriteResult::lost;
        if (first > 0) {
            taken = static_cast<size_t>(first);
            whole = false; // short of the whole frame
        }
        if (!wait_for_output()) return WriteResult::stalled;
    }
    while (taken < count) {
        if (output_lost) return WriteResult::lost;
        size_t chunk = count - taken;
        if (program_ending()) {
            // The way out must not block for ever in a write: it waits for
            // room first, for a while, and writes no more than a pipe takes
            // at once.
            if (!wait_for_output()) return WriteResult::stalled;
            // A write that the kernel cut short while the program was told
            // to end: only what completes the cut goes, the rest is given up.
            if (!whole && program_told_to_end()) return leave_known_state(bytes, count, taken);
            // Cut where the terminal is left in a known state, should the
            // rest never go: between sequences and characters, outside a
            // scroll region set for the frame.
            chunk = boundary_cut(bytes, count, taken, taken + ending_chunk) - taken;
        }
        const ssize_t n = write(STDOUT_FILENO, bytes + taken, chunk);
        if (write_failed(n)) return WriteResult::lost;
        if (n > 0) {
            taken += static_cast<size_t>(n);
            if (taken == count) break;
            whole = static_cast<size_t>(n) == chunk;
        }
        // A short or refused write: the output is slow or stuck, or a signal
        // came; wait for room.
        if (!wait_for_output()) return WriteResult::stalled;
    }
    return WriteResult::done;
}

} // namespace

WriteResult term_write(const uint8_t* bytes, size_t count) {
    // The usual frame: nothing ends, and one write takes all of it.
    if (count > 0 && !output_lost && !program_ending()) {
        const ssize_t n = write(STDOUT_FILENO, bytes, count);
        if (n == static_cast<ssize_t>(count)) return WriteResult::done;
        return write_rest(bytes, count, true, n);
    }
    return write_rest(bytes, count, false, 0);
}

int term_lost_errno() {
    return lost_errno;
}
bool term_output_lost() {
    return output_lost;
}

// --- input ------------------------------------------------------------------

void term_discard_typeahead() {
    term_input.head = term_input.tail = 0;
    if (modes.input_terminal) tcflush(STDIN_FILENO, TCIFLUSH);
}

InputWait term_wait_input(int timeout_ms, bool serve_events) {
    if (input_ended) return InputWait::ended;
    switch (read_more(timeout_ms, serve_events)) {
    case More::bytes: return InputWait::bytes;
    case More::timeout: return InputWait::timeout;
    case More::ended: return InputWait::ended;
    case More::event: return InputWait::event;
    }
    return InputWait::ended;
}

void term_remove(size_t offset, size_t count) {
    uint8_t* const at = term_input.bytes + term_input.head + offset;
    std::memmove(at, at + count, term_input.tail - (term_input.head + offset + count));
    term_input.tail -= count;
}

} // namespace numcon::detail
