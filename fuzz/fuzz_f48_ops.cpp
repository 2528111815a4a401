// Float48 arithmetic on arbitrary images, zeros with stray bits included: each
// operation against a reference written here in 128-bit integers, which also
// tells the operands that must fail. A failing operation ends the process, so
// those operands are left out and everything else is compared byte for byte.
#include <cmath>
#include <cstring>

#include <numcon/real.hpp>

#include "fuzz_check.hpp"

using numcon::Float48;
using numcon::Float80;
using u128 = unsigned __int128;

namespace {

constexpr uint64_t hidden_bit = uint64_t{1} << 39;

struct Parts {
    int exponent; // the exponent byte, 0 = zero
    bool negative;
    uint64_t significand; // 2^39 + fraction
};

Parts parts(const Float48& v) {
    uint64_t fraction = (uint64_t{v.bytes[5] & 0x7Fu} << 32) | (uint64_t{v.bytes[4]} << 24) |
                        (uint64_t{v.bytes[3]} << 16) | (uint64_t{v.bytes[2]} << 8) | v.bytes[1];
    return {v.bytes[0], (v.bytes[5] & 0x80) != 0, hidden_bit | fraction};
}

Float48 image(int exponent, bool negative, uint64_t significand) {
    uint64_t fraction = significand - hidden_bit;
    Float48 v{};
    v.bytes[0] = static_cast<uint8_t>(exponent);
    for (int i = 0; i < 5; ++i) v.bytes[1 + i] = static_cast<uint8_t>(fraction >> (8 * i));
    if (negative) v.bytes[5] |= 0x80;
    return v;
}

Float48 flip_sign(Float48 v) {
    v.bytes[5] ^= 0x80;
    return v;
}

struct Expected {
    bool fails;
    Float48 value;
};

constexpr Expected fails{true, {}};
constexpr Expected zero{false, {}};

// 48 bits S with bit 47 set, rounded by its guard byte, halves up; the
// exponent check comes after the carry.
Expected round_guard(uint64_t s, int exponent, bool negative) {
    uint64_t r = (s + 128) >> 8;
    if (r == uint64_t{1} << 40) {
        r = hidden_bit;
        ++exponent;
    }
    if (exponent >= 256) return fails;
    return {false, image(exponent, negative, r)};
}

Expected ref_add(Float48 a, Float48 b) {
    Parts pa = parts(a), pb = parts(b);
    if (pb.exponent == 0) return {false, a};
    if (pa.exponent == 0) return {false, b};
    Parts x = pa.exponent <= pb.exponent ? pa : pb;
    Parts y = pa.exponent <= pb.exponent ? pb : pa;
    const Float48& y_image = pa.exponent <= pb.exponent ? b : a;
    int d = y.exponent - x.exponent;
    if (d >= 41) return {false, y_image};
    uint64_t wy = y.significand << 8;
    uint64_t wx = (x.significand << 8) >> d;
    int e = y.exponent;
    if (x.negative == y.negative) {
        uint64_t s = wy + wx;
        if (s >= uint64_t{1} << 48) {
            s >>= 1;
            if (++e == 256) return fails;
        }
        return round_guard(s, e, x.negative);
    }
    int64_t diff = static_cast<int64_t>(wx) - static_cast<int64_t>(wy);
    bool negative = diff >= 0 ? x.negative : y.negative;
    uint64_t s = static_cast<uint64_t>(diff >= 0 ? diff : -diff);
    if (s == 0) return zero;
    while ((s & (uint64_t{1} << 47)) == 0) {
        s <<= 1;
        if (--e == 0) return zero;
    }
    return round_guard(s, e, negative);
}

Expected ref_mul(Float48 a, Float48 b) {
    Parts pa = parts(a), pb = parts(b);
    if (pa.exponent == 0 || pb.exponent == 0) return zero;
    uint64_t s = static_cast<uint64_t>((u128{pa.significand} * pb.significand) >> 32);
    int e = pa.exponent + pb.exponent - 128;
    if ((s & (uint64_t{1} << 47)) == 0) {
        s <<= 1;
        --e;
    }
    uint64_t r = (s + 128) >> 8;
    if (r == uint64_t{1} << 40) {
        r = hidden_bit;
        ++e;
    }
    if (e <= 0) return zero;
    if (e >= 256) return fails;
    return {false, image(e, pa.negative != pb.negative, r)};
}

Expected ref_div(Float48 a, Float48 b) {
    Parts pa = parts(a), pb = parts(b);
    if (pb.exponent == 0) return fails;
    if (pa.exponent == 0) return zero;
    int e;
    u128 numerator;
    if (pa.significand >= pb.significand) {
        e = pa.exponent - pb.exponent + 129;
        numerator = u128{pa.significand} << 40; // 2 x M_a x 2^39
    } else {
        e = pa.exponent - pb.exponent + 128;
        numerator = u128{pa.significand} << 41;
    }
    uint64_t r = static_cast<uint64_t>((numerator + pb.significand) / (u128{pb.significand} * 2));
    if (e <= 0) return zero;
    if (e >= 256) return fails;
    return {false, image(e, pa.negative != pb.negative, r)};
}

Float48 ref_from_int(int32_t n) {
    if (n == 0) return {};
    uint64_t m = n < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(n))
                       : static_cast<uint64_t>(n);
    int k = 64 - __builtin_clzll(m);
    return image(128 + k, n < 0, m << (40 - k));
}

