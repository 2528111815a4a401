// SPDX-License-Identifier: MIT
// NUMCON_TEST_SCALE scales the iteration counts of the heavy random tests, so
// that the sanitizer and emulator runs stay short; the default is 1.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace testing_support {

inline long scaled(double base, long at_least = 1) {
    double scale = 1.0;
    if (const char* text = std::getenv("NUMCON_TEST_SCALE")) {
        const double v = std::atof(text);
        if (v > 0) scale = v;
    }
    return std::max(at_least, static_cast<long>(std::ceil(base * scale)));
}

} // namespace testing_support
