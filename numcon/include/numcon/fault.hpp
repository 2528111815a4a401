// SPDX-License-Identifier: MIT
// Faults of the arithmetic and what becomes of them.
//
// Every operation that can fail comes in two forms. The fault-returning form
// (f48_try_add and the rest) gives its fault back by value and never ends
// anything. The failing form (f48_add, f80_add, f48_from_double, ...) hands a
// fault to the fault handler, which does not return: by default it writes the
// run-time error line, "Runtime error 205 at 1A2B:0042.", to standard output
// and ends the process with the error number as its exit status. The console
// (<numcon/console.hpp>) puts in its own handler when it starts, which shows
// the pending console text and gives the terminal its settings back first.
//
// A program may set its own handler, for example throw_fault, which throws a
// FaultError that the caller catches instead of ending the program.
#pragma once

#if __cplusplus < 202002L
#error "numcon needs C++20: compile with -std=c++20 or later"
#endif

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace numcon {

// The program statement that an operation was called from, recorded through a
// defaulted trailing parameter (callers never pass it) so that the run-time
// error can name it. The part of std::source_location that the error line
// needs, built on the compiler built-ins that g++ and clang both have.
class Where {
  public:
    static constexpr Where current(const char* file = __builtin_FILE(),
                                   uint_least32_t line = __builtin_LINE()) noexcept {
        return Where(file, line);
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr uint_least32_t line() const noexcept { return line_; }

  private:
    constexpr Where(const char* file, uint_least32_t line) noexcept : file_(file), line_(line) {}
    const char* file_;
    uint_least32_t line_;
};

// The numbers are the run-time error numbers of the same faults.
enum class Fault : uint16_t {
    none = 0,
    division_by_zero = 200,
    overflow = 205,
    invalid = 207,
};

// "Runtime error NNN at FFFF:LLLL.": NNN the low 8 bits of `number` in three
// digits, FFFF a 16-bit name of the source file of `where` (the same file
// name gives the same four digits in every build, whatever its folder), LLLL
// the low 16 bits of its line, both in hexadecimal. Without a line end, with
// room for one after the 31 characters.
struct ErrorLine {
    char text[40];
    std::size_t size;
};
ErrorLine error_line(uint16_t number, Where where) noexcept;

// What a failing operation calls with its fault (never Fault::none) and the
// statement that failed. It must not return: it ends the program or throws.
// (One that returns all the same is followed by the default handler.)
using FaultHandler = void (*)(Fault fault, Where where);

// Puts in `handler` (nullptr: the default one) and returns the one it
// replaces. The handler is the process's, for every thread.
FaultHandler set_fault_handler(FaultHandler handler) noexcept;
// The handler in place now.
FaultHandler fault_handler() noexcept;

// The default: flushes the C streams, writes the error line and a line feed
// to standard output and exits with the error number as the status.
[[noreturn]] void default_fault_handler(Fault fault, Where where);

// A handler that throws FaultError instead of ending the program.
[[noreturn]] void throw_fault(Fault fault, Where where);

class FaultError : public std::runtime_error {
  public:
    FaultError(Fault fault, Where where);
    Fault fault() const noexcept { return fault_; }
    Where where() const noexcept { return where_; }

  private:
    Fault fault_;
    Where where_;
};

} // namespace numcon
