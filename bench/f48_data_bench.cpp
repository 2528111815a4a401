// SPDX-License-Identifier: MIT
// Float48 as data: the decimal conversions per value, and f48conv's record
// loops over a file in the page cache written to /dev/null, beside a plain
// copy of the same file through the same reader and writer (run them with
// --benchmark_enable_random_interleaving so that both meet the same machine).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <numcon/float48.hpp>

#include "records.hpp"

namespace {

// Draws n bit patterns from a fixed seed, so each run and both decimal benchmarks work on the same
// values. Sign, fraction and exponent byte are all random, which spreads the magnitudes over the
// format's whole exponent range.
std::vector<numcon::Float48> random_values(std::size_t n) {
    std::mt19937_64 rng(15);
    std::vector<numcon::Float48> v(n);
    for (numcon::Float48& x : v) {
        uint64_t image = rng() & 0xFFFFFFFFFFFFull;
        // The low byte of an image holds the exponent, biased so that 129 (0x81) means 2^0. A
        // drawn 0x00 thus becomes a value of magnitude 1 up to 2, and no zero exponent reaches the
        // conversions.
        if ((image & 0xFF) == 0) image |= 0x81;
        x = numcon::detail::f48_from_image(image);
    }
    return v;
}

void BM_f48_to_chars(benchmark::State& state) {
    const auto values = random_values(4096);
    char text[numcon::f48_chars_max_length];
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index without a division and works only because 4096 is a power of
        // two: after 4095 comes 0. The number of values and the mask must change together.
        const auto r = numcon::to_chars(text, text + sizeof text, values[i++ & 4095]);
        benchmark::DoNotOptimize(r.ptr);
    }
}
BENCHMARK(BM_f48_to_chars);

void BM_f48_from_chars(benchmark::State& state) {
    const auto values = random_values(4096);
    std::vector<std::string> texts;
    for (numcon::Float48 v : values) {
        char text[numcon::f48_chars_max_length];
        // The string is built from the range between the buffer's start and the returned end
        // pointer, so no terminator is needed.
        texts.emplace_back(text, numcon::to_chars(text, text + sizeof text, v).ptr);
    }
    std::size_t i = 0;
    numcon::Float48 out{};
    for (auto _ : state) {
        const std::string& t = texts[i++ & 4095];
        const auto r = numcon::from_chars(t.data(), t.data() + t.size(), out);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_f48_from_chars);

// Files in /tmp, made once and removed at exit.
struct Files {
    std::string records; // 96 MiB of random records (no zero exponent byte)
    std::string text;    // their shortest texts, the first 16 MiB of records
    Files() {
        records = make("records", [](std::FILE* f) {
            std::mt19937_64 rng(16);
            // One block is 6291456 bytes, a whole number of 6-byte records (1048576), so no record
            // straddles two blocks; 16 blocks make the 96 MiB.
            std::vector<unsigned char> block(6 << 20);
            for (int k = 0; k < 16; ++k) {
                for (std::size_t i = 0; i < block.size(); i += 6) {
                    uint64_t image = rng() & 0xFFFFFFFFFFFFull;
                    if ((image & 0xFF) == 0) image |= 0x81;
                    for (int b = 0; b < 6; ++b)
                        block[i + b] = static_cast<unsigned char>(image >> (8 * b));
                }
                std::fwrite(block.data(), 1, block.size(), f);
            }
        });
        text = make("text", [this](std::FILE* f) {
            std::FILE* in = std::fopen(records.c_str(), "rb");
            unsigned char r[6];
            // The bound is 16777216 / 6 = 2796202 records, rounded down, and a short read ends the
            // loop sooner.
            for (int i = 0; i < (16 << 20) / 6 && std::fread(r, 1, 6, in) == 6; ++i) {
                numcon::Float48 v;
                std::memcpy(v.bytes, r, 6);
                // The extra byte leaves room for the newline after a text of maximum length.
                char t[numcon::f48_chars_max_length + 1];
                char* end = numcon::to_chars(t, t + sizeof t, v).ptr;
                *end++ = '\n';
                std::fwrite(t, 1, static_cast<std::size_t>(end - t), f);
            }
            std::fclose(in);
        });
    }
    ~Files() {
        std::remove(records.c_str());
        std::remove(text.c_str());
    }
    // The process id in the name keeps simultaneous runs apart. Closing the file before returning
    // flushes it, so whoever opens the path next sees all of it.
    template <class Fill> static std::string make(const char* what, Fill fill) {
        std::string path = "/tmp/f48_data_bench_" + std::to_string(::getpid()) + "_" + what;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        fill(f);
        std::fclose(f);
        return path;
    }
};

// Built on the first call, so a run filtered to the per-value benchmarks writes no files. Callers
// evaluate it as an argument of run_file, before the timed loop starts.
const Files& files() {
    static const Files f;
    return f;
}

// Runs body once per iteration on a freshly opened descriptor, so each pass starts at offset 0; a
// nonzero result from body marks the benchmark as failed. A limit of 0 means that the whole file
// counts as processed.
template <class Body>
void run_file(benchmark::State& state, const std::string& path, Body body, uint64_t limit = 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    int64_t bytes = 0;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        f48conv::Reader in(fd);
        f48conv::Writer out(null);
        if (body(in, out) != 0) state.SkipWithError("failed");
        // Seeking to the end yields the file size, and moving the offset does no harm once body
        // has finished.
        bytes +=
            static_cast<int64_t>(limit ? limit : static_cast<uint64_t>(::lseek(fd, 0, SEEK_END)));
        ::close(fd);
    }
    ::close(null);
    state.SetBytesProcessed(bytes);
}

void BM_f48conv_copy(benchmark::State& state) {
    run_file(state, files().records, [](f48conv::Reader& in, f48conv::Writer& out) {
        return f48conv::copy(in, out, "in", "out");
    });
}
BENCHMARK(BM_f48conv_copy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_f48conv_decode_f64le(benchmark::State& state) {
    run_file(state, files().records, [](f48conv::Reader& in, f48conv::Writer& out) {
        f48conv::DecodeOptions o;
        o.form = f48conv::Form::f64le;
        return f48conv::decode(in, out, "in", "out", o);
    });
}
BENCHMARK(BM_f48conv_decode_f64le)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_f48conv_decode_shortest(benchmark::State& state) {
    // The same count as the text file holds. Passing records * 6 = 16777212 bytes as the limit
    // keeps the rate honest: with the full 96 MiB counted it would read about six times too high.
    constexpr uint64_t records = (16 << 20) / 6;
    run_file(
        state, files().records,
        [](f48conv::Reader& in, f48conv::Writer& out) {
            f48conv::DecodeOptions o;
            o.count = records;
            return f48conv::decode(in, out, "in", "out", o);
        },
        records * 6);
}
BENCHMARK(BM_f48conv_decode_shortest)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bytes counted here are those of the text input, not of the records produced, so this rate is
// not directly comparable with the decoding ones.
void BM_f48conv_encode_text(benchmark::State& state) {
    run_file(state, files().text, [](f48conv::Reader& in, f48conv::Writer& out) {
        return f48conv::encode(in, out, "in", "out", f48conv::EncodeOptions{});
    });
}
BENCHMARK(BM_f48conv_encode_text)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
