// SPDX-License-Identifier: MIT
// Each failing operation against its fault-returning form, over random
// operands of the whole range: where the latter gives no fault the failing
// one returns the very same value and calls no handler; where it gives one,
// the handler gets that fault and the caller's statement. A failing form that
// failed on values that do not fault, or let a fault pass, shows here.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include <numcon/fault.hpp>
#include <numcon/float48.hpp>
#include <numcon/float80.hpp>

#include "support/f48_images.hpp"
#include "support/f80_random.hpp"

using namespace numcon;
using testing_support::f48_hex;
using testing_support::f48_same;

namespace {

struct HandlerScope {
    explicit HandlerScope(FaultHandler handler) : previous(set_fault_handler(handler)) {}
    ~HandlerScope() { set_fault_handler(previous); }
    FaultHandler previous;
};

// A Float48 of any exponent byte (zero, the extremes, the middle) and sign.
Float48 random_f48(std::mt19937_64& rng) {
    uint64_t image = rng() & 0xFFFFFFFFFFFFULL;
    switch (rng() % 4) {
    case 0: image = (image & ~0xFFULL) | (rng() % 2 ? 0xFF : 0x01); break;
    case 1: image &= ~0xFFULL; break; // a zero exponent: zero whatever the rest
    default: break;
    }
    return detail::f48_from_image(image);
}

// A double of any class: every exponent, subnormals, zeros, infinities, NaNs.
double random_double(std::mt19937_64& rng) {
    uint64_t bits = rng();
    switch (rng() % 5) {
    case 0:
        bits = (bits & 0x800FFFFFFFFFFFFFULL) | (uint64_t{1023 - 140 + rng() % 280} << 52);
        break;
    case 1: // subnormal, a quarter of them a zero of either sign
        bits &= rng() % 4 ? 0x800FFFFFFFFFFFFFULL : 0x8000000000000000ULL;
        break;
    case 2: bits |= 0x7FF0000000000000ULL; break; // infinity or NaN
    case 3:
        bits = (bits & 0x80000000000FFFFFULL) | (uint64_t{1023 + 126} << 52) | 0xFFFFFF00000ULL;
        break;
    default: break;
    }
    return std::bit_cast<double>(bits);
}

struct Outcome {
    Float48 value{};
    Fault fault = Fault::none;
    uint_least32_t line = 0;
};

// The failing form under the throwing handler.
Outcome run_failing(const std::function<Float48(Where)>& op, Where where) {
    Outcome o;
    try {
        o.value = op(where);
    } catch (const FaultError& e) {
        o.fault = e.fault();
        o.line = e.where().line();
    }
    return o;
}

struct FailingCase {
    const char* name;
    // Whether some operands fault (no step of the sine or cosine can).
    bool faults;
    // One draw of operands: the fault-returning form's result, and the
    // failing form on the same operands; the text shows the operands.
    std::function<void(std::mt19937_64&, F48Result&, std::function<Float48(Where)>&, std::string&)>
        draw;
};

void PrintTo(const FailingCase& c, std::ostream* os) {
    *os << c.name;
}

using BinaryTry = F48Result (*)(Float48, Float48);

FailingCase binary(const char* name, BinaryTry try_form,
                   Float48 (*failing)(Float48, Float48, Where)) {
    return {name, true,
            [=](std::mt19937_64& rng, F48Result& expected, std::function<Float48(Where)>& op,
                std::string& text) {
                Float48 a = random_f48(rng), b = random_f48(rng);
                // Sums overflow only at the top of the range.
                if (rng() % 4 == 0 && a.bytes[0] != 0 && b.bytes[0] != 0)
                    a.bytes[0] = b.bytes[0] = static_cast<uint8_t>(0xFE + rng() % 2);
                expected = try_form(a, b);
                op = [=](Where w) { return failing(a, b, w); };
                text = f48_hex(a) + ", " + f48_hex(b);
            }};
}

FailingCase unary(const char* name, bool faults, F48Result (*try_form)(Float48),
                  Float48 (*failing)(Float48, Where)) {
    return {name, faults,
            [=](std::mt19937_64& rng, F48Result& expected, std::function<Float48(Where)>& op,
                std::string& text) {
                // The elementary functions fail only far out: half the
                // operands small, so that most of them succeed.
                Float48 x = random_f48(rng);
                if (rng() % 2 && x.bytes[0] != 0)
                    x.bytes[0] = static_cast<uint8_t>(0x70 + rng() % 0x18);
                expected = try_form(x);
                op = [=](Where w) { return failing(x, w); };
                text = f48_hex(x);
            }};
}

const FailingCase failing_cases[] = {
    binary("add", f48_try_add, [](Float48 a, Float48 b, Where w) { return f48_add(a, b, w); }),
    binary("sub", f48_try_sub, [](Float48 a, Float48 b, Where w) { return f48_sub(a, b, w); }),
    binary("mul", f48_try_mul, [](Float48 a, Float48 b, Where w) { return f48_mul(a, b, w); }),
    binary("div", f48_try_div, [](Float48 a, Float48 b, Where w) { return f48_div(a, b, w); }),
    unary("sin", false, f48_try_sin, [](Float48 x, Where w) { return f48_sin(x, w); }),
    unary("cos", false, f48_try_cos, [](Float48 x, Where w) { return f48_cos(x, w); }),
    unary("exp", true, f48_try_exp, [](Float48 x, Where w) { return f48_exp(x, w); }),
    {"ldexp", true,
     [](std::mt19937_64& rng, F48Result& expected, std::function<Float48(Where)>& op,
        std::string& text) {
         const Float48 a = random_f48(rng);
         const int n = static_cast<int>(rng() % 601) - 300;
         expected = f48_try_ldexp(a, n);
         op = [=](Where w) { return f48_ldexp(a, n, w); };
         text = f48_hex(a) + ", " + std::to_string(n);
     }},
    {"from_double", true,
     [](std::mt19937_64& rng, F48Result& expected, std::function<Float48(Where)>& op,
        std::string& text) {
         const double v = random_double(rng);
         expected = f48_try_from_double(v);
         op = [=](Where w) { return f48_from_double(v, w); };
         char buf[40];
         std::snprintf(buf, sizeof buf, "%a", v);
         text = buf;
     }},
    {"f80_to_f48", true,
     [](std::mt19937_64& rng, F48Result& expected, std::function<Float48(Where)>& op,
        std::string& text) {
         // Exponents around Float48's range and beyond, every encoding class.
         testing_support::F80Random random(rng());
         Float80 v = rng() % 4 == 0
                         ? random.special()
                         : random.normal(16383 - 140 + static_cast<int32_t>(rng() % 280));
         if (rng() % 2) v.sign_exponent ^= 0x8000;
         expected = f80_try_to_f48(v);
         op = [=](Where w) { return f80_to_f48(v, w); };
         text = testing_support::f80_hex(v);
     }},
};

class FailingForms : public testing::TestWithParam<FailingCase> {};

TEST_P(FailingForms, SameValueWithoutAFaultAndTheFaultToTheHandler) {
    const FailingCase& c = GetParam();
    HandlerScope scope(throw_fault);
    std::mt19937_64 rng(0xFA11 + static_cast<uint64_t>(c.name[0]) * 977 + c.name[1]);
    const long n = testing_support::scaled(2e4, 2000);
    long faults = 0, values = 0;
    int failures = 0;
    for (long i = 0; i < n && failures < 10; ++i) {
        F48Result expected;
        std::function<Float48(Where)> op;
        std::string text;
        c.draw(rng, expected, op, text);
        const Where here = Where::current();
        const Outcome got = run_failing(op, here);
        const bool same = expected.fault == Fault::none
                              ? got.fault == Fault::none && f48_same(got.value, expected.value)
                              : got.fault == expected.fault && got.line == here.line();
        (expected.fault == Fault::none ? values : faults) += 1;
        if (!same) {
            ++failures;
            ADD_FAILURE() << c.name << "(" << text << "): fault-returning form "
                          << f48_hex(expected.value) << " fault " << int(expected.fault)
                          << "; failing form " << f48_hex(got.value) << " fault " << int(got.fault)
                          << " at line " << got.line;
        }
    }
    // Both roads are taken often.
    EXPECT_GE(values, n / 10) << c.name << ": too few operands without a fault";
    if (c.faults) {
        EXPECT_GE(faults, n / 100) << c.name << ": too few operands with a fault";
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, FailingForms, testing::ValuesIn(failing_cases),
                         [](const testing::TestParamInfo<FailingCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
