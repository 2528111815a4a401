// SPDX-License-Identifier: MIT
// All of numcon: the numbers and the console.
#pragma once

#include <numcon/console.hpp>
#include <numcon/fault.hpp>
#include <numcon/float48.hpp>
#include <numcon/float80.hpp>
#include <numcon/text.hpp>
#include <numcon/version.hpp>
