// SPDX-License-Identifier: MIT
// The two directions of f48conv over a reader and a writer. Both write every
// complete record before they report a problem, report it on standard error
// and return the exit status.
#pragma once

#include <cstdint>

#include "stream_io.hpp"

namespace f48conv {

enum class Form { shortest, fixed, exponent, hex, f64le };

struct DecodeOptions {
    uint64_t offset = 0;
    uint64_t stride = 6;
    uint64_t count = UINT64_MAX;
    Form form = Form::shortest;
    int digits = 0; // decimals for Form::fixed, significant digits for Form::exponent
};

struct EncodeOptions {
    bool from_f64le = false;
    bool skip_bad = false;
};

// `input_name` and `output_name` name the two ends in messages.
int decode(Reader& in, Writer& out, const char* input_name, const char* output_name,
           const DecodeOptions& options);
int encode(Reader& in, Writer& out, const char* input_name, const char* output_name,
           const EncodeOptions& options);

// The input copied unchanged through the same reader and writer: what the
// conversions cost is measured against it.
int copy(Reader& in, Writer& out, const char* input_name, const char* output_name);

} // namespace f48conv