Float80 ref_to_f80(Float48 a) {
    Parts p = parts(a);
    if (p.exponent == 0) return {0, 0};
    return {p.significand << 24,
            static_cast<uint16_t>((p.negative ? 0x8000 : 0) | (p.exponent + 16254))};
}

Expected ref_to_f48(Float80 v) {
    int e = (v.sign_exponent & 0x7FFF) - 16254;
    if (e <= 0) return zero;
    if (e >= 256) return fails;
    uint64_t r = v.significand >> 24;
    if (v.significand & (uint64_t{1} << 23)) ++r;
    if (r == uint64_t{1} << 40) {
        r = hidden_bit;
        if (++e == 256) return fails;
    }
    return {false, image(e, (v.sign_exponent & 0x8000) != 0, r)};
}

long double value_of(const Float48& v) {
    Parts p = parts(v);
    if (p.exponent == 0) return 0;
    long double x = std::ldexp(static_cast<long double>(p.significand), p.exponent - 129 - 39);
    return p.negative ? -x : x;
}

bool same(const Float48& a, const Float48& b) { return std::memcmp(a.bytes, b.bytes, 6) == 0; }
bool is_canonical_zero(const Float48& v) { return same(v, Float48{}); }

// A result is a nonzero image or the canonical zero; only an operand passed
// through unchanged may be a zero with other bits.
bool well_formed(const Float48& v) { return v.bytes[0] != 0 || is_canonical_zero(v); }

std::string hex(const Float48& v) { return fuzzing::hex_image(v.bytes, 6); }

void compare(const char* op, const Float48& a, const Float48& b, const Float48& got,
             const Expected& want) {
    FUZZ_CHECK(same(got, want.value), "%s(%s, %s) = %s, expected %s", op, hex(a).c_str(),
               hex(b).c_str(), hex(got).c_str(), hex(want.value).c_str());
}

void check_binary(Float48 a, Float48 b) {
    Expected sum = ref_add(a, b);
    if (!sum.fails) {
        Float48 got = numcon::f48_add(a, b);
        compare("f48_add", a, b, got, sum);
        if (a.bytes[0] != 0 && b.bytes[0] != 0) {
            FUZZ_CHECK(well_formed(got), "f48_add(%s, %s) = %s", hex(a).c_str(), hex(b).c_str(),
                       hex(got).c_str());
            Float48 swapped = numcon::f48_add(b, a);
            FUZZ_CHECK(same(got, swapped), "f48_add(%s, %s) = %s but the other order gives %s",
                       hex(a).c_str(), hex(b).c_str(), hex(got).c_str(), hex(swapped).c_str());
        }
    }
    Expected difference = ref_add(a, flip_sign(b));
    if (!difference.fails) compare("f48_sub", a, b, numcon::f48_sub(a, b), difference);

    Float48 self = numcon::f48_sub(a, a);
    if (a.bytes[0] != 0) {
        FUZZ_CHECK(is_canonical_zero(self), "f48_sub(x, x) = %s for x = %s", hex(self).c_str(),
                   hex(a).c_str());
    }

    Expected product = ref_mul(a, b);
    if (!product.fails) {
        Float48 got = numcon::f48_mul(a, b);
        compare("f48_mul", a, b, got, product);
        FUZZ_CHECK(well_formed(got), "f48_mul(%s, %s) = %s", hex(a).c_str(), hex(b).c_str(),
                   hex(got).c_str());
        Float48 swapped = numcon::f48_mul(b, a);
        FUZZ_CHECK(same(got, swapped), "f48_mul(%s, %s) = %s but the other order gives %s",
                   hex(a).c_str(), hex(b).c_str(), hex(got).c_str(), hex(swapped).c_str());
    }

    Expected quotient = ref_div(a, b);
    if (!quotient.fails) {
        Float48 got = numcon::f48_div(a, b);
        compare("f48_div", a, b, got, quotient);
        FUZZ_CHECK(well_formed(got), "f48_div(%s, %s) = %s", hex(a).c_str(), hex(b).c_str(),
                   hex(got).c_str());
    }
}

