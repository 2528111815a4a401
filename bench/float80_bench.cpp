// SPDX-License-Identifier: MIT
// Float80 arithmetic of every backend the build has, beside the Float48
// conversions, the elementary functions and the text forms.
//
// The public f80_* operations run whichever backend numcon was built with. On
// an x87 host the software backend's public operations are timed beside them
// (its code linked in from numcon_f80_software_impl, behind the same check),
// so that their ratio is the cost of the software backend as a program sees
// it.
#include "bench_support.hpp"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <numcon/text.hpp>
#include <numcon/console.hpp>

#include "float48/f48_bits.hpp"
#include "float80/f80_backend.hpp"
#if defined(NUMCON_BENCH_SOFT80)
#include "checked/checked.hpp"
#include "float80/software/soft80.hpp"
#endif

using namespace numcon;
using namespace bench;

namespace {

// A value of magnitude 2^exp2 times [1, 2) with a full 64-bit significand.
std::vector<Float80> random_f80(size_t n, int range, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<Float80> out(n);
    for (Float80& v : out) {
        int exp2 = static_cast<int>(rng() % (2 * range + 1)) - range;
        v = Float80{rng() | (uint64_t{1} << 63),
                    static_cast<uint16_t>((16383 + exp2) | ((rng() & 1) << 15))};
    }
    return out;
}

// --- Float80 binary operations ---

using F80Op = Float80 (*)(Float80, Float80);

// Operand lists that keep a chain in range: v then -v for the additions,
// v then 1 / v for the products and quotients.
std::vector<Float80> f80_chain_operands(bool additive, uint64_t seed) {
    f80_setup();
    auto v = random_f80(batch / 2, additive ? 20 : 60, seed);
    const Float80 one{uint64_t{1} << 63, 16383};
    std::vector<Float80> y;
    for (const Float80& p : v) {
        y.push_back(p);
        y.push_back(additive
                        ? Float80{p.significand, static_cast<uint16_t>(p.sign_exponent ^ 0x8000)}
                        : f80_div(one, p));
    }
    return y;
}

const Float80 f80_start{uint64_t{0xC000000000000000}, 16383}; // 1.5

void f80_latency(benchmark::State& state, F80Op op, bool additive) {
    auto y = f80_chain_operands(additive, additive ? 21 : 22);
    run_latency(state, f80_start, y, [op](Float80 x, Float80 v) { return op(x, v); });
}

void f80_throughput(benchmark::State& state, F80Op op, bool additive) {
    f80_setup();
    int range = additive ? 20 : 60;
    auto a = random_f80(batch, range, 23);
    auto b = random_f80(batch, range, 24);
    std::vector<Float80> out(batch);
    run_throughput(state, a, b, out, [op](Float80 x, Float80 v) { return op(x, v); });
}

struct F80Named {
    const char* name;
    F80Op op;
    bool additive;
};

const F80Named f80_ops[] = {
    {"add", [](Float80 a, Float80 b) { return f80_add(a, b); }, true},
    {"mul", [](Float80 a, Float80 b) { return f80_mul(a, b); }, false},
    {"div", [](Float80 a, Float80 b) { return f80_div(a, b); }, false},
};

#if defined(NUMCON_BENCH_SOFT80)
// What the software backend's public f80_add, f80_mul and f80_div are, out of
// line as they are in a software build: the error-only operation inlined and
// the check.
[[gnu::noinline]] Float80 soft_add(Float80 a, Float80 b, Where where = Where::current()) {
    return detail::f80_checked(f80_soft::error_add(a, b), where);
}
[[gnu::noinline]] Float80 soft_mul(Float80 a, Float80 b, Where where = Where::current()) {
    return detail::f80_checked(f80_soft::error_mul(a, b), where);
}
[[gnu::noinline]] Float80 soft_div(Float80 a, Float80 b, Where where = Where::current()) {
    return detail::f80_checked(f80_soft::error_div(a, b), where);
}
const F80Named soft_ops[] = {
    {"add", [](Float80 a, Float80 b) { return soft_add(a, b); }, true},
    {"mul", [](Float80 a, Float80 b) { return soft_mul(a, b); }, false},
    {"div", [](Float80 a, Float80 b) { return soft_div(a, b); }, false},
};
#endif

// --- Unary operations as chains ---
//
// A unary operation has no operand to chain through, so each argument is made
// to depend on the previous result: its low bits are XORed with the result's
// low bits ANDed with a zero that the compiler cannot see. That adds two
// integer operations to every link, the same for every operation here.

uint64_t opaque_zero() {
    uint64_t zero = 0;
    benchmark::DoNotOptimize(zero);
    return zero;
}

// In the image, in registers: a byte stored into a copy of the argument and
// the copy loaded back would stall every link on the store.
Float48 depend(Float48 v, uint8_t previous, uint64_t zero) {
    return detail::f48_from_image(detail::f48_image(v) ^ ((previous & zero) << 8));
}

template <class In, class Op>
void unary_latency(benchmark::State& state, const std::vector<In>& x, Op op) {
    uint64_t zero = opaque_zero();
    uint8_t previous = 0;
    for (auto _ : state) {
        for (const In& v : x)
            previous = op(v, previous, zero);
        benchmark::DoNotOptimize(previous);
    }
    count_ops(state, x.size());
}

template <class In, class Out, class Op>
void unary_throughput(benchmark::State& state, const std::vector<In>& x, Op op) {
    std::vector<Out> out(x.size());
    run_throughput(state, x, x, out, [op](const In& v, const In&) { return op(v); });
}

// Arguments of the elementary functions: |x| from 2^-20 to 2^6 for sine and
// cosine (several periods, the reduction included), up to 80 for the
// exponential (its result stays below the Float48 maximum).
std::vector<Float48> elementary_arguments(bool exponential) {
    auto parts = random_parts(batch, -20, exponential ? 5 : 6, 31);
    std::vector<Float48> out;
    for (Parts p : parts) {
        if (exponential && p.exp2 >= 5) p.fraction >>= 2; // below 80
        out.push_back(to_f48(p));
    }
    return out;
}

using F48Unary = Float48 (*)(Float48);

void elementary_latency(benchmark::State& state, F48Unary f, bool exponential) {
    auto x = elementary_arguments(exponential);
    unary_latency(state, x, [f](Float48 v, uint8_t previous, uint64_t zero) {
        return f(depend(v, previous, zero)).bytes[1];
    });
}

void elementary_throughput(benchmark::State& state, F48Unary f, bool exponential) {
    auto x = elementary_arguments(exponential);
    // Images out, as in the arithmetic benchmarks: GCC would store a returned
    // Float48 byte by byte and load it back as words.
    unary_throughput<Float48, uint64_t>(state, x,
                                        [f](Float48 v) { return detail::f48_image(f(v)); });
}

// --- Conversions ---

std::vector<int32_t> random_ints_for_latency() {
    std::mt19937_64 rng(32);
    std::vector<int32_t> out(batch);
    for (int32_t& n : out)
        n = static_cast<int32_t>(static_cast<uint32_t>(rng()) >> (rng() % 32));
    return out;
}

void f48_from_int_latency(benchmark::State& state) {
    auto n = random_ints_for_latency();
    unary_latency(state, n, [](int32_t v, uint8_t previous, uint64_t zero) {
        return f48_from_int(v ^ static_cast<int32_t>(previous & zero)).bytes[1];
    });
}

void f48_to_f80_latency(benchmark::State& state) {
    auto x = make_parts_f48(random_parts(batch, -60, 60, 33));
    unary_latency(state, x, [](Float48 v, uint8_t previous, uint64_t zero) {
        return static_cast<uint8_t>(f48_to_f80(depend(v, previous, zero)).significand >> 32);
    });
}

void f80_to_f48_latency(benchmark::State& state) {
    auto x = random_f80(batch, 60, 34);
    unary_latency(state, x, [](Float80 v, uint8_t previous, uint64_t zero) {
        v.significand ^= previous & zero;
        return f80_to_f48(v).bytes[1];
    });
}

// --- Text forms ---

// Values over the range the programs print, with the forms they use: fixed
// with 4 and 6 decimals, and the exponent form with 11 digits.
const int16_t text_forms[] = {4, 6, -11};

std::vector<Float48> text_values() {
    return make_parts_f48(random_parts(batch, -30, 30, 35));
}

void f48_to_text_latency(benchmark::State& state, int16_t form) {
    auto x = text_values();
    unary_latency(state, x, [form](Float48 v, uint8_t previous, uint64_t zero) {
        return static_cast<uint8_t>(f48_to_text(depend(v, previous, zero), form).size());
    });
}

void f48_to_text_throughput(benchmark::State& state, int16_t form) {
    auto x = text_values();
    unary_throughput<Float48, std::string>(state, x,
                                           [form](Float48 v) { return f48_to_text(v, form); });
}

void f80_to_text_latency(benchmark::State& state, int16_t form) {
    f80_setup();
    auto x = random_f80(batch, 30, 36);
    unary_latency(state, x, [form](Float80 v, uint8_t previous, uint64_t zero) {
        v.significand ^= previous & zero;
        return static_cast<uint8_t>(f80_to_text(v, form).size());
    });
}

void f80_to_text_throughput(benchmark::State& state, int16_t form) {
    f80_setup();
    auto x = random_f80(batch, 30, 36);
    unary_throughput<Float80, std::string>(state, x,
                                           [form](Float80 v) { return f80_to_text(v, form); });
}

// The texts that f48_to_text writes in the exponent form, parsed back.
std::vector<std::string> number_texts() {
    std::vector<std::string> out;
    for (Float48 v : text_values())
        out.push_back(f48_to_text(v, -11));
    return out;
}

void text_to_f48_latency(benchmark::State& state) {
    auto texts = number_texts();
    unary_latency(state, texts, [](const std::string& s, uint8_t previous, uint64_t zero) {
        std::string_view token(s.data() + (previous & zero), s.size());
        return text_to_f48(token).value_or(Float48{}).bytes[1];
    });
}

void text_to_f48_throughput(benchmark::State& state) {
    auto texts = number_texts();
    unary_throughput<std::string, uint64_t>(state, texts, [](const std::string& s) {
        return detail::f48_image(text_to_f48(s).value_or(Float48{}));
    });
}

// --- Registration ---

const bool registered = [] {
    // Named by backend: the public operations of the built one, and on an x87
    // host the software backend's beside them.
    for (const F80Named& o : f80_ops) {
        std::string n =
            std::string("f80_") +
            (std::string_view(NUMCON_BENCH_F80_BACKEND) == "hardware" ? "x87" : "software") + "_" +
            o.name;
        benchmark::RegisterBenchmark((n + "/latency").c_str(), f80_latency, o.op, o.additive);
        benchmark::RegisterBenchmark((n + "/throughput").c_str(), f80_throughput, o.op, o.additive);
    }
#if defined(NUMCON_BENCH_SOFT80)
    for (const F80Named& o : soft_ops) {
        std::string n = std::string("f80_software_") + o.name;
        benchmark::RegisterBenchmark((n + "/latency").c_str(), f80_latency, o.op, o.additive);
        benchmark::RegisterBenchmark((n + "/throughput").c_str(), f80_throughput, o.op, o.additive);
    }
#endif
    struct {
        const char* name;
        F48Unary f;
        bool exponential;
    } const elementary[] = {
        {"f48_sin", [](Float48 x) { return f48_sin(x); }, false},
        {"f48_cos", [](Float48 x) { return f48_cos(x); }, false},
        {"f48_exp", [](Float48 x) { return f48_exp(x); }, true},
    };
    for (const auto& e : elementary) {
        std::string n = e.name;
        benchmark::RegisterBenchmark((n + "/latency").c_str(), elementary_latency, e.f,
                                     e.exponential);
        benchmark::RegisterBenchmark((n + "/throughput").c_str(), elementary_throughput, e.f,
                                     e.exponential);
    }
    benchmark::RegisterBenchmark("f48_from_int/latency", f48_from_int_latency);
    benchmark::RegisterBenchmark("f48_to_f80/latency", f48_to_f80_latency);
    benchmark::RegisterBenchmark("f80_to_f48/latency", f80_to_f48_latency);
    for (int16_t form : text_forms) {
        std::string s = "/form:" + std::to_string(form);
        benchmark::RegisterBenchmark(("f48_to_text/latency" + s).c_str(), f48_to_text_latency,
                                     form);
        benchmark::RegisterBenchmark(("f48_to_text/throughput" + s).c_str(), f48_to_text_throughput,
                                     form);
        benchmark::RegisterBenchmark(("f80_to_text/latency" + s).c_str(), f80_to_text_latency,
                                     form);
        benchmark::RegisterBenchmark(("f80_to_text/throughput" + s).c_str(), f80_to_text_throughput,
                                     form);
    }
    benchmark::RegisterBenchmark("text_to_f48/latency", text_to_f48_latency);
    benchmark::RegisterBenchmark("text_to_f48/throughput", text_to_f48_throughput);
    return true;
}();

} // namespace
