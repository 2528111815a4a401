// SPDX-License-Identifier: MIT
#include "console/render.hpp"

namespace numcon::detail {

// A transcript has no rows: the window's wrap leaves no trace.
void TranscriptRenderer::wrapped(bool) {}

void TranscriptRenderer::carriage_return() {
    flush_held();
    held_cr_ = true;
}

void TranscriptRenderer::line_feed(bool) {
    held_cr_ = false;
    frame_.add('\n');
}

void TranscriptRenderer::backspace() {
    flush_held();
    frame_.add('\b');
}

void TranscriptRenderer::bell() {
    flush_held();
    frame_.add('\a');
}

void TranscriptRenderer::cleared() {}
void TranscriptRenderer::cursor_moved() {}

void TranscriptRenderer::release_held() {
    flush_held();
}

} // namespace numcon::detail