void check_conversions(Float48 a, Float80 wide, int32_t n) {
    Float48 from = numcon::f48_from_int(n);
    Float48 from_want = ref_from_int(n);
    FUZZ_CHECK(same(from, from_want), "f48_from_int(%d) = %s, expected %s", n, hex(from).c_str(),
               hex(from_want).c_str());

    Float80 widened = numcon::f48_to_f80(a);
    Float80 widened_want = ref_to_f80(a);
    FUZZ_CHECK(widened.significand == widened_want.significand &&
                   widened.sign_exponent == widened_want.sign_exponent,
               "f48_to_f80(%s) = %016llX %04X, expected %016llX %04X", hex(a).c_str(),
               static_cast<unsigned long long>(widened.significand), widened.sign_exponent,
               static_cast<unsigned long long>(widened_want.significand),
               widened_want.sign_exponent);
    Float48 back = numcon::f80_to_f48(widened);
    Float48 back_want = a.bytes[0] == 0 ? Float48{} : a;
    FUZZ_CHECK(same(back, back_want), "f80_to_f48(f48_to_f80(%s)) = %s", hex(a).c_str(),
               hex(back).c_str());

    // Narrowing is defined on normal values: the integer bit of every value
    // with a nonzero exponent field is set.
    if ((wide.sign_exponent & 0x7FFF) != 0) wide.significand |= uint64_t{1} << 63;
    Expected narrowed = ref_to_f48(wide);
    if (!narrowed.fails) {
        Float48 got = numcon::f80_to_f48(wide);
        FUZZ_CHECK(same(got, narrowed.value), "f80_to_f48(%016llX %04X) = %s, expected %s",
                   static_cast<unsigned long long>(wide.significand), wide.sign_exponent,
                   hex(got).c_str(), hex(narrowed.value).c_str());
    }
}

// Magnitude order of two images whose sign bits are ignored: exponent byte,
// then fraction.
bool magnitude_above(const Float48& a, const Float48& b) {
    Parts pa = parts(a), pb = parts(b);
    if (pa.exponent != pb.exponent) return pa.exponent > pb.exponent;
    return pa.exponent != 0 && pa.significand > pb.significand;
}

void check_elementary(Float48 x) {
    long double vx = value_of(x);
    Float48 sine = numcon::f48_sin(x);
    if (x.bytes[0] < 108) {
        FUZZ_CHECK(same(sine, x), "f48_sin(%s) = %s, expected its argument", hex(x).c_str(),
                   hex(sine).c_str());
    } else {
        FUZZ_CHECK(well_formed(sine), "f48_sin(%s) = %s", hex(x).c_str(), hex(sine).c_str());
        FUZZ_CHECK(std::fabs(value_of(sine)) <= 1.0L, "f48_sin(%s) = %s", hex(x).c_str(),
                   hex(sine).c_str());
        if (std::fabs(vx) < 16) {
            FUZZ_CHECK(std::fabs(value_of(sine) - std::sin(vx)) < 1e-9L, "f48_sin(%s) = %s",
                       hex(x).c_str(), hex(sine).c_str());
        }
    }
    Float48 cosine = numcon::f48_cos(x);
    FUZZ_CHECK(well_formed(cosine), "f48_cos(%s) = %s", hex(x).c_str(), hex(cosine).c_str());
    FUZZ_CHECK(std::fabs(value_of(cosine)) <= 1.0L, "f48_cos(%s) = %s", hex(x).c_str(),
               hex(cosine).c_str());
    if (std::fabs(vx) < 16) {
        FUZZ_CHECK(std::fabs(value_of(cosine) - std::cos(vx)) < 1e-9L, "f48_cos(%s) = %s",
                   hex(x).c_str(), hex(cosine).c_str());
    }

    // The exponential fails exactly above this magnitude, for either sign.
    constexpr Float48 exp_limit{{0x87, 0xE2, 0xC7, 0x33, 0x0F, 0x30}};
    if (!magnitude_above(x, exp_limit)) {
        Float48 e = numcon::f48_exp(x);
        FUZZ_CHECK(e.bytes[0] != 0 && (e.bytes[5] & 0x80) == 0, "f48_exp(%s) = %s",
                   hex(x).c_str(), hex(e).c_str());
        long double want = std::exp(vx);
        FUZZ_CHECK(std::fabs(value_of(e) - want) <= want * 1e-8L, "f48_exp(%s) = %s",
                   hex(x).c_str(), hex(e).c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::ByteReader in{data, size};
    Float48 a, b;
    in.take(a.bytes, 6);
    in.take(b.bytes, 6);
    Float80 wide;
    in.take(&wide.significand, 8);
    in.take(&wide.sign_exponent, 2);
    // Most exponent fields lie far outside the Float48 range; fold half of the
    // inputs into the window around it, so that both of its edges are reached.
    if (in.byte() & 1) {
        uint16_t field = wide.sign_exponent & 0x7FFF;
        wide.sign_exponent = static_cast<uint16_t>((wide.sign_exponent & 0x8000) |
                                                   (16250 + field % 264));
    }
    int32_t n;
    in.take(&n, 4);

    check_binary(a, b);
    check_binary(b, a);
    check_conversions(a, wide, n);
    check_elementary(a);
    check_elementary(b);
    return 0;
}
