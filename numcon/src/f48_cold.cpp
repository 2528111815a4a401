// The results of the Float48 kernels that are not delivered as computed: zero
// without error, or an overflow. Out of line, as they almost never happen.
#include "f48_kernels.hpp"

namespace numcon::detail {

uint64_t f48_add_cold(uint64_t s, int32_t e, Where where) {
    if (s == 0 || e <= 0) return 0;
    f48_raise(205, where);
}

uint64_t f48_range_cold(int32_t e, Where where) {
    if (e <= 0) return 0;
    f48_raise(205, where);
}

} // namespace numcon::detail
