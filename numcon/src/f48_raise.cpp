// Out of line so that the operations keep only a compare and a jump for it.
// Alone in its file: a test harness may put its own in its place.
#include "f48_bits.hpp"

#include <numcon/console.hpp>

namespace numcon::detail {

void f48_raise(uint16_t number, Where where) {
    run_error(number, where);
}

} // namespace numcon::detail
