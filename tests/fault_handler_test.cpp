// SPDX-License-Identifier: MIT
// Where a fault of a failing operation goes: the default handler's line and
// status without the console, a handler that throws, a handler that returns,
// and the console's handler, which it puts in at its start unless the program
// has one of its own.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <numcon/console.hpp>
#include <numcon/fault.hpp>
#include <numcon/float48.hpp>
#include <numcon/float80.hpp>

#include "support/child.hpp"

using namespace numcon;
using testing_support::run_in_child;

namespace {

const Float48 one{{0x81, 0, 0, 0, 0, 0}};
const Float48 huge{{0xFF, 0, 0, 0, 0, 0}};

std::string line_of(Fault fault, Where where) {
    const ErrorLine line = error_line(static_cast<uint16_t>(fault), where);
    return std::string(line.text, line.size);
}

// Puts in `handler` for the scope of a test and the default one back after.
struct HandlerScope {
    explicit HandlerScope(FaultHandler handler) : previous(set_fault_handler(handler)) {}
    ~HandlerScope() { set_fault_handler(previous); }
    FaultHandler previous;
};

} // namespace

TEST(ErrorLine, NamesTheNumberTheFileAndTheLine) {
    const Where here = Where::current();
    const std::string line = line_of(Fault::overflow, here);
    ASSERT_EQ(line.size(), 31u) << line;
    EXPECT_EQ(line.substr(0, 21), "Runtime error 205 at ");
    char expected_line[5];
    std::snprintf(expected_line, sizeof expected_line, "%04X", unsigned(here.line()));
    EXPECT_EQ(line.substr(26), std::string(expected_line) + ".");
    // The file's name alone counts, not its folder.
    const Where elsewhere = Where::current("/some/other/folder/fault_handler_test.cpp", here.line());
    EXPECT_EQ(line_of(Fault::overflow, elsewhere), line);
    EXPECT_EQ(line_of(Fault::division_by_zero, here).substr(14, 3), "200");
    // The low eight bits of the number, as the exit status keeps them.
    EXPECT_EQ(error_line(256 + 106, here).text[16], '6');
}

// Without the console: standard output gets what the program wrote through
// stdio first, then the line; the status is the error's number.
TEST(DefaultHandler, WritesTheLineAfterPendingOutputAndExitsWithTheNumber) {
    const struct {
        const char* name;
        void (*fail)(Where);
        Fault fault;
    } cases[] = {
        {"f48_div", [](Where w) { (void)f48_div(one, Float48{}, w); }, Fault::division_by_zero},
        {"f48_mul", [](Where w) { (void)f48_mul(huge, huge, w); }, Fault::overflow},
        {"f48_from_double", [](Where w) { (void)f48_from_double(1e300, w); }, Fault::overflow},
        {"f80_div", [](Where w) { (void)f80_div(Float80{0, 0}, Float80{0, 0}, w); },
         Fault::invalid},
    };
    for (const auto& c : cases) {
        const Where here = Where::current();
        const auto result = run_in_child([&] {
            std::printf("pending ");
            c.fail(here);
            std::printf("not reached");
        });
        EXPECT_TRUE(result.exited) << c.name;
        EXPECT_EQ(result.exit_status, static_cast<int>(c.fault)) << c.name;
        EXPECT_EQ(result.out, "pending " + line_of(c.fault, here) + "\n") << c.name;
    }
}

TEST(ThrowingHandler, TheCallerCatchesTheFaultAndThePlace) {
    HandlerScope scope(throw_fault);
    const Where here = Where::current();
    try {
        (void)f48_div(one, Float48{}, here);
        FAIL() << "f48_div by zero returned";
    } catch (const FaultError& e) {
        EXPECT_EQ(e.fault(), Fault::division_by_zero);
        EXPECT_EQ(e.where().line(), here.line());
        EXPECT_EQ(std::string(e.what()), line_of(Fault::division_by_zero, here));
    }
    EXPECT_THROW((void)(huge * huge), FaultError);
    EXPECT_THROW((void)f80_to_f48(Float80{uint64_t{1} << 63, 0x7FFE}), FaultError);
    EXPECT_THROW((void)f80_add(Float80{0, 0x7FFF}, Float80{0, 0}), FaultError); // a NaN
}

TEST(ThrowingHandler, AnOperationThatDoesNotFailNeverCallsIt) {
    HandlerScope scope(throw_fault);
    EXPECT_NO_THROW((void)f48_from_double(0.5));
    EXPECT_NO_THROW((void)f48_from_double(1e-300)); // below the range: zero, no fault
    EXPECT_NO_THROW((void)f48_div(Float48{}, one));
}

TEST(SetFaultHandler, ReturnsTheOneItReplacesAndNullptrIsTheDefault) {
    EXPECT_EQ(fault_handler(), default_fault_handler);
    EXPECT_EQ(set_fault_handler(throw_fault), nullptr);
    EXPECT_EQ(fault_handler(), throw_fault);
    EXPECT_EQ(set_fault_handler(nullptr), throw_fault);
    EXPECT_EQ(fault_handler(), default_fault_handler);
}

// A handler that returns: the failing operation still does not.
TEST(ReturningHandler, IsFollowedByTheDefaultOne) {
    const Where here = Where::current();
    const auto result = run_in_child([&] {
        set_fault_handler([](Fault, Where) { std::printf("noted; "); });
        (void)f48_div(one, Float48{}, here);
        std::printf("not reached");
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 200);
    EXPECT_EQ(result.out, "noted; " + line_of(Fault::division_by_zero, here) + "\n");
}

// With the console, a fault is the console's run-time error: the pending
// console text first, then the line as the console ends its lines; a handler
// of the program's own stays.
TEST(ConsoleHandler, TheConsoleTakesOverTheDefaultButNotAProgramsOwn) {
    const Where here = Where::current();
    const auto console = run_in_child([&] {
        con_init();
        con_write_str("pending", 0);
        (void)f48_div(one, Float48{}, here);
    });
    EXPECT_TRUE(console.exited);
    EXPECT_EQ(console.exit_status, 200);
    EXPECT_EQ(console.out.rfind("pending" + line_of(Fault::division_by_zero, here), 0), 0u)
        << console.out;

    const auto own = run_in_child([&] {
        set_fault_handler([](Fault f, Where) {
            std::printf("own %u", static_cast<unsigned>(f));
            std::fflush(stdout);
            std::_Exit(3);
        });
        con_init();
        (void)f48_div(one, Float48{}, here);
    });
    EXPECT_TRUE(own.exited);
    EXPECT_EQ(own.exit_status, 3);
    EXPECT_EQ(own.out, "own 200");
}
