// SPDX-License-Identifier: MIT
// Small console programs that several tests run in a child.
#pragma once

namespace testing_support {

// A computation that shows a counter in place after every step, as gridrelax
// shows its sweeps, and never ends by itself.
[[noreturn]] void count_in_place();

} // namespace testing_support
