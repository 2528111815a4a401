// Provisional: the fault-returning forms until the arithmetic returns its
// faults by value. Only the narrowing is provided.
#include <bit>

#include <numcon/fault.hpp>

#include "f48_bits.hpp"

namespace numcon {

using namespace detail;

F48Result f80_try_to_f48(Float80 v) {
    uint64_t m = v.significand;
    uint32_t biased = v.sign_exponent & 0x7FFFu;
    uint64_t sign = v.sign_exponent >> 15;
    if (biased == 0x7FFF) return {Float48{}, Fault::overflow};
    if (biased == 0 || m == 0) return {Float48{}, Fault::none};
    int32_t e = static_cast<int32_t>(biased) - (16383 - 129);
    if (!(m >> 63)) {
        int lz = std::countl_zero(m);
        m <<= lz;
        e -= lz;
    }
    if (e <= 0) return {Float48{}, Fault::none};
    uint64_t r = (m >> 24) + ((m >> 23) & 1);
    if (r >> 40) {
        r >>= 1;
        ++e;
    }
    if (e >= 256) return {Float48{}, Fault::overflow};
    return {f48_from_image(f48_pack(sign, static_cast<uint32_t>(e), r)), Fault::none};
}

} // namespace numcon
