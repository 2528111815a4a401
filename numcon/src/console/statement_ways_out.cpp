// SPDX-License-Identifier: MIT
// The ways out: normal end, run-time error, break key, terminating signal and a
// lost standard output. Each shows the pending console text and gives the
// terminal its settings back before the process ends. The process ends here
// and nowhere else in the console.
#include <cerrno>
#include <cstdlib>
#include <signal.h>
#include <unistd.h>

#include <numcon/console.hpp>

#include "console/statement.hpp"
#include "console/terminal_owner.hpp"

namespace numcon {

int16_t io_result;

namespace detail {

namespace {

// A stable 16-bit name of the source file: the same source gives the same
// location in every build, wherever it is compiled.
uint16_t file_tag(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    uint32_t hash = 2166136261u; // FNV-1a
    for (const char* p = base; *p != '\0'; ++p) {
        hash ^= static_cast<uint8_t>(*p);
        hash *= 16777619u;
    }
    return static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
}

void put_hex4(char* out, uint16_t value) {
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 3; i >= 0; --i) {
        out[i] = digits[value & 0xF];
        value = static_cast<uint16_t>(value >> 4);
    }
}

[[noreturn]] void end_as_signal(int sig) {
    con_shutdown();
    term_default_action(sig);
}

void shutdown_at_exit() {
    con_shutdown();
}

} // namespace

void con_register_exit() {
    std::atexit(shutdown_at_exit);
}

void con_shutdown() {
    if (con.terminating) return;
    con.terminating = true;
    term_mark_ending();
    term_block_signals();
    // Closing the output channel shows what is still buffered, whatever
    // io_result says.
    if (con.output.fill > 0) con_ensure_init();
    if (con.state.initialized) {
        con_show(con.output.out_buffer, con.output.fill);
        con.output.fill = 0;
        con_show_release_held();
        con_commit();
    }
    term_restore();
}

void con_last_words(int sig) {
    end_as_signal(sig);
}

void con_end_by_break() {
    term_take_break();
    keys_discard_typeahead();
    static const uint8_t shown[4] = {'^', 'C', 0x0D, 0x0A};
    con_show(shown, sizeof shown);
    con_commit();
    prog_halt(255);
}

void con_end_by_signal(int sig) {
    term_take_ending();
    end_as_signal(sig);
}

void con_end_output_lost() {
    // A terminal that has hung up fails with EIO and brings its SIGHUP along,
    // perhaps a moment later: end as that one. Anything else ends the program
    // as a write into a closed pipe ends any program.
    int sig = SIGPIPE;
    if (term_ending_signal() != 0) {
        sig = term_ending_signal();
    } else if (term_modes().output_terminal && term_lost_errno() == EIO) {
        sig = SIGHUP;
    }
    end_as_signal(sig);
}

} // namespace detail

void io_check(Where where) {
    if (io_result != 0) run_error(static_cast<uint16_t>(io_result), where);
}

void run_error(uint16_t number, Where where) {
    detail::con_shutdown();
    // The line ends as every line of the output ends: CR LF on a screen, LF
    // in a transcript.
    char message[] = "Runtime error 000 at 0000:0000.\r\n";
    const unsigned code = number & 0xFFu;
    message[14] = static_cast<char>('0' + code / 100);
    message[15] = static_cast<char>('0' + code / 10 % 10);
    message[16] = static_cast<char>('0' + code % 10);
    detail::put_hex4(message + 21, detail::file_tag(where.file_name()));
    detail::put_hex4(message + 26, static_cast<uint16_t>(where.line() & 0xFFFFu));
    size_t length = sizeof message - 1;
    if (!detail::con.drawing_screen) {
        message[length - 2] = '\n';
        --length;
    }
    detail::con_emit(message, length);
    std::exit(static_cast<int>(code));
}

void prog_halt(uint16_t code) {
    detail::con_shutdown();
    std::exit(code & 0xFF);
}

} // namespace numcon
