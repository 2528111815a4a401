// Float48 division: the quotient of the significands to 40 bits, rounded half
// away from zero on the exact remainder, so the result is the exact quotient
// rounded that way.
#include "f48_bits.hpp"

namespace numcon {

using namespace detail;

namespace {

// floor(n / d + 1/2) for n = ma * 2^k, with n / d in [2^39, 2^40).
inline uint64_t rounded_quotient(uint64_t ma, uint64_t mb, int k) {
#if defined(__x86_64__)
    // A single 128-by-64-bit divide; the high half (below 2^17) is less than
    // the divisor, so the quotient fits and the divide cannot trap.
    uint64_t lo = ma << k;
    uint64_t hi = ma >> (64 - k);
    uint64_t q;
    uint64_t rem;
    asm("divq %4" : "=a"(q), "=d"(rem) : "a"(lo), "d"(hi), "rm"(mb) : "cc");
#else
    unsigned __int128 n = static_cast<unsigned __int128>(ma) << k;
    uint64_t q = static_cast<uint64_t>(n / mb);
    uint64_t rem = static_cast<uint64_t>(n % mb);
#endif
    return q + (2 * rem >= mb);
}

// Images in and out, so that the result is assembled in a register once.
inline uint64_t f48_div_images(uint64_t ia, uint64_t ib, Where where) {
    uint32_t ea = f48_exponent_of(ia);
    uint32_t eb = f48_exponent_of(ib);
    // Tested first, so 0 / 0 is a division by zero too.
    if (eb == 0) [[unlikely]]
        f48_raise(200, where);
    if (ea == 0) return 0;

    uint64_t ma = f48_significand_of(ia);
    uint64_t mb = f48_significand_of(ib);
    uint32_t ge = ma >= mb;
    int32_t e = static_cast<int32_t>(ea) - static_cast<int32_t>(eb) + 128 + static_cast<int32_t>(ge);
    uint64_t r = rounded_quotient(ma, mb, 40 - static_cast<int>(ge));

    if (static_cast<uint32_t>(e - 1) >= 255) [[unlikely]] {
        if (e <= 0) return 0;
        f48_raise(205, where);
    }
    return f48_pack(f48_sign_of(ia) ^ f48_sign_of(ib), static_cast<uint32_t>(e), r);
}

} // namespace

Float48 f48_div(Float48 a, Float48 b, Where where) {
    return f48_from_image(f48_div_images(f48_image(a), f48_image(b), where));
}

} // namespace numcon
