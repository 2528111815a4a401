// A program of another project: includes the installed headers, links the
// installed library and adds two Float48 values.
#include <cstdio>

#include <numcon/numcon.hpp>

int main() {
    numcon::Float48 sum = numcon::f48_add(numcon::f48_from_int(1), numcon::f48_from_int(2));
    for (unsigned char b : sum.bytes) std::printf("%02X ", b);
    std::printf("%s\n", numcon::f48_to_text(sum, 2).c_str());
    return 0;
}
