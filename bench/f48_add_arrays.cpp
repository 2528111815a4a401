// SPDX-License-Identifier: MIT
// f48_add over two arrays of 6-byte records read from files, as a NumPy ufunc
// loop runs it: load both records, add, store the result. The operands of
// bench/python_bench.py's np.add, so that the two throughputs compare.
//
//   f48_add_arrays A.f48 B.f48 [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <numcon/float48.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace numcon;

namespace {

std::vector<Float48> read_records(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    std::vector<Float48> v(bytes.size() / sizeof(Float48));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(Float48));
    return v;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: f48_add_arrays A.f48 B.f48 [benchmark options]\n");
        return 2;
    }
    const std::vector<Float48> a = read_records(argv[1]);
    const std::vector<Float48> b = read_records(argv[2]);
    std::vector<Float48> out(a.size());
    benchmark::RegisterBenchmark("f48_add_arrays", [&](benchmark::State& state) {
        for (auto _ : state) {
            for (size_t i = 0; i < a.size(); ++i)
                out[i] = f48_add(a[i], b[i]);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(a.size()));
    })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
