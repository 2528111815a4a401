// SPDX-License-Identifier: MIT
// The Float80 backend that is built (x87 or software) against MPFR at 64-bit
// precision with the extended exponent range and emulated denormals, and a
// table of the x87's results for the encodings MPFR has no notion of.
#include <gtest/gtest.h>

#include <cstdint>

#define MPFR_USE_INTMAX_T 1
#include <mpfr.h>

#include "float80/f80_backend.hpp"
#include "support/f80_random.hpp"
#include "support/mpfr_reference.hpp"
#include "u128.hpp"

namespace {

using numcon::Float80;
using numcon::detail::F80Result;
using namespace numcon::detail;
using testing_support::f80_hex;
using testing_support::f80_same;
using testing_support::F80Pairing;
using testing_support::F80Random;

constexpr int32_t bias = 16383;
// MPFR exponents (value in [2^(e-1), 2^e)): the smallest denormal 2^-16445
// has -16444, the largest finite value just below 2^16384 has 16384.
constexpr mpfr_exp_t emin_denormal = -16444;
constexpr mpfr_exp_t emax_extended = 16384;

// Restores MPFR's exponent range however a test ends.
struct ExtendedRange {
    // Member initialisers run before the constructor's body, so the old limits are saved before
    // they are replaced.
    mpfr_exp_t old_emin = mpfr_get_emin(), old_emax = mpfr_get_emax();
    ExtendedRange() {
        mpfr_set_emin(emin_denormal);
        mpfr_set_emax(emax_extended);
    }
    ~ExtendedRange() {
        mpfr_set_emin(old_emin);
        mpfr_set_emax(old_emax);
    }
};

using testing_support::Mpfr;

// True for the operands MPFR can represent. Exponent 7FFF means infinity or NaN, and a nonzero
// exponent with bit 63 clear is an encoding the x87 refuses. With exponent 0 both settings of bit
// 63 are accepted, so pseudo-denormals stay in the comparison.
bool finite_supported(Float80 v) {
    uint16_t e = v.sign_exponent & 0x7FFF;
    return e != 0x7FFF && (e == 0 || (v.significand >> 63) != 0);
}

// The exact value, in the extended exponent range.
void to_mpfr(mpfr_t out, Float80 v) {
    testing_support::mpfr_of_f80(out, v);
}

// Only for values that fit the format exactly (denormals already rounded).
Float80 from_mpfr(const mpfr_t x) {
    uint16_t sign = mpfr_signbit(x) ? 0x8000 : 0;
    if (mpfr_zero_p(x)) return {0, sign};
    if (mpfr_inf_p(x)) return {1ULL << 63, static_cast<uint16_t>(sign | 0x7FFF)};
    Mpfr scaled;
    mpfr_exp_t e = mpfr_get_exp(x);
    // Scales the magnitude into [2^63, 2^64), which makes it a 64-bit integer with its top bit
    // set. For 1, e is 1 and the result is 2^63.
    mpfr_mul_2si(scaled.v, x, 64 - e, MPFR_RNDN);
    mpfr_abs(scaled.v, scaled.v, MPFR_RNDN);
    uint64_t sig = mpfr_get_uj(scaled.v, MPFR_RNDN);
    // MPFR's exponent is one more than that of a leading-one significand, hence the -1: for the
    // value 1 this gives 1 - 1 + 16383 = 0x3FFF.
    int32_t exp = static_cast<int32_t>(e) - 1 + bias;
    if (exp <= 0) {
        // A denormal moves right until its scale is that of exponent 1. For 2^-16445, exp is -62
        // and the shift is 63, which leaves 1. Only zero bits drop out if the value was already
        // rounded to the format.
        sig >>= 1 - exp;
        exp = 0;
    }
    return {sig, static_cast<uint16_t>(sign | exp)};
}

using MpfrOp = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

// The IEEE result with the x87's flags: underflow only for a result that is
// inexact and tiny after rounding (below 2^-16382 when rounded to 64 bits
// with an unbounded exponent).
F80Result reference(MpfrOp op, Float80 a, Float80 b) {
    Mpfr x, y, r, unbounded;
    uint8_t flags = 0;
    {
        ExtendedRange range;
        to_mpfr(x.v, a);
        to_mpfr(y.v, b);
        // MPFR's flags stay set until cleared, so an overflow from an earlier call would otherwise
        // count here.
        mpfr_clear_flags();
        int t = op(r.v, x.v, y.v, MPFR_RNDN);
        bool overflow = mpfr_overflow_p();
        // Rounds again to the fewer bits a denormal has. The first rounding's direction goes in
        // through t, which prevents a double rounding error, and the new t says whether the final
        // result is exact. It uses the current minimum exponent, so it must run inside this scope.
        t = mpfr_subnormalize(r.v, t, MPFR_RNDN);
        if (overflow) flags |= f80_flag_overflow;
        if (t != 0) flags |= f80_flag_inexact;
    }
    // The narrow range is gone by now, so this result is rounded to 64 bits without a lower limit
    // in reach. An MPFR exponent of -16382 or less means a value below 2^-16382; the smallest
    // normal number itself has -16381.
    op(unbounded.v, x.v, y.v, MPFR_RNDN);
    if ((flags & f80_flag_inexact) && !mpfr_zero_p(unbounded.v) &&
        mpfr_get_exp(unbounded.v) <= -16382) {
        flags |= f80_flag_underflow;
    }
    return {from_mpfr(r.v), flags};
}

// `reference` must be the MPFR counterpart of `backend`, and `pairing` selects how operands are
// drawn. Subtraction shares the pairing of addition.
struct BinaryCase {
    const char* name;
    F80Result (*backend)(Float80, Float80);
    MpfrOp reference;
    F80Pairing pairing;
};

// Shown by GoogleTest beside the case's name instead of the record's raw bytes.
void PrintTo(const BinaryCase& c, std::ostream* os) {
    *os << c.name;
}

const BinaryCase binary_cases[] = {
    {"add", f80_masked_add, mpfr_add, F80Pairing::add},
    {"sub", f80_masked_sub, mpfr_sub, F80Pairing::add},
    {"mul", f80_masked_mul, mpfr_mul, F80Pairing::mul},
    {"div", f80_masked_div, mpfr_div, F80Pairing::div},
};

class F80Mpfr : public testing::TestWithParam<BinaryCase> {};

TEST_P(F80Mpfr, MatchesMpfrOnFiniteOperands) {
    const BinaryCase& c = GetParam();
    // The seed depends on the first two letters of the name, so each operation gets its own
    // sequence, the same on each run.
    F80Random random(0xA11CE + static_cast<uint64_t>(c.name[0]) * 131 + c.name[1]);
    uint64_t n = testing_support::scaled_count(5e5);
    int failures = 0;
    uint64_t checked = 0;
    for (uint64_t i = 0; i < n && failures < 10; ++i) {
        Float80 a, b;
        random.pair(c.pairing, a, b);
        if (!finite_supported(a) || !finite_supported(b)) continue;
        // The reference does not produce a divide-by-zero flag and from_mpfr has no case for the
        // NaN of 0/0, so zero divisors are left to the table.
        if (c.pairing == F80Pairing::div && b.significand == 0) continue;
        ++checked;
        F80Result got = c.backend(a, b), want = reference(c.reference, a, b);
        if (!f80_same(got.value, want.value) || got.flags != want.flags) {
            ++failures;
            ADD_FAILURE() << c.name << "(" << f80_hex(a) << ", " << f80_hex(b) << "): got "
                          << f80_hex(got.value) << " flags " << int(got.flags) << ", MPFR "
                          << f80_hex(want.value) << " flags " << int(want.flags);
        }
    }
    // Skipped pairs do not count. If the generator gave mostly unsupported operands, the test
    // would fail here and not pass on a handful of comparisons.
    EXPECT_GT(checked, n / 2);
}

INSTANTIATE_TEST_SUITE_P(Ops, F80Mpfr, testing::ValuesIn(binary_cases),
                         [](const testing::TestParamInfo<BinaryCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(F80Mpfr, RoundIntMatchesMpfr) {
    F80Random random(0xB0B);
    uint64_t n = testing_support::scaled_count(2e5);
    int failures = 0;
    for (uint64_t i = 0; i < n && failures < 10; ++i) {
        // Bounds near the bias give values around one half, values with a fraction, and values
        // from 2^63 up, where 64 bits leave no room for one. One draw in eight is meant for
        // special values, and those that are not finite are skipped below.
        Float80 a = random.below(8) == 0
                        ? random.special()
                        : random.normal(bias - 4 + static_cast<int32_t>(random.below(72)));
        if (!finite_supported(a)) continue;
        Mpfr x, r;
        to_mpfr(x.v, a);
        int t = mpfr_rint(r.v, x.v, MPFR_RNDN);
        // mpfr_rint returns nonzero when the input was not an integer, and that is the only flag
        // expected, even for denormals that round to zero.
        F80Result want{from_mpfr(r.v), static_cast<uint8_t>(t != 0 ? f80_flag_inexact : 0)};
        F80Result got = f80_masked_round_int(a);
        if (!f80_same(got.value, want.value) || got.flags != want.flags) {
            ++failures;
            ADD_FAILURE() << "round_int(" << f80_hex(a) << "): got " << f80_hex(got.value)
                          << " flags " << int(got.flags) << ", MPFR " << f80_hex(want.value)
                          << " flags " << int(want.flags);
        }
    }
}

// What the x87 delivers where MPFR cannot say: NaNs (a quiet NaN operand is
// invalid here too), infinities, zeros, and the encodings the x87 refuses.
struct SpecialCase {
    const char* op;
    Float80 a, b, result;
    uint8_t flags;
};

// Bit 63 is the explicit integer bit, which a normal Float80 must have set.
constexpr uint64_t top = 1ULL << 63;
constexpr Float80 one{top, 0x3FFF}, minus_one{top, 0xBFFF}, zero{0, 0}, minus_zero{0, 0x8000};
constexpr Float80 inf{top, 0x7FFF}, minus_inf{top, 0xFFFF};
constexpr Float80 qnan1{0xC000000000000001ULL, 0x7FFF}, qnan2_neg{0xC000000000000002ULL, 0xFFFF};
constexpr Float80 qnan1_neg{0xC000000000000001ULL, 0xFFFF};
// Bit 62 tells the kinds of NaN apart: clear is signalling, set is quiet. Quieting sets it, so
// significand 8000000000000005 comes out as C000000000000005.
constexpr Float80 snan5{0x8000000000000005ULL, 0x7FFF}, snan5_neg{0x8000000000000005ULL, 0xFFFF};
// Quieted, this significand would exceed that of qnan1. The rows that pair the two in both orders
// therefore catch a backend that compares significands after quieting.
constexpr Float80 snan_big{0xBFFFFFFFFFFFFFFFULL, 0x7FFF};
constexpr Float80 pseudo_nan{0x4000000000000000ULL, 0x7FFF}, pseudo_inf{0, 0x7FFF};
constexpr Float80 unnormal{0x4000000000000000ULL, 0x3FFF}, pseudo_zero{0, 0x3FFF};
// The pseudo-denormal has exponent 0 and the integer bit set, which gives it the same value as
// normal_min; adding zero turns it into that normal encoding.
constexpr Float80 denormal_min{1, 0}, pseudo_denormal{top, 0}, normal_min{top, 1};
constexpr Float80 largest{~0ULL, 0x7FFE}, half{top, 0x3FFE};
constexpr Float80 indefinite{0xC000000000000000ULL, 0xFFFF}; // "real indefinite"
constexpr uint8_t inv = f80_flag_invalid, dz = f80_flag_divzero, ovf = f80_flag_overflow,
                  unf = f80_flag_underflow, inx = f80_flag_inexact;

// Underflow needs an inexact result: normal_min * half is tiny but exact and raises nothing.
// denormal_min * half is 2^-16446, halfway between 0 and the smallest denormal; the tie goes to
// the even zero and raises underflow and inexact.
const SpecialCase special_cases[] = {
    // NaN propagation: a quiet NaN wins over a signalling one, else the larger
    // significand, else the positive sign; a signalling NaN comes out quiet.
    {"add", one, qnan1, qnan1, inv},
    {"add", qnan1, qnan2_neg, qnan2_neg, inv},
    {"add", qnan1_neg, qnan1, qnan1, inv},
    {"add", qnan1, qnan1_neg, qnan1, inv},
    {"add", snan5, one, {0xC000000000000005ULL, 0x7FFF}, inv},
    {"add", snan_big, qnan1, qnan1, inv},
    {"add", qnan1, snan_big, qnan1, inv},
    {"add", snan5_neg, snan5, {0xC000000000000005ULL, 0x7FFF}, inv},
    {"sub", one, qnan2_neg, qnan2_neg, inv}, // the NaN keeps its sign
    {"mul", snan5_neg, minus_one, {0xC000000000000005ULL, 0xFFFF}, inv},
    {"div", qnan1, zero, qnan1, inv},
    // Unsupported encodings give the real indefinite, even beside a NaN.
    {"add", pseudo_nan, one, indefinite, inv},
    {"add", qnan1, pseudo_inf, indefinite, inv},
    {"mul", unnormal, one, indefinite, inv},
    {"add", pseudo_zero, one, indefinite, inv},
    // Invalid operations and infinities.
    {"sub", inf, inf, indefinite, inv},
    {"add", inf, minus_inf, indefinite, inv},
    {"add", inf, inf, inf, 0},
    {"mul", zero, minus_inf, indefinite, inv},
    {"div", zero, minus_zero, indefinite, inv},
    {"div", inf, inf, indefinite, inv},
    {"div", inf, zero, inf, 0},
    {"div", one, minus_inf, minus_zero, 0},
    {"mul", minus_inf, minus_one, inf, 0},
    // Division by zero.
    {"div", one, zero, inf, dz},
    {"div", minus_one, zero, minus_inf, dz},
    {"div", denormal_min, minus_zero, minus_inf, dz},
    // Signed zeros.
    {"add", minus_zero, minus_zero, minus_zero, 0},
    {"sub", minus_zero, zero, minus_zero, 0},
    {"add", minus_zero, zero, zero, 0},
    {"sub", one, one, zero, 0},
    {"mul", minus_one, zero, minus_zero, 0},
    // Range: overflow to infinity, gradual underflow, pseudo-denormals.
    {"add", largest, largest, inf, ovf | inx},
    {"mul", normal_min, half, {top >> 1, 0}, 0},
    {"mul", denormal_min, half, zero, unf | inx},
    {"add", zero, pseudo_denormal, normal_min, 0},
    {"add", zero, denormal_min, denormal_min, 0},
    {"sub", pseudo_denormal, denormal_min, {top - 1, 0}, 0},
    {"div", denormal_min, denormal_min, one, 0},
    // Tininess after rounding: (1 - 2^-126) * 2^-16382 rounds to 2^-16382.
    {"mul", {~0ULL - 1, 1}, {top | 1, 0x3FFE}, normal_min, inx},
};

// Looks only at the first letter, which differs among the four names. Any other letter divides, so
// a new operation in the table needs a case here.
F80Result apply(const char* op, Float80 a, Float80 b) {
    switch (op[0]) {
    case 'a': return f80_masked_add(a, b);
    case 's': return f80_masked_sub(a, b);
    case 'm': return f80_masked_mul(a, b);
    default: return f80_masked_div(a, b);
    }
}

TEST(F80Special, MatchesX87Table) {
    for (const SpecialCase& c : special_cases) {
        F80Result r = apply(c.op, c.a, c.b);
        EXPECT_TRUE(f80_same(r.value, c.result) && r.flags == c.flags)
            << c.op << "(" << f80_hex(c.a) << ", " << f80_hex(c.b) << ") = " << f80_hex(r.value)
            << " flags " << int(r.flags) << ", expected " << f80_hex(c.result) << " flags "
            << int(c.flags);
    }
}

TEST(F80Special, RoundIntTable) {
    // Ties go to the even neighbour: 0.5 becomes 0 and -0.5 becomes -0, keeping its sign. The
    // largest finite value is already an integer, so it returns unchanged without the inexact
    // flag.
    const SpecialCase cases[] = {
        {"rnd", half, {}, zero, inx},
        {"rnd", {top, 0xBFFE}, {}, minus_zero, inx},
        {"rnd", {0xC000000000000000ULL, 0x3FFF}, {}, {top, 0x4000}, inx}, // 1.5 -> 2
        {"rnd", {0xA000000000000000ULL, 0x4000}, {}, {top, 0x4000}, inx}, // 2.5 -> 2
        {"rnd", denormal_min, {}, zero, inx},
        {"rnd", pseudo_denormal, {}, zero, inx},
        {"rnd", qnan1, {}, qnan1, inv},
        {"rnd", snan5, {}, {0xC000000000000005ULL, 0x7FFF}, inv},
        {"rnd", unnormal, {}, indefinite, inv},
        {"rnd", minus_inf, {}, minus_inf, 0},
        {"rnd", largest, {}, largest, 0},
    };
    for (const SpecialCase& c : cases) {
        F80Result r = f80_masked_round_int(c.a);
        EXPECT_TRUE(f80_same(r.value, c.result) && r.flags == c.flags)
            << "round_int(" << f80_hex(c.a) << ") = " << f80_hex(r.value) << " flags "
            << int(r.flags) << ", expected " << f80_hex(c.result) << " flags " << int(c.flags);
    }
}

} // namespace

// Results at the edges of the normal range, where the rounding meets the
// limits: the lowest normal exponents 1 and 2, every depth of the denormals
// below them down to where everything rounds to zero (each shift of the
// significand decides which bits fall into the sticky bit), the highest 7FFD
// and 7FFE and the overflow just above, each reached with significands that
// round up out of all ones or lie on a tie. Random exponents land there too
// rarely to tell an edge moved by one.
TEST_P(F80Mpfr, ResultsAtTheEdgesOfTheNormalRange) {
    const BinaryCase& c = GetParam();
    F80Random random(0xED6E + static_cast<uint64_t>(c.name[0]) * 131 + c.name[1]);
    const int32_t edges[] = {1,   2,   3,   0x7FFC, 0x7FFD, 0x7FFE, 0,    -1,  -62,
                             -63, -64, -65, -66,    -126,   -127,   -128, -129};
    const uint64_t n = testing_support::scaled_count(2e5);
    int failures = 0;
    for (uint64_t i = 0; i < n && failures < 10; ++i) {
        // Half the cases at a fixed edge, half at any depth of the denormals.
        const int32_t target =
            i % 2 ? edges[(i / 2) % std::size(edges)] : -static_cast<int32_t>(random.below(132));
        // All ones, one unit below a power of two, or any significand.
        auto sig = [&]() -> uint64_t {
            switch (random.below(5)) {
            case 0: return ~0ULL;
            case 1: return ~0ULL << random.below(8);
            case 2: return 1ULL << 63 | 1ULL << random.below(63);
            default: return random.significand() | 1ULL << 63;
            }
        };
        const uint16_t sa = random.below(2) ? 0x8000 : 0, sb = random.below(2) ? 0x8000 : 0;
        int32_t ea, eb;
        switch (c.pairing) {
        case F80Pairing::add:
            ea = target;
            eb =
                target - static_cast<int32_t>(random.below(3) ? random.below(3) : random.below(70));
            break;
        case F80Pairing::mul:
            if (target >= 0x7FFD && random.below(2)) {
                // A product just below 2^127, half of them within a rounding
                // of it: at the top of the range they overflow by rounding.
                const uint64_t ma = 0xB504F333F9DE6484ULL + (random.bits() >> 24); // sqrt(2) 2^63
                const uint64_t mb =
                    static_cast<uint64_t>(((numcon::detail::u128{1} << 127) - 1) / ma);
                ea = bias + static_cast<int32_t>(random.below(40));
                eb = target - ea + bias;
                const Float80 a{ma, static_cast<uint16_t>(sa | ea)},
                    b{mb, static_cast<uint16_t>(sb | eb)};
                const F80Result got = c.backend(a, b), want = reference(c.reference, a, b);
                const F80ErrorResult e = f80_error_mul(a, b);
                const uint8_t errors = f80_flag_invalid | f80_flag_divzero | f80_flag_overflow;
                if (!f80_same(got.value, want.value) || got.flags != want.flags ||
                    e.significand != got.value.significand ||
                    e.sign_exponent != got.value.sign_exponent ||
                    (e.flags & errors) != (got.flags & errors)) {
                    ++failures;
                    ADD_FAILURE() << "mul(" << f80_hex(a) << ", " << f80_hex(b) << "): got "
                                  << f80_hex(got.value) << " flags " << int(got.flags) << ", MPFR "
                                  << f80_hex(want.value) << " flags " << int(want.flags)
                                  << ", error-only form " << f80_hex(f80_error_value(e))
                                  << " flags " << int(e.flags);
                }
                continue;
            }
            // At the bottom one tiny factor, at the top two of middle size.
            ea = target < 100 ? 1 + static_cast<int32_t>(random.below(200))
                              : bias - 40 + static_cast<int32_t>(random.below(80));
            eb = target - ea + bias - static_cast<int32_t>(random.below(2));
            break;
        default:
            if (target < 100) {
                ea = 1 + static_cast<int32_t>(random.below(200));
                eb = ea - target + bias - static_cast<int32_t>(random.below(2));
            } else {
                eb = bias - 40 + static_cast<int32_t>(random.below(80));
                ea = target + eb - bias + static_cast<int32_t>(random.below(2));
            }
            break;
        }
        if (ea < 1 || ea > 0x7FFE || eb < 1 || eb > 0x7FFE) continue;
        Float80 a{sig(), static_cast<uint16_t>(sa | ea)}, b{sig(), static_cast<uint16_t>(sb | eb)};
        if (random.below(2)) std::swap(a, b);
        const F80Result got = c.backend(a, b), want = reference(c.reference, a, b);
        if (!f80_same(got.value, want.value) || got.flags != want.flags) {
            ++failures;
            ADD_FAILURE() << c.name << "(" << f80_hex(a) << ", " << f80_hex(b) << "): got "
                          << f80_hex(got.value) << " flags " << int(got.flags) << ", MPFR "
                          << f80_hex(want.value) << " flags " << int(want.flags);
        }
        // The error-only form behind the public operation: the same bits and
        // the same errors.
        const F80ErrorResult e = c.name[0] == 'a'   ? f80_error_add(a, b)
                                 : c.name[0] == 's' ? f80_error_sub(a, b)
                                 : c.name[0] == 'm' ? f80_error_mul(a, b)
                                                    : f80_error_div(a, b);
        const uint8_t errors = f80_flag_invalid | f80_flag_divzero | f80_flag_overflow;
        if (e.significand != got.value.significand || e.sign_exponent != got.value.sign_exponent ||
            (e.flags & errors) != (got.flags & errors)) {
            ++failures;
            ADD_FAILURE() << c.name << "(" << f80_hex(a) << ", " << f80_hex(b)
                          << "): error-only form " << f80_hex(f80_error_value(e)) << " flags "
                          << int(e.flags) << ", full " << f80_hex(got.value) << " flags "
                          << int(got.flags);
        }
    }
}

// Tininess is judged after rounding, as on the x87: a product whose exact
// value lies half a unit below 2^-16382, with an all-ones significand, rounds
// up to the smallest normal and raises no underflow; one a little further down
// stays denormal and does. (2^65 - 1 = 31 * 8191 * 145295143558111.)
TEST(F80Mpfr, UnderflowOnlyWhenTinyAfterRounding) {
    const uint64_t ma = uint64_t{31 * 8191} << 46, mb = uint64_t{145295143558111} << 16;
    for (const int32_t ea : {1, 2, 100, 8000, bias}) {
        for (const int32_t down : {0, 1}) {
            for (const uint16_t signs : {0, 1, 2, 3}) {
                const int32_t eb = bias - ea - down;
                if (eb < 1) continue;
                const Float80 a{ma, static_cast<uint16_t>((signs & 1 ? 0x8000 : 0) | ea)};
                const Float80 b{mb, static_cast<uint16_t>((signs & 2 ? 0x8000 : 0) | eb)};
                const F80Result got = f80_masked_mul(a, b), want = reference(mpfr_mul, a, b);
                EXPECT_TRUE(f80_same(got.value, want.value) && got.flags == want.flags)
                    << "mul(" << f80_hex(a) << ", " << f80_hex(b) << "): got " << f80_hex(got.value)
                    << " flags " << int(got.flags) << ", MPFR " << f80_hex(want.value) << " flags "
                    << int(want.flags);
                if (down == 0) {
                    EXPECT_EQ(want.flags, f80_flag_inexact) << f80_hex(want.value);
                    EXPECT_EQ(want.value.sign_exponent & 0x7FFF, 1);
                }
            }
        }
    }
}
