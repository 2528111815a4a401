// SPDX-License-Identifier: MIT
// The number readers over arbitrary input lines: a short program of read
// statements (con_read_f48, con_read_int, con_readln) run over a key stream
// and compared, statement by statement, with a model of the readers over the
// modelled lines: where each token starts and ends (64 and 32 bytes at most),
// reading across line ends, the pending error that stops every later read,
// and what con_readln skips. The conversions themselves are fuzzed apart.
//
// The stream reaches the editor as in fuzz_line_editor: through a pipe that
// stays open, ended by a marker line. A statement that would reach the marker
// line is not run (it would wait for more input), and the rest of the stream
// is read off before the next run.
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <numcon/console.hpp>
#include <numcon/text.hpp>

#include "console/statement.hpp"
#include "console_pipe.hpp"
#include "editor_model.hpp"
#include "f48_reference.hpp"
#include "fuzz_check.hpp"

using numcon::detail::con;

namespace {

int input_writer = -1;

enum class Read { f48, integer, line };

// The readers as described, over whole lines.
struct ReaderModel {
    const std::vector<std::vector<uint8_t>>* lines = nullptr;
    size_t next_line = 0; // the line the next fetch brings
    std::vector<uint8_t> current;
    size_t position = 0;
    int io_result = 0;
    bool blocked = false; // would have fetched the marker line

    bool peek(uint8_t& c) {
        if (position >= current.size()) {
            if (next_line + 1 >= lines->size()) { // the last line is the marker line
                blocked = true;
                return false;
            }
            current = (*lines)[next_line++];
            position = 0;
        }
        c = current[position];
        return true;
    }

    std::string token(size_t limit) {
        uint8_t c = 0;
        while (peek(c) && c <= 0x20)
            ++position;
        std::string t;
        while (t.size() < limit && peek(c) && c > 0x20) {
            t += static_cast<char>(c);
            ++position;
        }
        return t;
    }

    // The value read, as a Float48 image or the integer's two's complement.
    uint64_t run(Read op) {
        if (io_result != 0) return 0;
        if (op == Read::line) {
            uint8_t c = 0;
            for (;;) {
                if (!peek(c)) return 0;
                ++position;
                if (c == 0x0D) break;
            }
            if (position < current.size() && current[position] == 0x0A) ++position;
            return 0;
        }
        std::string text = token(op == Read::f48 ? 64 : 32);
        if (text.empty()) return 0;
        const fuzzing::ExactText t(text);
        if (op == Read::f48) {
            std::optional<numcon::Float48> v = numcon::text_to_f48(t.view());
            if (!v) io_result = 106;
            uint64_t image = 0;
            if (v) std::memcpy(&image, v->bytes, 6);
            return image;
        }
        std::optional<int32_t> v = numcon::text_to_int(t.view());
        if (!v) io_result = 106;
        return v ? static_cast<uint32_t>(*v) : 0;
    }
};

uint64_t run_library(Read op) {
    switch (op) {
    case Read::f48: {
        numcon::Float48 v = numcon::con_read_f48();
        uint64_t image = 0;
        std::memcpy(&image, v.bytes, 6);
        return image;
    }
    case Read::integer: return static_cast<uint32_t>(numcon::con_read_int());
    case Read::line: numcon::con_readln(); return 0;
    }
    return 0;
}

const char* name(Read op) {
    return op == Read::f48 ? "con_read_f48" : op == Read::integer ? "con_read_int" : "con_readln";
}

bool at_marker_line() {
    return con.input.end == 3 && con.input.line_buffer[0] == fuzzing::marker;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    input_writer = fuzzing::console_on_pipe();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return -1; // far below the pipe's capacity
    // The first byte gives the number of statements, the next ones the
    // statements; the rest is the stream.
    size_t count = size > 0 ? data[0] % 17 : 0;
    std::vector<Read> program;
    for (size_t i = 1; i <= count && i < size; ++i)
        program.push_back(static_cast<Read>(data[i] % 3));
    std::vector<uint8_t> stream;
    for (size_t i = 1 + program.size(); i < size; ++i) {
        if (data[i] != fuzzing::marker) stream.push_back(data[i]);
    }
    stream.insert(stream.end(), {0x0D, fuzzing::marker, 0x0D});
    FUZZ_CHECK(write(input_writer, stream.data(), stream.size()) ==
                   static_cast<ssize_t>(stream.size()),
               "write to the input pipe");

    std::memset(&con.input, 0, sizeof con.input);
    numcon::io_result = 0;

    // The lines the editor makes of the stream; only a plain ASCII stream is
    // modelled, any other is just read off.
    std::vector<uint8_t> keys;
    std::vector<std::vector<uint8_t>> lines;
    if (fuzzing::plain_keys(stream, keys)) {
        fuzzing::EditorModel editor;
        size_t at = 0;
        do {
            editor.position = editor.end;
            editor.read_line(keys, at);
            lines.emplace_back(editor.line, editor.line + editor.end);
        } while (!(editor.end == 3 && editor.line[0] == fuzzing::marker));
    }

    if (!lines.empty()) {
        ReaderModel model;
        model.lines = &lines;
        for (size_t i = 0; i < program.size(); ++i) {
            ReaderModel trial = model;
            uint64_t want = trial.run(program[i]);
            if (trial.blocked) break;
            model = trial;
            uint64_t got = run_library(program[i]);
            FUZZ_CHECK(got == want && numcon::io_result == model.io_result,
                       "statement %zu, %s: read %llX with io_result %d, expected %llX with %d", i,
                       name(program[i]), static_cast<unsigned long long>(got), numcon::io_result,
                       static_cast<unsigned long long>(want), model.io_result);
            FUZZ_CHECK(con.input.position == model.position &&
                           con.input.end == model.current.size() &&
                           std::memcmp(con.input.line_buffer, model.current.data(),
                                       model.current.size()) == 0,
                       "statement %zu, %s: at %u of a line of %u, expected %zu of %zu (line %zu)",
                       i, name(program[i]), con.input.position, con.input.end, model.position,
                       model.current.size(), model.next_line);
        }
    }

    // Read off the rest of the stream, up to and including the marker line.
    while (!at_marker_line()) {
        con.input.position = con.input.end;
        numcon::con_read_line();
    }
    numcon::io_result = 0;
    return 0;
}
