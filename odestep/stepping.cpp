#include "stepping.hpp"

namespace odestep {

StepState step_state;

} // namespace odestep
