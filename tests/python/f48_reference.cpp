// SPDX-License-Identifier: MIT
// The reference of the Python tests: the library's own results for arrays of
// operands in files, computed here in C++ so that every value the package
// returns can be compared bit for bit.
//
//   f48_reference OP FILE [FILE2]   results on standard output
//
// add sub mul div (two files of 6-byte records), sin cos exp (one), from_f64
// (8-byte doubles), from_f80 (16-byte x87 long doubles), from_i64 (8-byte
// integers, through the x87 long double): 8-byte results, the record then
// the fault as a 2-byte integer. to_f64: f48_to_double, 8-byte doubles. chars: the shortest text of
// each record, one a line; text:FORM: f48_to_text in FORM, one a line.
#include <numcon/fault.hpp>
#include <numcon/float48.hpp>
#include <numcon/float80.hpp>
#include <numcon/text.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace numcon;

namespace {

std::vector<char> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "f48_reference: cannot read %s\n", path);
        std::exit(2);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename T> T at(const std::vector<char>& data, size_t i) {
    T v;
    std::memcpy(&v, data.data() + i * sizeof(T), sizeof v);
    return v;
}

void put(F48Result r) {
    const uint16_t fault = static_cast<uint16_t>(r.fault);
    std::fwrite(r.value.bytes, 1, 6, stdout);
    std::fwrite(&fault, 1, 2, stdout);
}

template <typename Op> void unary(const std::vector<char>& a, size_t size, Op op) {
    for (size_t i = 0; i < a.size() / size; ++i)
        put(op(i));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: f48_reference OP FILE [FILE2]\n");
        return 2;
    }
    const std::string op = argv[1];
    const std::vector<char> a = read_file(argv[2]);
    const std::vector<char> b = argc > 3 ? read_file(argv[3]) : std::vector<char>{};
    using Binary = F48Result (*)(Float48, Float48);
    using Unary = F48Result (*)(Float48);
    const struct {
        const char* name;
        Binary f;
    } binaries[] = {
        {"add", f48_try_add}, {"sub", f48_try_sub}, {"mul", f48_try_mul}, {"div", f48_try_div}};
    const struct {
        const char* name;
        Unary f;
    } unaries[] = {{"sin", f48_try_sin}, {"cos", f48_try_cos}, {"exp", f48_try_exp}};
    for (const auto& o : binaries)
        if (op == o.name) {
            for (size_t i = 0; i < a.size() / 6; ++i)
                put(o.f(at<Float48>(a, i), at<Float48>(b, i)));
            return 0;
        }
    for (const auto& o : unaries)
        if (op == o.name) {
            unary(a, 6, [&](size_t i) { return o.f(at<Float48>(a, i)); });
            return 0;
        }
    if (op == "from_f64") {
        unary(a, 8, [&](size_t i) { return f48_try_from_double(at<double>(a, i)); });
    } else if (op == "from_f80" || op == "from_i64") {
#if NUMCON_FLOAT80_X87
        unary(a, op == "from_f80" ? 16 : 8, [&](size_t i) {
            long double v = op == "from_f80" ? at<long double>(a, i)
                                             : static_cast<long double>(at<int64_t>(a, i));
            Float80 f{};
            std::memcpy(&f, &v, 10);
            return f80_try_to_f48(f);
        });
#else
        std::fprintf(stderr, "f48_reference: %s needs the x87 long double\n", op.c_str());
        return 3;
#endif
    } else if (op == "to_f64") {
        for (size_t i = 0; i < a.size() / 6; ++i) {
            const double d = f48_to_double(at<Float48>(a, i));
            std::fwrite(&d, 1, sizeof d, stdout);
        }
    } else if (op == "chars") {
        for (size_t i = 0; i < a.size() / 6; ++i) {
            char text[f48_chars_max_length];
            const auto r = to_chars(text, text + sizeof text, at<Float48>(a, i));
            std::printf("%.*s\n", static_cast<int>(r.ptr - text), text);
        }
    } else if (op.rfind("text:", 0) == 0) {
        const int16_t form = static_cast<int16_t>(std::atoi(op.c_str() + 5));
        for (size_t i = 0; i < a.size() / 6; ++i)
            std::printf("%s\n", f48_to_text(at<Float48>(a, i), form).c_str());
    } else {
        std::fprintf(stderr, "f48_reference: no operation '%s'\n", op.c_str());
        return 2;
    }
    return 0;
}
