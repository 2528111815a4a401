// SPDX-License-Identifier: MIT
#include "stepping.hpp"

namespace odestep {

using numcon::f48_add;
using numcon::f48_cos;
using numcon::f48_div;
using numcon::f48_exp, numcon::f48_ldexp;
using numcon::f48_mul;
using numcon::f48_sin;
using numcon::f48_sub;
using numcon::Float48;

StepState step_state;

namespace {

constexpr Float48 five{{0x83, 0x00, 0x00, 0x00, 0x00, 0x20}};
// The factors four, a half and two are powers of two: f48_ldexp scales by
// them exactly, to the image that f48_mul gives, without the
// multiplication.
constexpr Float48 three{{0x82, 0x00, 0x00, 0x00, 0x00, 0x40}};
// The Float48 nearest to 0.48.
constexpr Float48 curve_offset{{0x7F, 0x29, 0x5C, 0x8F, 0xC2, 0x75}};

} // namespace

// f(x, y, z) = z - 4y + 5; x is part of the shape of a right-hand side only.
[[gnu::flatten]] Float48 rhs(Float48 /*x*/, Float48 y, Float48 z) {
    const Float48 p = f48_ldexp(y, 2);
    const Float48 q = f48_sub(z, p);
    return f48_add(q, five);
}

// The printed digits depend on each rounding, so the operations below are
// neither regrouped nor shared beyond what is written: y_next is built from
// (z + z) + F1 h, not from the predicted slope B, which can differ in the last
// bit.
[[gnu::flatten]] StepResult heun_step(Float48 x, Float48 h, Float48 y_i, Float48 z_i) {
    const Float48 f1 = rhs(x, y_i, z_i);
    Float48 p = f48_mul(f1, h);
    Float48 s = f48_add(z_i, z_i);
    s = f48_add(s, p);
    const Float48 c = f48_ldexp(h, -1);
    s = f48_mul(c, s);
    const Float48 y_next = f48_add(s, y_i);

    // Euler predictor. rhs ignores the abscissa, so x stands in for x + h.
    Float48 a = f48_mul(h, z_i);
    a = f48_add(a, y_i);
    Float48 b = f48_mul(f1, h);
    b = f48_add(b, z_i);
    const Float48 f2 = rhs(x, a, b);

    s = f48_add(f1, f2);
    s = f48_mul(c, s);
    const Float48 z_next = f48_add(s, z_i);
    return {y_next, z_next};
}

// t = ((e^(2x) (cos x + sin x)) + (3x)/5) + 0.48, in this grouping.
[[gnu::flatten]] Float48 reference_curve(Float48 x) {
    Float48 p = f48_mul(three, x);
    p = f48_div(p, five);
    const Float48 s = f48_sin(x);
    const Float48 c = f48_cos(x);
    const Float48 w = f48_add(c, s);
    Float48 e = f48_ldexp(x, 1);
    e = f48_exp(e);
    Float48 r = f48_mul(e, w);
    r = f48_add(r, p);
    return f48_add(r, curve_offset);
}

// Repeated addition, not k * h: the printed abscissa carries the rounding of
// every step.
[[gnu::flatten]] void advance_abscissa() {
    step_state.x = f48_add(step_state.x, step_state.h);
}

} // namespace odestep
