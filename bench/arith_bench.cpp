// SPDX-License-Identifier: MIT
// Float48 arithmetic and conversions against the hardware and library types:
// double, long double and (where the compiler has it) __float128, whose
// software arithmetic is the natural yardstick for a software real.
#include "bench_support.hpp"

#include "float48/f48_kernels.hpp"

#include <cstdint>
#include <string>
#include <vector>

using namespace numcon;
using namespace bench;

namespace {

// --- The types under test, with the same operations under the same names ---

// The public operations as a program writes them, on Float48 variables and on
// Float48Word, the value held in a 64-bit word for the variables of a hot loop.
template <class Value, const char* Name> struct F48Public {
    using T = Value;
    static constexpr const char* name = Name;
    static T make(const Parts& p) { return to_f48(p); }
    static T add(T a, T b) { return f48_add(a, b); }
    static T sub(T a, T b) { return f48_sub(a, b); }
    static T mul(T a, T b) { return f48_mul(a, b); }
    static T div(T a, T b) { return f48_div(a, b); }
};
constexpr char f48_name[] = "f48";
constexpr char f48_word_name[] = "f48_word";
using F48 = F48Public<Float48, f48_name>;
using F48Word = F48Public<Float48Word, f48_word_name>;

// The same operations as the library's own elementary functions and text forms
// run them: the inline kernels on images held in a register, without the call
// and without the compiler's handling of the six-byte Float48 around it.
struct F48Kernel {
    using T = uint64_t;
    static constexpr const char* name = "f48_kernel";
    static T make(const Parts& p) { return numcon::detail::f48_image(to_f48(p)); }
    static T add(T a, T b) { return detail::f48_add_images(a, b).image; }
    static T sub(T a, T b) { return detail::f48_add_images(a, b ^ detail::f48_sign_bit).image; }
    static T mul(T a, T b) { return detail::f48_mul_images(a, b).image; }
    static T div(T a, T b) { return detail::f48_div_images(a, b).image; }
};

template <class Float, const char* Name> struct Native {
    using T = Float;
    static constexpr const char* name = Name;
    static T make(const Parts& p) { return static_cast<T>(to_double(p)); }
    static T add(T a, T b) { return a + b; }
    static T sub(T a, T b) { return a - b; }
    static T mul(T a, T b) { return a * b; }
    static T div(T a, T b) { return a / b; }
};

constexpr char double_name[] = "double";
constexpr char long_double_name[] = "long_double";
using Double = Native<double, double_name>;
using LongDouble = Native<long double, long_double_name>;
#if defined(__SIZEOF_FLOAT128__)
constexpr char float128_name[] = "float128";
using Float128 = Native<__float128, float128_name>;
#endif

template <class O> std::vector<typename O::T> make_all(const std::vector<Parts>& parts) {
    std::vector<typename O::T> out;
    for (const Parts& p : parts)
        out.push_back(O::make(p));
    return out;
}

// Additions use exponents within 2^+-20 of each other so that nearly every one
// aligns, adds and normalises; the products and quotients range over 2^+-60.
constexpr int add_range = 20;
constexpr int wide_range = 60;

// --- Latency chains ---

// x + v then x + (-v): x stays near 1; one of each pair has operands of
// different sign and cancels as many bits as v is larger than x.
template <class O> void add_latency(benchmark::State& state) {
    using T = typename O::T;
    auto parts = random_parts(batch / 2, -add_range, add_range, 1);
    std::vector<T> y;
    for (const Parts& p : parts) {
        Parts minus = p;
        minus.negative = !p.negative;
        y.push_back(O::make(p));
        y.push_back(O::make(minus));
    }
    run_latency(state, O::make({false, 0, uint64_t{1} << 37}), y,
                [](T a, T b) { return O::add(a, b); });
}

// x - (-v) then x - v with v at least 2^8 times x and of its sign: every
// second subtraction cancels 8 to 28 leading bits.
template <class O> void sub_cancel_latency(benchmark::State& state) {
    using T = typename O::T;
    auto parts = random_parts(batch / 2, 8, add_range + 8, 2);
    std::vector<T> y;
    for (Parts p : parts) {
        p.negative = false;
        Parts minus = p;
        minus.negative = true;
        y.push_back(O::make(minus));
        y.push_back(O::make(p));
    }
    run_latency(state, O::make({false, 0, uint64_t{1} << 37}), y,
                [](T a, T b) { return O::sub(a, b); });
}

// x * v then x * (1/v) (or / v and / (1/v)): x stays near its start.
template <class O, bool divide> void muldiv_latency(benchmark::State& state) {
    using T = typename O::T;
    auto parts = random_parts(batch / 2, -wide_range, wide_range, divide ? 4 : 3);
    const auto one = O::make({false, 0, 0});
    std::vector<T> y;
    for (const Parts& p : parts) {
        y.push_back(O::make(p));
        y.push_back(O::div(one, O::make(p)));
    }
    const T start = O::make({true, 0, uint64_t{1} << 37});
    if (divide)
        run_latency(state, start, y, [](T a, T b) { return O::div(a, b); });
    else
        run_latency(state, start, y, [](T a, T b) { return O::mul(a, b); });
}

// x = c / x: the chain runs through the divisor. Each c comes twice, so that
// two steps bring x back to about where it was, c / (c / x).
template <class O> void div_divisor_latency(benchmark::State& state) {
    using T = typename O::T;
    auto parts = random_parts(batch / 2, -wide_range, wide_range, 12);
    std::vector<T> y;
    for (const Parts& p : parts) {
        y.push_back(O::make(p));
        y.push_back(O::make(p));
    }
    run_latency(state, O::make({false, 0, uint64_t{1} << 37}), y,
                [](T x, T c) { return O::div(c, x); });
}

// --- Throughput ---

enum class Kind { add, sub_cancel, mul, div };

template <class O, Kind kind> void throughput(benchmark::State& state) {
    using T = typename O::T;
    int range = kind == Kind::add || kind == Kind::sub_cancel ? add_range : wide_range;
    auto pa = random_parts(batch, -range, range, 5);
    auto pb = random_parts(batch, -range, range, 6);
    if (kind == Kind::sub_cancel) {
        // Same sign, exponents at most one apart, fractions sharing a prefix
        // of random length: the difference loses 1 to 40 leading bits.
        std::mt19937_64 rng(7);
        for (size_t i = 0; i < batch; ++i) {
            pb[i] = pa[i];
            pb[i].fraction ^= (rng() >> 25) >> (rng() % 40);
            pb[i].exp2 += static_cast<int>(rng() % 3) - 1;
        }
    }
    auto a = make_all<O>(pa);
    auto b = make_all<O>(pb);
    std::vector<T> out(batch);
    switch (kind) {
    case Kind::add: run_throughput(state, a, b, out, [](T x, T y) { return O::add(x, y); }); break;
    case Kind::sub_cancel:
        run_throughput(state, a, b, out, [](T x, T y) { return O::sub(x, y); });
        break;
    case Kind::mul: run_throughput(state, a, b, out, [](T x, T y) { return O::mul(x, y); }); break;
    case Kind::div: run_throughput(state, a, b, out, [](T x, T y) { return O::div(x, y); }); break;
    }
}

// --- Conversions ---

std::vector<int32_t> random_ints() {
    std::mt19937_64 rng(8);
    std::vector<int32_t> out(batch);
    for (int32_t& n : out) // magnitudes of every bit length
        n = static_cast<int32_t>(static_cast<uint32_t>(rng()) >> (rng() % 32));
    return out;
}

void f48_from_int_throughput(benchmark::State& state) {
    auto n = random_ints();
    std::vector<Float48> out(batch);
    run_throughput(state, n, n, out, [](int32_t v, int32_t) { return f48_from_int(v); });
}

void double_from_int_throughput(benchmark::State& state) {
    auto n = random_ints();
    std::vector<double> out(batch);
    run_throughput(state, n, n, out, [](int32_t v, int32_t) { return static_cast<double>(v); });
}

void f48_to_f80_throughput(benchmark::State& state) {
    auto a = make_all<F48>(random_parts(batch, -wide_range, wide_range, 9));
    std::vector<Float80> out(batch);
    run_throughput(state, a, a, out, [](Float48 v, Float48) { return f48_to_f80(v); });
}

void f80_to_f48_throughput(benchmark::State& state) {
    // Full 64-bit significands, so that the rounding bit is as often set as not.
    std::mt19937_64 rng(10);
    std::vector<Float80> a(batch);
    for (Float80& v : a)
        v = Float80{rng() | (uint64_t{1} << 63),
                    static_cast<uint16_t>((16383 - wide_range + rng() % (2 * wide_range)) |
                                          ((rng() & 1) << 15))};
    std::vector<uint64_t> out(batch);
    run_throughput(state, a, a, out,
                   [](Float80 v, Float80) { return detail::f48_image(f80_to_f48(v)); });
}

void double_to_long_double_throughput(benchmark::State& state) {
    auto a = make_all<Double>(random_parts(batch, -wide_range, wide_range, 9));
    std::vector<long double> out(batch);
    run_throughput(state, a, a, out, [](double v, double) { return static_cast<long double>(v); });
}

void long_double_to_double_throughput(benchmark::State& state) {
    auto a = make_all<LongDouble>(random_parts(batch, -wide_range, wide_range, 10));
    std::vector<double> out(batch);
    run_throughput(state, a, a, out,
                   [](long double v, long double) { return static_cast<double>(v); });
}

// Widening then narrowing gives the value back, so the pair chains.
void f48_f80_round_trip_latency(benchmark::State& state) {
    auto y = make_all<F48>(random_parts(batch, -wide_range, wide_range, 11));
    run_latency(state, y[0], y, [](Float48 x, Float48) { return f80_to_f48(f48_to_f80(x)); });
}

// --- Registration ---

template <class O> void register_type() {
    std::string n = O::name;
    benchmark::RegisterBenchmark((n + "_add/latency").c_str(), add_latency<O>);
    benchmark::RegisterBenchmark((n + "_sub_cancel/latency").c_str(), sub_cancel_latency<O>);
    benchmark::RegisterBenchmark((n + "_mul/latency").c_str(), muldiv_latency<O, false>);
    benchmark::RegisterBenchmark((n + "_div/latency").c_str(), muldiv_latency<O, true>);
    benchmark::RegisterBenchmark((n + "_div_divisor/latency").c_str(), div_divisor_latency<O>);
    benchmark::RegisterBenchmark((n + "_add/throughput").c_str(), throughput<O, Kind::add>);
    benchmark::RegisterBenchmark((n + "_sub_cancel/throughput").c_str(),
                                 throughput<O, Kind::sub_cancel>);
    benchmark::RegisterBenchmark((n + "_mul/throughput").c_str(), throughput<O, Kind::mul>);
    benchmark::RegisterBenchmark((n + "_div/throughput").c_str(), throughput<O, Kind::div>);
}

const bool registered = [] {
    register_type<F48>();
    register_type<F48Word>();
    register_type<F48Kernel>();
    register_type<Double>();
    register_type<LongDouble>();
#if defined(__SIZEOF_FLOAT128__)
    register_type<Float128>();
#endif
    benchmark::RegisterBenchmark("f48_from_int/throughput", f48_from_int_throughput);
    benchmark::RegisterBenchmark("double_from_int/throughput", double_from_int_throughput);
    benchmark::RegisterBenchmark("f48_to_f80/throughput", f48_to_f80_throughput);
    benchmark::RegisterBenchmark("f80_to_f48/throughput", f80_to_f48_throughput);
    benchmark::RegisterBenchmark("double_to_long_double/throughput",
                                 double_to_long_double_throughput);
    benchmark::RegisterBenchmark("long_double_to_double/throughput",
                                 long_double_to_double_throughput);
    benchmark::RegisterBenchmark("f48_f80_round_trip/latency", f48_f80_round_trip_latency);
    return true;
}();

} // namespace
