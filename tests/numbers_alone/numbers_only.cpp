// SPDX-License-Identifier: MIT
// A program of the numbers alone, as a data tool writes one: it links
// numcon::numbers and nothing else. With no argument it prints a sum, its
// double and its shortest text; with "fault" it divides by zero, which the
// default fault handler turns into the run-time error line and status 200.
#include <cstdio>
#include <cstring>

#include <numcon/float48.hpp>

int main(int argc, char** argv) {
    using namespace numcon;
    const Float48 a = f48_from_int(3);
    const Float48 b = f48_from_double(0.25);
    const Float48 sum = f48_add(a, b);
    char text[f48_chars_max_length];
    const auto written = to_chars(text, text + sizeof text, sum);
    std::printf("%.*s %.17g\n", static_cast<int>(written.ptr - text), text, f48_to_double(sum));
    if (argc > 1 && std::strcmp(argv[1], "fault") == 0) {
        std::printf("before the fault\n");
        (void)f48_div(sum, Float48{});
        std::printf("not reached\n");
    }
    return 0;
}
