// SPDX-License-Identifier: MIT
// The ways out: normal end, run-time error, break key, terminating signal and a
// lost standard output. Each shows the pending console text and gives the
// terminal its settings back before the process ends. The process ends here
// and nowhere else in the console.
#include <cerrno>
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

bool con_terminating;

namespace {

[[noreturn]] void end_as_signal(int sig) {
    con_shutdown();
    term_default_action(sig);
}

void shutdown_at_exit() {
    con_shutdown();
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
    if (con_terminating) return;
    con_terminating = true;
    term_ending = 1;
    term_block_signals();
    // Closing the output channel shows what is still buffered, whatever
    // io_result says.
    if (con_output.fill > 0) con_ensure_init();
    if (con_state.initialized) {
        con_show(con_output.out_buffer, con_output.fill);
        con_output.fill = 0;
        con_show_release_held();
        con_commit();
    }
    term_restore();
}

void con_last_words(int sig) {
    end_as_signal(sig);
}

void con_end_by_break() {
    term_events.break_key = 0;
    keys_discard_typeahead();
    static const uint8_t shown[4] = {'^', 'C', 0x0D, 0x0A};
    con_show(shown, sizeof shown);
    con_commit();
    prog_halt(255);
}

void con_end_by_signal(int sig) {
    term_events.ending = 0;
    end_as_signal(sig);
}

void con_end_output_lost() {
    // A terminal that has hung up fails with EIO and brings its SIGHUP along,
    // perhaps a moment later: end as that one. Anything else ends the program
    // as a write into a closed pipe ends any program.
    int sig = SIGPIPE;
    if (term_events.ending != 0) {
        sig = term_events.ending;
    } else if (term_modes.output_terminal && term_lost_errno() == EIO) {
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
    const ErrorLine line = error_line(number, where);
    // The line fills its text (31 of 32 bytes): the line end goes on in a
    // copy with room for it.
    char text[sizeof line.text + 2];
    std::memcpy(text, line.text, line.size);
    text[line.size] = '\r';
    text[line.size + 1] = '\n';
    detail::con_emit(text, line.size + 2);
    std::exit(static_cast<int>(number & 0xFFu));
}

void prog_halt(uint16_t code) {
    detail::con_shutdown();
    std::exit(code & 0xFF);
}

} // namespace numcon
