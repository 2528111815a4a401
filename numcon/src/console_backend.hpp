// Internal joints of the console: the screen back end (terminal or transcript),
// the terminal settings and signals, the key read and the ways out.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace numcon::detail {

// --- console_terminal.cpp ---------------------------------------------------

extern bool con_initialized;
// Set by signal handlers; acted on by the main flow.
extern volatile std::sig_atomic_t winch_pending;  // the window size changed
extern volatile std::sig_atomic_t resync_pending; // the terminal's cursor may differ from ours
extern volatile std::sig_atomic_t fatal_signal;   // SIGTERM, SIGHUP or SIGQUIT arrived
// Read end of the self-pipe that every handler writes to, so that a wait for a
// key wakes up; -1 before con_init.
extern int con_wake_fd;

// Takes the window from the terminal's current size (80 x 25 when unknown).
void window_from_terminal();
// Leaves raw mode if it is on. Safe in a signal handler and when called twice.
void term_restore();
// Acts on a pending terminating signal or break; may not return.
void con_service_events();
// The console's signals: the break key, stop, resize and the terminating ones.
void con_signal_set(sigset_t& set);
// Blocks the console's signals for the way out.
void con_block_signals();

// --- console_screen.cpp -----------------------------------------------------

// Puts one byte through the screen rules into the pending terminal output.
void screen_put(uint8_t b);
// Writes the pending terminal output with one write(2).
void screen_commit();
// Acts on a resize or a return from a stop now and writes the result.
void screen_refresh();
void screen_clear();
void screen_goto(uint8_t column, uint8_t row);
// Stream mode holds a carriage return back until it knows whether a line feed
// follows; at the end it goes out as it is.
void screen_release_held();
// Writes bytes that are not screen text (the run-time error line) after the
// pending terminal output.
void screen_emit(const char* bytes, size_t count);
// true once standard output has failed: nothing more is written.
extern bool screen_output_lost;
extern int screen_output_errno; // why it failed
// true once stuck output was given up on the way out: nothing more is written.
extern bool screen_output_stalled;

// --- console_keys.cpp -------------------------------------------------------

// Next key: a byte (00 for a key without a character, its code left pending) or
// -1 at end of input. Acts on a pending break after the key.
int con_next_key();
extern uint8_t key_pending_code;
void keys_discard_typeahead();
// Asks the terminal where its cursor is; keys typed meanwhile are kept.
bool keys_query_cursor(uint8_t& column, uint8_t& row);

// --- termination.cpp --------------------------------------------------------

// Shows what is pending and gives the terminal back; done once.
void con_shutdown();
[[noreturn]] void con_end_by_break();
[[noreturn]] void con_end_by_signal(int sig);
// Standard output is gone (closed pipe, hung-up terminal).
[[noreturn]] void con_end_output_lost();
extern bool con_terminating;

} // namespace numcon::detail
