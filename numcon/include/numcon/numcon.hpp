// SPDX-License-Identifier: MIT
#pragma once

#include <numcon/console.hpp>
#include <numcon/f48_convert.hpp>
#include <numcon/f80_unchecked.hpp>
#include <numcon/fault.hpp>
#include <numcon/float48.hpp>
#include <numcon/input.hpp>
#include <numcon/numtext.hpp>
#include <numcon/real.hpp>
#include <numcon/version.hpp>
