// SPDX-License-Identifier: MIT
// 64-bit words into and out of GMP integers. GMP's own _ui functions take an
// unsigned long, which has 32 bits on the 32-bit targets.
#pragma once

#include <cstdint>
#include <stdexcept>

#include <gmp.h>

namespace testing_support {

inline void mpz_set_u64(mpz_t z, uint64_t x) {
    mpz_import(z, 1, -1, sizeof x, 0, 0, &x);
}

inline uint64_t mpz_get_u64(const mpz_t z) {
    uint64_t x = 0;
    if (mpz_sizeinbase(z, 2) > 64) throw std::logic_error("mpz too large");
    mpz_export(&x, nullptr, -1, sizeof x, 0, 0, z);
    return x;
}

} // namespace testing_support
