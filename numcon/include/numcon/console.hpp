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

#if __cplusplus < 202002L
#error "numcon needs C++20: compile with -std=c++20 or later"
#endif

#include <cstdint>
#include <string>
#include <string_view>

#include <numcon/fault.hpp>
#include <numcon/float48.hpp>
#include <numcon/float80.hpp>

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

// decimals >= 0: fixed form; decimals < 0: exponent form with as many digits
// as fill the width (the text forms of <numcon/text.hpp>). Appended
// right-aligned in the width like any write.
void con_write_f48(Float48 v, int16_t width, int16_t decimals);
void con_write_f80(Float80 v, int16_t width, int16_t decimals);

// The decimal text of an integer, as con_write_int shows it.
std::string int_to_text(int32_t value);

// Input: the keyboard line editor and the number readers (the syntax of the
// numbers is text_to_f48 and text_to_int of <numcon/text.hpp>).
//
// A read statement is one or more reads, usually followed by con_readln, then
// io_check. A malformed number sets io_result to 106; the rest of the statement
// then does nothing, and io_check ends the program with run-time error 106.
// A program that would rather ask again skips io_check, clears the code and
// the rest of the bad line, and reads anew:
//
//     int32_t n = con_read_int();
//     while (io_result != 0) {
//         io_result = 0;
//         con_readln();            // drops what is left of the bad line
//         con_write_str("again: ", 0);
//         con_write_end();
//         n = con_read_int();
//     }
//     con_readln();

// Fills the input line from the keyboard through the line editor.
void con_read_line();
Float48 con_read_f48();
int32_t con_read_int();
// Skips to the start of the next line; waits for a whole line when the current
// one is used up.
void con_readln();

void io_check(Where where = Where::current());

// Shows the pending console text, writes "Runtime error NNN at XXXX:XXXX." to
// standard output and ends the process with `number` as its exit status.
// The line is error_line() of <numcon/fault.hpp>. From con_init on, this is
// also what a failing operation of the numbers does (the console's fault
// handler), unless the program had put in a handler of its own.
[[noreturn]] void run_error(uint16_t number, Where where = Where::current());
// Normal end: shows the pending console text, exit status = low 8 bits of code.
[[noreturn]] void prog_halt(uint16_t code);

} // namespace numcon
