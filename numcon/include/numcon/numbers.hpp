// SPDX-License-Identifier: MIT
// The numbers of numcon without the console: Float48, Float80, their faults
// and their text forms (the library numcon::numbers).
#pragma once

#include <numcon/fault.hpp>
#include <numcon/float48.hpp>
#include <numcon/float80.hpp>
#include <numcon/text.hpp>
#include <numcon/version.hpp>
