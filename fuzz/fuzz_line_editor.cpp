// SPDX-License-Identifier: MIT
// The line editor fed arbitrary key streams through standard input, the way a
// pipe feeds a program. After every line the input channel must hold at most
// 126 typed bytes and CR LF, nothing below 20 hex among them; when the stream
// is plain ASCII, the whole 128-byte buffer is compared with a model of the
// editor.
//
// End of input is final for the key read, so no run may reach it: each run
// writes its bytes into a pipe that stays open, followed by an Enter that ends
// whatever line is open and a marker line "`". The marker byte is removed from
// the fuzz input (only a raw 60 hex gives that key), so the marker line is the
// first line that holds it, and by then every byte of the run has been taken.
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <numcon/console.hpp>
#include <numcon/text.hpp>

#include "console/statement.hpp"
#include "console_pipe.hpp"
#include "editor_model.hpp"
#include "fuzz_check.hpp"

using numcon::detail::con;

namespace {

using fuzzing::EditorModel;
using fuzzing::marker;
using fuzzing::plain_keys;

int input_writer = -1;

void check_channel(const std::vector<uint8_t>& bytes, size_t line_number) {
    unsigned end = con.input.end;
    FUZZ_CHECK(con.input.position == 0, "line %zu: position %u after the editor", line_number,
               con.input.position);
    FUZZ_CHECK(end >= 2 && end <= 128, "line %zu: end %u", line_number, end);
    FUZZ_CHECK(con.input.line_buffer[end - 2] == 0x0D && con.input.line_buffer[end - 1] == 0x0A,
               "line %zu (end %u) does not end with CR LF; input %s", line_number, end,
               fuzzing::hex_image(bytes.data(), bytes.size()).c_str());
    for (unsigned i = 0; i + 2 < end; ++i) {
        FUZZ_CHECK(con.input.line_buffer[i] >= 0x20, "line %zu holds byte %02X at %u", line_number,
                   con.input.line_buffer[i], i);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    input_writer = fuzzing::console_on_pipe();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Far below the pipe's capacity, so that the write never waits.
    if (size > 16384) return -1;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != marker) bytes.push_back(data[i]);
    }
    std::vector<uint8_t> stream = bytes;
    stream.insert(stream.end(), {0x0D, marker, 0x0D});
    FUZZ_CHECK(write(input_writer, stream.data(), stream.size()) ==
                   static_cast<ssize_t>(stream.size()),
               "write to the input pipe");

    std::memset(&con.input, 0, sizeof con.input);
    EditorModel model;
    std::vector<uint8_t> keys;
    bool modelled = plain_keys(stream, keys);
    size_t at = 0;
    for (size_t line = 1;; ++line) {
        FUZZ_CHECK(line <= stream.size(), "more lines than Enter keys");
        numcon::con_read_line();
        check_channel(bytes, line);
        if (modelled) {
            model.read_line(keys, at);
            FUZZ_CHECK(std::memcmp(model.line, con.input.line_buffer, 128) == 0 &&
                           model.end == con.input.end,
                       "line %zu: buffer %s (end %u), expected %s (end %u); input %s", line,
                       fuzzing::hex_image(con.input.line_buffer, 128).c_str(), con.input.end,
                       fuzzing::hex_image(model.line, 128).c_str(), model.end,
                       fuzzing::hex_image(bytes.data(), bytes.size()).c_str());
        }
        if (con.input.end == 3 && con.input.line_buffer[0] == marker) break;
        // A reader takes the whole line, so the next one may recall it.
        con.input.position = con.input.end;
        model.position = model.end;
    }
    return 0;
}
