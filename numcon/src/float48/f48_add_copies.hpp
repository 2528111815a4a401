// SPDX-License-Identifier: MIT
// The compiled copies of the Float48 addition, for the tests. On x86-64 Linux
// f48_add.cpp builds the addition twice, for the baseline processor and for
// those with lzcnt and BMI2, and the loader binds f48_add and the others to
// one of them: a machine runs only that one, so the tests run every copy
// through this table instead.
#pragma once

#include <cstdint>
#include <span>

#include <numcon/where.hpp>

// The link-time build of the programs (NUMCON_F48_INLINE_ADD) has one copy,
// to be inlined; so do other machines.
#if defined(__x86_64__) && defined(__linux__) && !defined(NUMCON_F48_INLINE_ADD)
#define NUMCON_F48_ADD_DISPATCH 1
#endif

namespace numcon::detail {

// The four entry points of one copy, as f48_image_add, f48_image_sub,
// f48_try_image_add and f48_try_image_sub take them.
struct F48AddCopy {
    const char* name;
    uint64_t (*add)(uint64_t a, uint64_t b, Where where);
    uint64_t (*sub)(uint64_t a, uint64_t b, Where where);
    uint64_t (*try_add)(uint64_t a, uint64_t b);
    uint64_t (*try_sub)(uint64_t a, uint64_t b);
};

// The copies that this machine can execute, the baseline first. Not used by
// the library itself: it lives in an object of its own, which no program
// links.
std::span<const F48AddCopy> f48_add_copies();

#if defined(NUMCON_F48_ADD_DISPATCH)
// Hidden: where the library is linked into a shared object, the resolvers,
// which run while the loader relocates it, still reach these directly, not
// through entries that the loader has yet to fill in.
#define NUMCON_F48_COPY [[gnu::visibility("hidden")]]
NUMCON_F48_COPY uint64_t f48_image_add_baseline(uint64_t a, uint64_t b, Where where);
NUMCON_F48_COPY uint64_t f48_image_sub_baseline(uint64_t a, uint64_t b, Where where);
NUMCON_F48_COPY uint64_t f48_try_image_add_baseline(uint64_t a, uint64_t b);
NUMCON_F48_COPY uint64_t f48_try_image_sub_baseline(uint64_t a, uint64_t b);
NUMCON_F48_COPY uint64_t f48_image_add_lzcnt(uint64_t a, uint64_t b, Where where);
NUMCON_F48_COPY uint64_t f48_image_sub_lzcnt(uint64_t a, uint64_t b, Where where);
NUMCON_F48_COPY uint64_t f48_try_image_add_lzcnt(uint64_t a, uint64_t b);
NUMCON_F48_COPY uint64_t f48_try_image_sub_lzcnt(uint64_t a, uint64_t b);
// Whether the processor has lzcnt, BMI and BMI2, as the loader's choice asks.
NUMCON_F48_COPY bool f48_has_lzcnt();
#endif

} // namespace numcon::detail
