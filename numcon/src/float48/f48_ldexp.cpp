// SPDX-License-Identifier: MIT
// Float48 scaling by a power of two: a nonzero product a * 2^n is exact, so it
// is `a` with its exponent byte moved by n, the same image f48_mul gives with
// the factor 2^n, without the multiplication. Outside the range it is what the
// multiplication's rounding makes of it: the canonical zero below, an
// overflow above.
#include "checked/checked.hpp"
#include "float48/f48_kernels.hpp"

namespace numcon::detail {

namespace {

F48Bits f48_ldexp_images(uint64_t a, int n) {
    const int64_t e = f48_exponent_of(a);
    if (e == 0) return f48_exact(0);
    const int64_t biased = e + n;
    if (biased < 1) return f48_exact(0);
    if (biased > 255) return {0, Fault::overflow};
    return f48_exact(a + static_cast<uint64_t>(biased - e));
}

} // namespace

uint64_t f48_image_ldexp(uint64_t a, int n, Where where) {
    return f48_checked(f48_ldexp_images(a, n), where);
}

uint64_t f48_try_image_ldexp(uint64_t a, int n) {
    return f48_packed(f48_ldexp_images(a, n));
}

} // namespace numcon::detail
