// SPDX-License-Identifier: MIT
//
// Computes a few values in Float48 and prints both text forms of each, fixed
// with six decimals and the exponent form with eleven significant digits,
// through the standard streams alone: text forms need no console.
#include <cstdio>

#include <numcon/numcon.hpp>

using namespace numcon;

namespace {

void show(const char* name, Float48 v) {
    std::printf("%-8s %16s %20s\n", name, f48_to_text(v, 6).c_str(), f48_to_text(v, -11).c_str());
}

} // namespace

int main() {
    Float48 one = f48_from_int(1);
    Float48 three = f48_from_int(3);
    Float48 third = f48_div(one, three);
    show("1/3", third);
    show("3*(1/3)", f48_mul(three, third));
    show("e", f48_exp(one));
    show("sin 1", f48_sin(one));
    show("cos 1", f48_cos(one));
    // 1.1 squared eight times: 1.1^256, about 4.1e10. Squared twice more it
    // would pass the largest Float48 (about 1.7e38) and end the program with
    // run-time error 205; the fault-returning f48_try_mul would report it.
    Float48 v = f48_div(f48_from_int(11), f48_from_int(10));
    for (int i = 0; i < 8; ++i)
        v = f48_mul(v, v);
    show("1.1^256", v);
    return 0;
}
