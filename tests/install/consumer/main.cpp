// SPDX-License-Identifier: MIT
// A program of another project: includes the installed headers, links the
// installed library (through a library of its own) and prints the sum of two
// Float48 values and the version of the headers it was built with.
#include <cstdio>

#include <numcon/version.hpp>

#include "sum.hpp"

int main() {
    std::printf("%s %s\n", consumer_sum_text().c_str(), NUMCON_VERSION_STRING);
    return numcon::version_string == NUMCON_VERSION_STRING ? 0 : 1;
}
