// SPDX-License-Identifier: MIT
// Shared pieces of the benchmarks: random operands that every number type gets
// with the same values, and the two ways an operation is timed.
//
// Latency: a dependent chain x = op(x, y[i]), each operation waiting for the
// one before, so the time per operation is its latency. The operand lists are
// built so that x stays in range however long the chain runs.
// Throughput: independent operations out[i] = op(a[i], b[i]).
//
// Both report "per_op", the time of one operation.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <numcon/float80.hpp>

namespace bench {

// Operations per benchmark iteration, each on operands of its own: a batch is
// run once per iteration, and one this long is more than a branch predictor
// can learn, so that branchy code is timed as it runs on fresh data.
constexpr size_t batch = 16384;

// A value with a 40-bit significand: (-1)^negative * (2^39 + fraction) * 2^(exp2 - 39).
// Every type benchmarked here holds it exactly.
struct Parts {
    bool negative;
    int exp2;
    uint64_t fraction; // 39 bits
};

inline std::vector<Parts> random_parts(size_t n, int min_exp2, int max_exp2, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> exp2(min_exp2, max_exp2);
    std::vector<Parts> out(n);
    for (Parts& p : out)
        p = Parts{(rng() & 1) != 0, exp2(rng), rng() >> 25};
    return out;
}

inline numcon::Float48 to_f48(const Parts& p) {
    uint64_t image =
        (uint64_t{p.negative} << 47) | (p.fraction << 8) | static_cast<uint64_t>(129 + p.exp2);
    numcon::Float48 r;
    for (int i = 0; i < 6; ++i)
        r.bytes[i] = static_cast<uint8_t>(image >> (8 * i));
    return r;
}

inline double to_double(const Parts& p) {
    double v = std::ldexp(static_cast<double>((uint64_t{1} << 39) | p.fraction), p.exp2 - 39);
    return p.negative ? -v : v;
}

inline std::vector<numcon::Float48> make_parts_f48(const std::vector<Parts>& parts) {
    std::vector<numcon::Float48> out;
    out.reserve(parts.size());
    for (const Parts& p : parts)
        out.push_back(to_f48(p));
    return out;
}

template <class T> std::vector<T> convert(const std::vector<Parts>& parts, T (*to)(const Parts&)) {
    std::vector<T> out;
    out.reserve(parts.size());
    for (const Parts& p : parts)
        out.push_back(to(p));
    return out;
}

inline void count_ops(benchmark::State& state, size_t ops_per_iteration) {
    state.counters["per_op"] = benchmark::Counter(static_cast<double>(ops_per_iteration),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

// The chain runs in a function of its own that takes and returns x by value,
// as ordinary code would: made visible to DoNotOptimize inside the loop, x
// would live in memory, and GCC stores the six bytes of a Float48 one by one
// and loads them back as wider words, a store-forwarding stall on every link
// that no program pays.
template <class T, class Op> [[gnu::noinline]] T chain(T x, const std::vector<T>& y, Op op) {
    for (const T& v : y)
        x = op(x, v);
    return x;
}

template <class T, class Op>
void run_latency(benchmark::State& state, T x, const std::vector<T>& y, Op op) {
    for (auto _ : state) {
        x = chain(x, y, op);
        T sink = x;
        benchmark::DoNotOptimize(sink);
    }
    count_ops(state, y.size());
}

template <class T, class R, class Op>
void run_throughput(benchmark::State& state, const std::vector<T>& a, const std::vector<T>& b,
                    std::vector<R>& out, Op op) {
    for (auto _ : state) {
        for (size_t i = 0; i < a.size(); ++i)
            out[i] = op(a[i], b[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    count_ops(state, a.size());
}

} // namespace bench
