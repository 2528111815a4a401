// SPDX-License-Identifier: MIT
// The terminal owner: standard input and output, the terminal settings, the
// signals, the wait for a key, the write loop and the cursor-position query.
// Nothing else in the library reads or writes descriptors 0 and 1 or changes
// their settings. It never ends the program on its own, except where a signal
// that ends a process arrives while the console is idle (see term_open).
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace numcon::detail {

// How the console meets its two streams, decided once by term_open.
struct TerminalModes {
    bool input_terminal;  // keys come raw from a terminal (else bytes from a stream)
    bool output_terminal; // standard output is a terminal
    bool output_screen;   // ... that understands VT100 cursor control (TERM not dumb)
};
const TerminalModes& term_modes();

// What the signal handlers leave for the statement layer. The owner keeps the
// notes and alone writes them; the statement layer looks at them without a
// call at its fixed points and takes each one it acts on through a function.
struct TerminalNotes {
    volatile std::sig_atomic_t break_key; // SIGINT, or byte 03 from the key read
    volatile std::sig_atomic_t resized;   // SIGWINCH
    volatile std::sig_atomic_t continued; // SIGCONT, or back in the foreground
    volatile std::sig_atomic_t ending;    // a signal that ends the process (its number)
};
extern const TerminalNotes& term_notes;
// Any of the four (the usual answer is no).
inline bool term_event_pending() {
    return (term_notes.break_key | term_notes.resized | term_notes.continued | term_notes.ending) !=
           0;
}
// The break key: SIGINT, or byte 03 from the key read (term_note_break).
void term_note_break();
bool term_take_break();
// SIGWINCH.
bool term_take_resize();
// SIGCONT, or back in the foreground: the terminal may have changed meanwhile.
inline bool term_continue_pending() {
    return term_notes.continued != 0;
}
bool term_take_continue();
// A signal that ends the process (its number), or 0; taken by the way out.
int term_ending_signal();
void term_take_ending();

// The one routine a signal handler may run beyond noting the signal, when a
// signal that ends the process by default arrives. While the console is idle
// (no console operation running) it shows what is pending, gives the terminal
// back and ends the process as that signal; otherwise it returns at once and
// the signal is noted (`ending`) for the console's next fixed point.
// Async-signal-safe code only.
using EndingRoutine = void (*)(int sig);

// Decides the modes, keeps the settings to restore, arms the signals. Every
// signal whose default action ends the process, whatever its number, gives
// the terminal back first, unless the program's starter ignores it: a fault
// at once, any other through the ending routine or at the next fixed point.
void term_open(EndingRoutine ending);
// Raw mode on the input terminal (and no output processing on a screen).
void term_raw_on();
// The settings as found; async-signal-safe, done at most once per raw_on, and
// never stopped by SIGTTOU when the program is in the background.
void term_restore();
bool term_in_foreground();
// While on, a wait for a key looks now and then whether the job has come back
// to the foreground without a signal (a shell's `fg` of a job it believes is
// running sends none) and then notes `continued`.
void term_watch_foreground(bool on);
// The window size of the output terminal; false when it has none.
bool term_size(unsigned& columns, unsigned& rows);

// The program is ending: stuck output is given up after a while.
void term_mark_ending();

// The owner's waits in milliseconds: how long an ending program's output may
// take no byte before it is given up (1000), and how long the answer to the
// cursor query may take (1000). Tests set their own, directly or through the
// environment (see con_init_once).
struct TerminalWaits {
    int give_up_ms;
    int cursor_answer_ms;
};
void term_set_waits(const TerminalWaits& w);
TerminalWaits term_waits();

enum class WriteResult { done, lost, stalled };
// Writes a frame, all its bytes (write first; a wait only after a short or
// refused write). A frame starts and ends between escape sequences and UTF-8
// characters and outside a scroll region. lost: standard output failed
// (term_lost_errno says why); stalled: the program is ending and the output
// has not moved for the give-up wait, or the program was told to end while
// the kernel had taken only part of the frame, and what completes that part
// (the rest of a sequence or character, the reset of a scroll region) went
// out instead of the rest.
WriteResult term_write(const uint8_t* bytes, size_t count);
int term_lost_errno();
// The length of the first piece of `bytes` to write while the program ends:
// the longest, at most `limit`, that ends between escape sequences and UTF-8
// characters and outside a scroll region (ESC [ top ; bottom r up to ESC [ r);
// longer than `limit` only where no such end comes sooner.
size_t term_boundary_cut(const uint8_t* bytes, size_t count, size_t limit);
bool term_output_lost();

// The bytes read from standard input and not yet taken: filled and changed
// only here; the statement layer looks at them in place through term_queued
// and takes the first n with term_take(n).
size_t term_queued(const uint8_t*& bytes);
void term_take(size_t count);
void term_discard_typeahead();
// Waits at most timeout_ms (< 0: no limit) for bytes beyond those queued and
// reads them into the queue. With serve_events a signal that arrives
// meanwhile ends the wait (event), for the statement layer to act on.
enum class InputWait { bytes, timeout, ended, event };
InputWait term_wait_input(int timeout_ms, bool serve_events);
// Removes `count` queued bytes from `offset` (from the first byte not taken):
// an answer of the terminal found among keys typed before it.
void term_remove(size_t offset, size_t count);

// Blocks the console's signals for the way out.
void term_block_signals();
// Ends the process as `sig` ends one by default (status and core dump as the
// shell expects).
[[noreturn]] void term_default_action(int sig);

} // namespace numcon::detail
