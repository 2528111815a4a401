// SPDX-License-Identifier: MIT
//
// A library of another project built on numcon: shared when that project
// builds shared libraries, which the position-independent numcon allows.
#include "sum.hpp"

#include <cstdio>

#include <numcon/numcon.hpp>

std::string consumer_sum_text() {
    numcon::Float48 sum = numcon::f48_add(numcon::f48_from_int(1), numcon::f48_from_int(2));
    std::string text;
    for (unsigned char b : sum.bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", b);
        text += hex;
    }
    return text + numcon::f48_to_text(sum, 2);
}
