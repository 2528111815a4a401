// Widening to double is exact: the 39 fraction bits move to the top of the
// double's 52, and the exponent range of Float48 lies well inside a double's
// normal range.
#include <bit>

#include <numcon/f48_convert.hpp>

#include "f48_bits.hpp"

namespace numcon {

using namespace detail;

double f48_to_double(Float48 v) {
    const uint64_t image = f48_image(v);
    const uint64_t e = f48_exponent_of(image);
    // Bias 1023 for double, 129 for Float48; the fraction is 52 bits there.
    const uint64_t bits = (f48_sign_of(image) << 63) | ((e + 1023 - 129) << 52) |
                          (((image >> f48_fraction_shift) & f48_fraction_mask) << (52 - 39));
    return e == 0 ? 0.0 : std::bit_cast<double>(bits);
}

} // namespace numcon
