// SPDX-License-Identifier: MIT
// The console: one text window with a cursor, a buffered output channel that
// write statements fill, the I/O check and the two ways a program ends.
//
// A write statement is one or more con_write_* calls followed by
// con_write_end or con_writeln (which show the buffer), then io_check.
//
// Console text is code page 866, one byte per character cell: con_write_str
// and con_write_char take its bytes as they are (the Russian letters are
// 80..AF and E0..F1, the box drawing B0..DF) and the console shows them as
// their characters on a UTF-8 terminal. Source text in UTF-8 goes through
// con_write_utf8, which turns it into those bytes.
//
// The console owns standard output while it runs: on a terminal it draws the
// screen itself and keeps its own idea of where the cursor is. Text that a
// program writes past it with printf or std::cout is not in that picture: it
// lands where the terminal's cursor happens to be, may be overwritten, and
// stdio buffers it, so it can also come out after later console text. Such a
// program should call fflush(stdout) before the next console statement and
// expect the console to draw over it; into a pipe or file the bytes simply
// interleave in the order in which they were flushed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <numcon/where.hpp>

namespace numcon {

// Pending I/O error of the console channels, 0 = none. While it is not 0,
// every write and read operation does nothing; io_check then ends the program.
extern int16_t io_result;

// Binds the console to the standard streams, each in its own mode: output to a
// terminal is drawn as a screen (a plain transcript when TERM is dumb or unset,
// or into a pipe or file), input from a terminal is read as raw keys through
// the line editor (bytes as they come from a pipe or file). Reads the window
// size and arms the break key (Ctrl-C). Called once by the program; the first
// console statement calls it if the program did not.
void con_init();
void con_clear_screen();
// 1-based column and row within the window; a position outside it is ignored.
void con_goto(uint8_t column, uint8_t row);

// Each appends its text right-aligned in `width` (no blanks when width <= length).
void con_write_str(std::string_view text, int16_t width);
// The same for UTF-8 text: each character becomes its code page 866 byte
// (ASCII as it is); a character that code page 866 lacks, and each byte of a
// malformed sequence, becomes '?'. The width counts characters.
void con_write_utf8(std::string_view text, int16_t width);
void con_write_char(uint8_t c, int16_t width);
void con_write_int(int32_t value, int16_t width);
void con_write_end();
void con_writeln();

// Puts one byte on the screen at once: 07 beep, 08 back one column, 0D to the
// window's left column, 0A down one row (scrolling at the bottom), anything
// else is stored at the cursor and the cursor advances, wrapping at once.
void con_put_char(uint8_t c);

std::string int_to_text(int32_t value);

void io_check(Where where = Where::current());

// Shows the pending console text, writes "Runtime error NNN at XXXX:XXXX." to
// standard output and ends the process with `number` as its exit status.
[[noreturn]] void run_error(uint16_t number, Where where = Where::current());
// Normal end: shows the pending console text, exit status = low 8 bits of code.
[[noreturn]] void prog_halt(uint16_t code);

} // namespace numcon
