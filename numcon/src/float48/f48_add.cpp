// SPDX-License-Identifier: MIT
// Float48 addition and subtraction. The programs' printed digits depend on the
// alignment that drops bits without a sticky bit; see f48_add_images.
#include "checked/checked.hpp"
#include "float48/f48_add_copies.hpp"
#include "float48/f48_kernels.hpp"

// The programs' own compilation of the library (link-time optimisation, see
// numcon/CMakeLists.txt) defines NUMCON_F48_INLINE_ADD: there the addition is
// inlined into its callers, which saves more than the faster count of leading
// zeros would, and a function chosen at load time can never be inlined.
// f48_add_copies.hpp defines NUMCON_F48_ADD_DISPATCH where the choice is made.
#if defined(NUMCON_F48_ADD_DISPATCH)
#include <cpuid.h>
#endif

namespace numcon::detail {

#if defined(NUMCON_F48_ADD_DISPATCH)

// The count of leading zeros is on the addition's critical path, and bsr, the
// only count in the x86-64 baseline, takes about four cycles more than lzcnt.
// A second copy is built for the processors that have lzcnt (and the
// flag-free shifts of BMI2) and chosen once, when the program is loaded.
// (target_clones would say the same shorter, but clang 14 then compiles the
// only copy for the newer processors when the function was declared before.)
// The copies have external names so that the tests can run each of them
// (f48_add_copies.hpp); nothing calls them but through the resolvers below.

uint64_t f48_image_add_baseline(uint64_t a, uint64_t b, Where where) {
    return f48_checked(f48_add_images(a, b), where);
}
uint64_t f48_image_sub_baseline(uint64_t a, uint64_t b, Where where) {
    return f48_checked(f48_add_images(a, b ^ f48_sign_bit), where);
}
uint64_t f48_try_image_add_baseline(uint64_t a, uint64_t b) {
    return f48_packed(f48_add_images(a, b));
}
uint64_t f48_try_image_sub_baseline(uint64_t a, uint64_t b) {
    return f48_packed(f48_add_images(a, b ^ f48_sign_bit));
}
[[gnu::target("lzcnt,bmi,bmi2")]] uint64_t f48_image_add_lzcnt(uint64_t a, uint64_t b,
                                                               Where where) {
    return f48_checked(f48_add_images(a, b), where);
}
[[gnu::target("lzcnt,bmi,bmi2")]] uint64_t f48_image_sub_lzcnt(uint64_t a, uint64_t b,
                                                               Where where) {
    return f48_checked(f48_add_images(a, b ^ f48_sign_bit), where);
}
[[gnu::target("lzcnt,bmi,bmi2")]] uint64_t f48_try_image_add_lzcnt(uint64_t a, uint64_t b) {
    return f48_packed(f48_add_images(a, b));
}
[[gnu::target("lzcnt,bmi,bmi2")]] uint64_t f48_try_image_sub_lzcnt(uint64_t a, uint64_t b) {
    return f48_packed(f48_add_images(a, b ^ f48_sign_bit));
}

// The resolvers run in the dynamic loader while it relocates the program,
// before anything else of it, the sanitizers' run-time included: so cpuid is
// asked through the macros of <cpuid.h> (no call, no memory) in functions the
// sanitizers leave alone.
#define NUMCON_F48_LOADER_SAFE __attribute__((no_sanitize("address", "undefined")))

NUMCON_F48_LOADER_SAFE bool f48_has_lzcnt() {
    unsigned eax, ebx, ecx, edx;
    __cpuid(0x80000000, eax, ebx, ecx, edx);
    if (eax < 0x80000001) return false;
    __cpuid(0x80000001, eax, ebx, ecx, edx);
    if (!(ecx & bit_LZCNT)) return false;
    __cpuid(0, eax, ebx, ecx, edx);
    if (eax < 7) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & bit_BMI) && (ebx & bit_BMI2);
}

namespace {

using AddFunction = uint64_t (*)(uint64_t, uint64_t, Where);
using TryAddFunction = uint64_t (*)(uint64_t, uint64_t);

} // namespace

// The resolvers have external C names: the ifunc attribute names its resolver
// by its symbol, and clang gives a static extern "C" function a mangled one.
extern "C" {
NUMCON_F48_LOADER_SAFE AddFunction numcon_f48_resolve_add() {
    return f48_has_lzcnt() ? f48_image_add_lzcnt : f48_image_add_baseline;
}
NUMCON_F48_LOADER_SAFE AddFunction numcon_f48_resolve_sub() {
    return f48_has_lzcnt() ? f48_image_sub_lzcnt : f48_image_sub_baseline;
}
NUMCON_F48_LOADER_SAFE TryAddFunction numcon_f48_resolve_try_add() {
    return f48_has_lzcnt() ? f48_try_image_add_lzcnt : f48_try_image_add_baseline;
}
NUMCON_F48_LOADER_SAFE TryAddFunction numcon_f48_resolve_try_sub() {
    return f48_has_lzcnt() ? f48_try_image_sub_lzcnt : f48_try_image_sub_baseline;
}
}

uint64_t f48_image_add(uint64_t, uint64_t, Where) __attribute__((ifunc("numcon_f48_resolve_add")));
uint64_t f48_image_sub(uint64_t, uint64_t, Where) __attribute__((ifunc("numcon_f48_resolve_sub")));

uint64_t f48_try_image_add(uint64_t, uint64_t) __attribute__((ifunc("numcon_f48_resolve_try_add")));
uint64_t f48_try_image_sub(uint64_t, uint64_t) __attribute__((ifunc("numcon_f48_resolve_try_sub")));

} // namespace numcon::detail

#else

uint64_t f48_image_add(uint64_t a, uint64_t b, Where where) {
    return f48_checked(f48_add_images(a, b), where);
}

uint64_t f48_image_sub(uint64_t a, uint64_t b, Where where) {
    return f48_checked(f48_add_images(a, b ^ f48_sign_bit), where);
}

uint64_t f48_try_image_add(uint64_t a, uint64_t b) {
    return f48_packed(f48_add_images(a, b));
}

uint64_t f48_try_image_sub(uint64_t a, uint64_t b) {
    return f48_packed(f48_add_images(a, b ^ f48_sign_bit));
}

} // namespace numcon::detail

#endif
