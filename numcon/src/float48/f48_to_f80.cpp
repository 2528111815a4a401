// Widening is exact: the 40-bit significand moves to the top of the 64-bit one.
#include "float48/f48_bits.hpp"

namespace numcon {

using namespace detail;

namespace {
constexpr uint32_t f80_bias_shift = 16383 - 129; // Float80 bias less Float48 bias
}

Float80 f48_to_f80(Float48 a) {
    uint64_t ia = f48_image(a);
    uint32_t e = f48_exponent_of(ia);
    // A zero of any bit pattern, a signed one included, widens to +0.
    uint64_t keep = uint64_t{0} - (e != 0);
    uint64_t significand = f48_significand_of(ia) << (63 - f48_fraction_bits);
    uint64_t sign_exponent = (f48_sign_of(ia) << 15) | (e + f80_bias_shift);
    return Float80{significand & keep, static_cast<uint16_t>(sign_exponent & keep)};
}

} // namespace numcon
