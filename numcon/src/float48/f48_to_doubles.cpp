// SPDX-License-Identifier: MIT
// The doubles of a run of records, for files of them: f48_to_double of each,
// two at a time in a vector of two 64-bit lanes (SSE2 or NEON, through the
// compilers' vector extension) where the processor has one.
#include <cstring>

#include <numcon/float48.hpp>

namespace numcon {

namespace {

Float48 load(const unsigned char* p) {
    Float48 v;
    std::memcpy(v.bytes, p, sizeof v.bytes);
    return v;
}

template <std::size_t Stride>
void convert(const unsigned char* p, std::size_t stride, std::size_t count, unsigned char* out) {
    if constexpr (Stride != 0) stride = Stride;
    std::size_t i = 0;
#if defined(__SSE2__) || defined(__ARM_NEON)
    using Lanes = uint64_t __attribute__((vector_size(16)));
    // Each record read as eight bytes where the two after it are still in the
    // run (all but the last, as the stride is at least 6), the two bytes too
    // many falling out of the masks; the lanes compute detail::f48_double_bits.
    constexpr uint64_t fraction = detail::f48_fraction_field
                                  << (52 - detail::f48_fraction_bits - detail::f48_fraction_shift);
    for (; i + 2 < count; i += 2) {
        uint64_t a, b;
        std::memcpy(&a, p + i * stride, sizeof a);
        std::memcpy(&b, p + (i + 1) * stride, sizeof b);
        const Lanes v = {a, b};
        const Lanes e = v & detail::f48_exponent_field;
        Lanes bits = ((v << (52 - detail::f48_fraction_bits - detail::f48_fraction_shift)) &
                      fraction) |
                     ((v << (63 - detail::f48_sign_shift)) & (uint64_t{1} << 63)) |
                     ((e + (1023 - detail::f48_exponent_bias)) << 52);
        bits &= -((e + detail::f48_exponent_field) >> 8); // all ones unless e = 0
        std::memcpy(out + i * sizeof(double), &bits, sizeof bits);
    }
#endif
    for (; i < count; ++i) {
        const uint64_t bits = detail::f48_double_bits(detail::f48_image(load(p + i * stride)));
        std::memcpy(out + i * sizeof(double), &bits, sizeof bits);
    }
}

} // namespace

void f48_to_doubles(const void* records, std::size_t stride, std::size_t count, void* out) {
    const auto* p = static_cast<const unsigned char*>(records);
    auto* o = static_cast<unsigned char*>(out);
    // The packed array, the common case, with its stride known to the compiler.
    if (stride == sizeof(Float48))
        convert<sizeof(Float48)>(p, stride, count, o);
    else
        convert<0>(p, stride, count, o);
}

} // namespace numcon
