#include "support/child.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return out;
}

ChildResult wait_child(pid_t pid, int out_fd) {
    ChildResult r;
    r.out = read_all(out_fd);
    close(out_fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        r.exited = true;
        r.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.term_signal = WTERMSIG(status);
    }
    return r;
}

// The child may end before it has read everything (a run-time error): a write
// to the closed pipe must not kill the test. The input is fed from a thread of
// its own so that a child that writes much before it reads cannot block
// against us.
ChildResult feed_and_wait(pid_t pid, int in_fd, int out_fd, const std::string& input) {
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    std::thread feeder([fd = in_fd, &input] {
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(fd, input.data() + done, input.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    });
    ChildResult r = wait_child(pid, out_fd);
    feeder.join();
    sigaction(SIGPIPE, &old, nullptr);
    return r;
}

} // namespace

ChildResult run_in_child(const std::function<void()>& body) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        body();
        fflush(nullptr);
        _exit(0);
    }
    close(out[1]);
    return wait_child(pid, out[0]);
}

ChildResult run_in_child(const std::function<void()>& body, const std::string& input) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        body();
        fflush(nullptr);
        _exit(0);
    }
    close(in[0]);
    close(out[1]);
    return feed_and_wait(pid, in[1], out[0], input);
}

ChildResult run_program(const std::string& path, const std::string& input) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    return feed_and_wait(pid, in[1], out[0], input);
}

} // namespace testing_support
