// SPDX-License-Identifier: MIT
#include "support/pty_screen.hpp"

#include "support/default_signals.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <vterm.h>

namespace testing_support {

using Clock = std::chrono::steady_clock;

// Connects a child on a pseudo-terminal to a libvterm screen that the test can question. The child
// writes to the slave side; the pump thread reads the master and feeds the bytes to libvterm under
// `lock`, and the query methods of PtyScreen take the same lock to read the result. libvterm calls
// back into this struct while it is being fed, so answers to terminal queries go out from there.
// The constructor opens the terminal, a start method forks the child and then launches the pump,
// and the waits poll the screen or the process until a deadline.
struct PtyScreen::Impl {
    int master = -1;
    int slave = -1; // kept open: settings stay readable after the child ends
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    // Guards vt, screen, raw, changes, cut_character and scrollback once the pump runs. It is not
    // recursive, so code that holds it must not call the public query methods.
    mutable std::mutex lock;
    std::string raw;
    uint64_t changes = 0; // bytes fed so far; tells settle() that something came
    std::atomic<bool> stop{false};
    std::atomic<bool> held{false}; // nothing reads the terminal (hold_output)
    std::string cut_character; // the start of a UTF-8 character the last read cut
    std::thread pump;
    // Points at the owner's silent_, so stay_silent() also works after construction.
    const bool* silent = nullptr;
    // Scrolled-off rows, newest last.
    std::vector<std::vector<VTermScreenCell>> scrollback;

    // libvterm calls this from inside vterm_input_write or vterm_set_size, where the caller
    // already holds the lock, so it must not lock again. The cells are copied because the array
    // belongs to libvterm.
    static int push_line(int cols, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Impl*>(user);
        self->scrollback.emplace_back(cells, cells + cols);
        return 1;
    }
    // Hands back the newest saved row, or 0 when none is left. The terminal may have changed width
    // since the row was saved: an 80-column row restored at 100 columns gets blanks in cells 80 to
    // 99, and a longer row is cut at cols.
    static int pop_line(int cols, VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->scrollback.empty()) return 0;
        const auto& line = self->scrollback.back();
        for (int c = 0; c < cols; ++c) {
            if (c < static_cast<int>(line.size())) {
                cells[c] = line[static_cast<size_t>(c)];
            } else {
                cells[c] = VTermScreenCell{};
                // A value-initialised cell has width 0, while a blank takes up one column.
                cells[c].width = 1;
            }
        }
        self->scrollback.pop_back();
        return 1;
    }

    // One read of the master into the screen; lock held. libvterm (0.1) takes
    // a UTF-8 character cut between two of its inputs for something else, and
    // may count a cell too many: the screen gets whole characters only, the
    // start of a cut one waiting for the next read.
    bool read_once_locked() {
        // Room for a full read behind the at most 3 bytes held over from a cut character.
        char buf[4096 + 3];
        const size_t held_over = cut_character.size();
        cut_character.copy(buf, held_over);
        const ssize_t n = read(master, buf + held_over, 4096);
        // cut_character was copied, not cleared, so a read that brings nothing loses none of it.
        if (n <= 0) return false;
        // Only the new bytes: the held-over ones were added to raw by the read that brought them.
        raw.append(buf + held_over, static_cast<size_t>(n));
        const size_t count = held_over + static_cast<size_t>(n);
        size_t whole = count;
        // Looks back for the last byte that is not a continuation byte. With E2 82 at the end, 82
        // is skipped and E2 is found at back = 2; it announces 3 bytes, more than 2, so both are
        // held back. With E2 82 AC the length equals back and everything goes through. A lead byte
        // of a 4-byte character can be at most 3 bytes back if the character is cut, so the search
        // stops there.
        for (size_t back = 1; back <= 3 && back <= count; ++back) {
            const auto b = static_cast<unsigned char>(buf[count - back]);
            if ((b & 0xC0) == 0x80) continue;
            const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (length > back) whole = count - back;
            break;
        }
        cut_character.assign(buf + whole, count - whole);
        // May call on_output, push_line or pop_line before it returns.
        vterm_input_write(vt, buf, whole);
        changes += static_cast<uint64_t>(n);
        return true;
    }

    // Feeds whatever the master has into the screen; lock held.
    bool drain_locked() {
        // Ends when a read brings nothing, which relies on the master being non-blocking.
        bool any = false;
        while (read_once_locked())
            any = true;
        return any;
    }

    // One read at a time, the lock let go between: a child that writes
    // faster than the screen takes it (under an emulator) must not keep the
    // test from the screen.
    void run_pump() {
        while (!stop.load()) {
            // The master stays readable while held: look again a while later.
            if (held.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // Waits without the lock, so that the test can query an idle screen; the 20 ms limit
            // bounds how long a stop goes unnoticed.
            pollfd fd = {master, POLLIN, 0};
            if (poll(&fd, 1, 20) > 0) {
                std::lock_guard<std::mutex> guard(lock);
                // Asked again under the lock: hold_output may have set the flag after the check at
                // the top of the loop.
                if (!held.load()) read_once_locked();
            }
        }
    }

    // The terminal's answers (cursor position reports) go back as input.
    static void on_output(const char* bytes, size_t len, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->silent != nullptr && *self->silent) return;
        while (len > 0) {
            const ssize_t n = write(self->master, bytes, len);
            if (n <= 0) {
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                return;
            }
            bytes += n;
            len -= static_cast<size_t>(n);
        }
    }
};

