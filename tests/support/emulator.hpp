// SPDX-License-Identifier: MIT
// A cross build runs its tests under qemu-user (NUMCON_TEST_EMULATED is then
// defined). When a process there ends by a signal whose default action dumps
// core (SIGQUIT, SIGABRT, SIGSEGV), qemu writes a notice of its own to the
// process's standard error, whatever the core size limit; on a pseudo-terminal
// it lands on the screen right after the program's text. The programs never
// write to standard error, so the notice is the emulator's alone and the
// tests look past it.
#pragma once

#include <string>

namespace testing_support {

inline std::string without_emulator_notice(std::string row) {
#ifdef NUMCON_TEST_EMULATED
    const std::string::size_type at = row.find("qemu: uncaught target signal ");
    if (at != std::string::npos) row.erase(at);
#endif
    return row;
}

} // namespace testing_support
