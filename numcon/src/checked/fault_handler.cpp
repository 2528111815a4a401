// SPDX-License-Identifier: MIT
// Where a fault of a failing operation goes: the fault handler, the error
// line it writes, and the two handlers the library has.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <numcon/fault.hpp>

#include "checked/checked.hpp"
#include "text/digits.hpp"

namespace numcon {

namespace {

std::atomic<FaultHandler> current_handler{nullptr}; // nullptr: the default

// A stable 16-bit name of the source file: the same file name gives the same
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

} // namespace

ErrorLine error_line(uint16_t number, Where where) noexcept {
    static constexpr char pattern[] = "Runtime error 000 at 0000:0000.";
    ErrorLine line{};
    for (std::size_t i = 0; i < sizeof pattern - 1; ++i)
        line.text[i] = pattern[i];
    line.size = sizeof pattern - 1;
    const unsigned code = number & 0xFFu;
    detail::put_digits_fixed(line.text + 14, code, 3);
    put_hex4(line.text + 21, file_tag(where.file_name()));
    put_hex4(line.text + 26, static_cast<uint16_t>(where.line() & 0xFFFFu));
    return line;
}

FaultHandler set_fault_handler(FaultHandler handler) noexcept {
    return current_handler.exchange(handler);
}

FaultHandler fault_handler() noexcept {
    const FaultHandler handler = current_handler.load();
    return handler != nullptr ? handler : default_fault_handler;
}

void default_fault_handler(Fault fault, Where where) {
    const ErrorLine line = error_line(static_cast<uint16_t>(fault), where);
    std::fflush(stdout);
    std::fwrite(line.text, 1, line.size, stdout);
    std::fputc('\n', stdout);
    std::exit(static_cast<int>(static_cast<uint16_t>(fault) & 0xFFu));
}

namespace {

std::string fault_what(Fault fault, Where where) {
    const ErrorLine line = error_line(static_cast<uint16_t>(fault), where);
    return std::string(line.text, line.size);
}

} // namespace

FaultError::FaultError(Fault fault, Where where)
    : std::runtime_error(fault_what(fault, where)), fault_(fault), where_(where) {}

void throw_fault(Fault fault, Where where) {
    throw FaultError(fault, where);
}

void detail::fault_raise(Fault fault, Where where) {
    fault_handler()(fault, where);
    // A handler that returned: the failing operation still must not.
    default_fault_handler(fault, where);
}

} // namespace numcon