namespace {

// Encodes one code point in 1 to 4 bytes. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2,
// 0x80 | 0x2C, which gives E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

PtyScreen::PtyScreen(int columns, int rows) : impl_(std::make_unique<Impl>()) {
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&impl_->master, &impl_->slave, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error("openpty");
    }
    // drain_locked must come to an end, and the pump must not block in read while it holds the
    // lock.
    fcntl(impl_->master, F_SETFL, fcntl(impl_->master, F_GETFL) | O_NONBLOCK);
    fcntl(impl_->master, F_SETFD, FD_CLOEXEC);
    // Taken before any child exists, so that a test can check whether the child restored the
    // settings.
    tcgetattr(impl_->slave, &before_);
    impl_->vt = vterm_new(rows, columns);
    vterm_set_utf8(impl_->vt, 1);
    vterm_output_set_callback(impl_->vt, &Impl::on_output, impl_.get());
    impl_->screen = vterm_obtain_screen(impl_->vt);
    vterm_screen_reset(impl_->screen, 1);
    impl_->silent = &silent_;
}

void PtyScreen::keep_scrollback() {
    // Static because libvterm keeps the pointer instead of copying the table; the instance is told
    // apart by the user pointer.
    static VTermScreenCallbacks callbacks = {};
    callbacks.sb_pushline = &Impl::push_line;
    callbacks.sb_popline = &Impl::pop_line;
    vterm_screen_set_callbacks(impl_->screen, &callbacks, impl_.get());
}

// The pump uses both vt and master, so it is joined before either is released. The child is killed
// only while unreaped, since a reaped pid may already belong to another process.
PtyScreen::~PtyScreen() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    impl_->stop = true;
    if (impl_->pump.joinable()) impl_->pump.join();
    vterm_free(impl_->vt);
    close(impl_->master);
    close(impl_->slave);
}

// The fork comes before the pump thread is created, so the child never inherits this object's lock
// in a locked state.
void PtyScreen::start(const std::function<void()>& in_child) {
    // Otherwise text still buffered in the parent would be copied by the fork and flushed a second
    // time, into the terminal.
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        // Only a session leader without a controlling terminal can acquire one, so this precedes
        // TIOCSCTTY.
        setsid();
        ioctl(impl_->slave, TIOCSCTTY, 0);
        dup2(impl_->slave, 0);
        dup2(impl_->slave, 1);
        dup2(impl_->slave, 2);
        close(impl_->master);
        // If the slave itself landed on 0, 1 or 2, closing it would take away a standard stream.
        if (impl_->slave > 2) close(impl_->slave);
        default_signals();
        // The screen is a VT100-class terminal whatever the test runs under.
        setenv("TERM", "xterm-256color", 1);
        in_child();
        std::fflush(nullptr);
        // Skips the exit handlers and static destructors inherited from the test process, hence
        // the explicit flush before it.
        _exit(0);
    }
    impl_->pump = std::thread([this] { impl_->run_pump(); });
}

void PtyScreen::start_program(const std::string& path) {
    start([&path] {
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; 127 is the status shells use for a command not found.
        _exit(127);
    });
}

void PtyScreen::start_function(const std::function<void()>& body) {
    start(body);
}

// Returns once every byte is written. When the terminal's input is full it waits for room in steps
// of 100 ms, with no overall limit.
void PtyScreen::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(impl_->master, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd fd = {impl_->master, POLLOUT, 0};
                poll(&fd, 1, 100);
                continue;
            }
            throw std::runtime_error("write to the terminal");
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void PtyScreen::send_slowly(std::string_view bytes, std::chrono::milliseconds gap) {
    for (char c : bytes) {
        send(std::string_view(&c, 1));
        std::this_thread::sleep_for(gap);
    }
}

namespace {

// Each getter takes the lock by itself, so the caller must not hold it.
testing::AssertionResult failed_with_screen(const PtyScreen& screen, std::string_view what) {
    return testing::AssertionFailure()
           << what << "; the screen (cursor at row " << screen.cursor_row() << ", column "
           << screen.cursor_column() << "):\n"
           << screen.text();
}

} // namespace

// The condition is checked before the deadline, so it runs at least once even with a zero timeout.
// It runs without the lock and may call row() or text().
testing::AssertionResult PtyScreen::wait_until(const std::function<bool()>& done,
                                               std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done()) return testing::AssertionSuccess();
        if (Clock::now() > deadline) return failed_with_screen(*this, "the state never came");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

testing::AssertionResult PtyScreen::wait_for_text(std::string_view text,
                                                  std::chrono::milliseconds timeout) const {
    // Rows are joined by '\n' and trimmed, so text that wraps onto the next row is not found.
    const auto found =
        wait_until([&] { return this->text().find(text) != std::string::npos; }, timeout);
    if (found) return found;
    return failed_with_screen(*this, "no \"" + std::string(text) + "\" on the screen");
}

