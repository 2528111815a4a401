// SPDX-License-Identifier: MIT
// The ways out: normal end, run-time error, break key, terminating signal and a
// lost standard output. Each shows the pending console text and gives the
// terminal its settings back before the process ends. The process ends here
// and nowhere else in the console.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <unistd.h>

#include <numcon/console.hpp>

#include "console/statement.hpp"
#include "console/terminal_owner.hpp"

namespace numcon {

int16_t io_result;

namespace detail {

namespace {

[[noreturn]] void end_as_signal(int sig) {
    con_shutdown();
    term_default_action(sig);
}

// Standard output failed (term_write said lost). A reader that went away
// ends the program as SIGPIPE ends one, quietly, as `cat` ends in
// `cat file | head -1`. A terminal that has hung up fails with EIO and brings
// its SIGHUP along, perhaps a moment later: the program ends as that one. Any
// other failure (a full disk, a closed descriptor, an I/O error) is a lost
// result the user must hear of: one line on standard error once the terminal
// has its settings back, and exit status 1. Inside exit() (from_exit) only
// _exit may end the process.
[[noreturn]] void end_output_lost(bool from_exit) {
    const int error = term_lost_errno();
    int sig = 0;
    if (term_ending_signal() != 0) {
        sig = term_ending_signal();
    } else if (error == EPIPE) {
        sig = SIGPIPE;
    } else if (term_modes().output_terminal && error == EIO) {
        sig = SIGHUP;
    }
    if (sig != 0) end_as_signal(sig);
    con_shutdown();
    con.lost_output_told = true;
    std::fprintf(stderr, "%s: standard output: write error: %s\n", program_invocation_short_name,
                 std::strerror(error));
    if (from_exit) _exit(1);
    std::exit(1);
}

// The last text goes out while the program ends; a failure found there must
// not end it as if everything had been shown. Told once: the exit(1) of a
// loss found before exit() comes back here through the exit handler.
void end_if_output_lost(bool from_exit) {
    if (term_output_lost() && !con.lost_output_told) end_output_lost(from_exit);
}

void shutdown_at_exit() {
    con_shutdown();
    end_if_output_lost(true);
}

// A failing operation of the numbers ends the program as a run-time error of
// the console does: the pending text shown and the terminal restored first.
void fault_to_run_error(Fault fault, Where where) {
    run_error(static_cast<uint16_t>(fault), where);
}

} // namespace

void con_register_exit() {
    std::atexit(shutdown_at_exit);
    // Unless the program has put in a handler of its own.
    if (fault_handler() == default_fault_handler) set_fault_handler(fault_to_run_error);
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
    if (con.busy != 0) return;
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
    end_output_lost(false);
}

} // namespace detail

void io_check(Where where) {
    if (io_result != 0) run_error(static_cast<uint16_t>(io_result), where);
}

void run_error(uint16_t number, Where where) {
    detail::con_shutdown();
    // The line ends as every line of the output ends: CR LF on a screen, LF
    // in a transcript.
    ErrorLine line = error_line(number, where);
    if (detail::con.drawing_screen) line.text[line.size++] = '\r';
    line.text[line.size++] = '\n';
    detail::con_emit(line.text, line.size);
    detail::end_if_output_lost(false);
    std::exit(static_cast<int>(number & 0xFFu));
}

void prog_halt(uint16_t code) {
    detail::con_shutdown();
    detail::end_if_output_lost(false);
    std::exit(code & 0xFF);
}

} // namespace numcon
