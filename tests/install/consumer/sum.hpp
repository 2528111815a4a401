// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The bytes and the text of 1 + 2 in Float48.
std::string consumer_sum_text();