void PtyScreen::settle(std::chrono::milliseconds quiet) const {
    // A value the byte count does not reach, so the first pass always starts a fresh quiet period.
    uint64_t seen = ~uint64_t{0};
    auto since = Clock::now();
    // Output that never pauses ends the wait here, without an error.
    const auto deadline = since + default_timeout;
    while (Clock::now() < deadline) {
        uint64_t now_changes;
        {
            std::lock_guard<std::mutex> guard(impl_->lock);
            now_changes = impl_->changes;
        }
        if (now_changes != seen) {
            seen = now_changes;
            since = Clock::now();
        } else if (Clock::now() - since >= quiet) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string PtyScreen::row(int r) const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    int rows = 0, cols = 0;
    vterm_get_size(impl_->vt, &rows, &cols);
    std::string out;
    for (int c = 0; c < cols; ++c) {
        VTermScreenCell cell = {};
        vterm_screen_get_cell(impl_->screen, VTermPos{r, c}, &cell);
        if (cell.chars[0] == 0) {
            out += ' ';
        } else {
            // A cell can hold a base character followed by combining ones.
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
                append_utf8(out, cell.chars[i]);
            }
        }
        // Steps over the columns a wide character covers: width 2 at column 10 moves c to 11, and
        // the loop goes on at 12.
        if (cell.width > 1) c += cell.width - 1;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string PtyScreen::text() const {
    std::string out;
    // The lock is released between rows, so output arriving meanwhile can show in the later rows
    // only.
    for (int r = 0, n = rows(); r < n; ++r)
        out += row(r) + '\n';
    return out;
}

int PtyScreen::columns() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    int rows = 0, cols = 0;
    vterm_get_size(impl_->vt, &rows, &cols);
    return cols;
}

int PtyScreen::rows() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    int rows = 0, cols = 0;
    vterm_get_size(impl_->vt, &rows, &cols);
    return rows;
}

int PtyScreen::cursor_row() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    VTermPos pos = {};
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    return pos.row;
}

int PtyScreen::cursor_column() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    VTermPos pos = {};
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    return pos.col;
}

std::string PtyScreen::raw_output() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->raw;
}

// Without a running child, on timeout or when waitpid fails, the result keeps its defaults: exited
// false, status -1, signal 0. A timeout leaves the child running, and a later call can wait again.
PtyExit PtyScreen::wait_exit(std::chrono::milliseconds timeout) {
    PtyExit result;
    if (pid_ <= 0 || reaped_) return result;
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (done < 0 && errno != EINTR) return result;
        if (Clock::now() > deadline) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reaped_ = true;
    {
        // Everything the child wrote is in the terminal by now.
        std::lock_guard<std::mutex> guard(impl_->lock);
        // Reads directly, whether or not the output is held.
        impl_->drain_locked();
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.term_signal = WTERMSIG(status);
    }
    return result;
}

testing::AssertionResult PtyScreen::wait_stopped(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WUNTRACED makes waitpid report a stopped child as well as an ended one.
        const pid_t done = waitpid(pid_, &status, WNOHANG | WUNTRACED);
        if (done == pid_ && WIFSTOPPED(status)) return testing::AssertionSuccess();
        if (done == pid_) {
            // This waitpid consumed the exit status, so a later wait_exit returns its defaults and
            // the destructor leaves the pid alone.
            reaped_ = true;
            return failed_with_screen(*this, "ended instead of stopping");
        }
        if (Clock::now() > deadline) return failed_with_screen(*this, "never stopped");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void PtyScreen::send_signal(int sig) const {
    kill(pid_, sig);
}

void PtyScreen::resize(int columns, int rows) {
    {
        // The screen changes size before the kernel signals the child, so that what the child
        // redraws meets the new size. The lock also covers the scrollback callbacks that resizing
        // can trigger.
        std::lock_guard<std::mutex> guard(impl_->lock);
        vterm_set_size(impl_->vt, rows, columns);
    }
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(impl_->master, TIOCSWINSZ, &size);
}

// The flag is set before the lock is taken: once this returns, the pump has either finished its
// read or will see the flag.
void PtyScreen::hold_output() {
    impl_->held = true;
    // A read under way ends before the hold counts.
    std::lock_guard<std::mutex> guard(impl_->lock);
}

void PtyScreen::read_output_again() {
    impl_->held = false;
}

bool PtyScreen::output_has_room() const {
    // Asks on the slave, the side the child writes to, and returns at once.
    pollfd fd = {impl_->slave, POLLOUT, 0};
    return poll(&fd, 1, 0) > 0;
}

termios PtyScreen::settings_now() const {
    termios now = {};
    tcgetattr(impl_->slave, &now);
    return now;
}

bool PtyScreen::same_settings(const termios& a, const termios& b) {
    // Member by member, because padding bytes in a termios carry no meaning; c_line is not
    // compared.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

} // namespace testing_support
