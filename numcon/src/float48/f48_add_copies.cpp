// SPDX-License-Identifier: MIT
#include "float48/f48_add_copies.hpp"

#include <numcon/fault.hpp>
#include <numcon/real.hpp>

namespace numcon::detail {

// Builds a constant table of function pointers, fixed at compile time to two rows or one, and
// returns a view of it that stays valid because the array is static.
std::span<const F48AddCopy> f48_add_copies() {
#if defined(NUMCON_F48_ADD_DISPATCH)
    static const F48AddCopy copies[] = {
        {"baseline", f48_image_add_baseline, f48_image_sub_baseline, f48_try_image_add_baseline,
         f48_try_image_sub_baseline},
        {"lzcnt", f48_image_add_lzcnt, f48_image_sub_lzcnt, f48_try_image_add_lzcnt,
         f48_try_image_sub_lzcnt},
    };
    // Without lzcnt the count of 1 hides the second row, so the row order matters here.
    return {copies, f48_has_lzcnt() ? 2u : 1u};
#else
    static const F48AddCopy copies[] = {
        {"only", f48_image_add, f48_image_sub, f48_try_image_add, f48_try_image_sub},
    };
    return copies;
#endif
}

} // namespace numcon::detail
