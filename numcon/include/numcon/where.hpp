// SPDX-License-Identifier: MIT
// The program statement that an operation was called from, recorded through a
// defaulted trailing parameter so that a run-time error can name it.
//
// It mirrors the part of std::source_location that the run-time error needs;
// clang 14 with libstdc++ 12 has no std::source_location, and this builds on
// the compiler built-ins both compilers have.
#pragma once

#include <cstdint>

namespace numcon {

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

} // namespace numcon
