#include "f48_mul_checked.hpp"
#include "f48_kernels.hpp"

namespace numcon::detail {

// The product's significand and rounding depend only on the two significands;
// the exponent bytes just add up (e_a + e_b - 128, one less after normalising,
// one more after a rounding carry). So the product is taken of both operands
// moved to the exponent byte of 1 (129), where it cannot leave the range, and
// the true exponent is put back afterwards with its own range test.
Float48 f48_mul_checked(Float48 a, Float48 b, bool& overflow) {
    overflow = false;
    const int ea = a.bytes[0];
    const int eb = b.bytes[0];
    if (ea == 0 || eb == 0) return Float48{};
    Float48 a1 = a;
    Float48 b1 = b;
    a1.bytes[0] = 129;
    b1.bytes[0] = 129;
    Float48 r = detail::f48_mul_inline(a1, b1, Where::current());
    const int e = r.bytes[0] + (ea - 129) + (eb - 129);
    if (e <= 0) return Float48{};
    if (e >= 256) {
        overflow = true;
        return Float48{};
    }
    r.bytes[0] = static_cast<uint8_t>(e);
    return r;
}

} // namespace numcon::detail
