// SPDX-License-Identifier: MIT
// The two renderers of the screen model. Each turns the model's changes into
// bytes appended to an OutputFrame; neither writes to a descriptor.
//
// The terminal renderer speaks VT100 and UTF-8: code page 866 shown as its
// characters, the cursor moved only where the terminal may disagree with the
// model (terminals defer the wrap after the last column; the model does not).
// A line feed on the window's bottom row scrolls the terminal as it scrolls
// the window: in raw mode the two are the same, except on a terminal with
// rows below the window, whose scroll region is set to the window's rows for
// the frames that scroll.
// The transcript renderer writes the plain UTF-8 text of the dialogue: one LF
// per line end, no escape sequences, nothing for a wrap, a clear or a goto.
#pragma once

#include "console/render_frame.hpp"
#include "console/screen_model.hpp"

namespace numcon::detail {

// Appends the UTF-8 picture of `count` code page 866 cells; printable ASCII
// goes across as it is, the rest through a table.
void render_cells_utf8(OutputFrame& frame, const uint8_t* bytes, size_t count);
// The same for a run the model found `plain` (printable ASCII only): the bytes
// as they are, whichever renderer takes them.
inline void render_cells(OutputFrame& frame, const uint8_t* bytes, size_t count, bool plain) {
    if (plain) {
        frame.add(bytes, count);
    } else {
        render_cells_utf8(frame, bytes, count);
    }
}

// The calls of the usual statement (a run of cells, a line end) are inline, so
// that a caller that knows its renderer makes no call for them.
class TerminalRenderer final : public ScreenChanges {
  public:
    TerminalRenderer(OutputFrame& frame, const ScreenModel& model) : frame_(frame), model_(model) {}
    void cells(uint8_t, uint8_t, const uint8_t* bytes, size_t count, bool plain) override {
        render_cells(frame_, bytes, count, plain);
    }
    void wrapped(bool scrolled) override;
    void carriage_return() override;
    void line_feed(bool scrolled) override;
    void line_end(bool scrolled) override {
        if (scrolled && model_.rows_below) scroll_region_on();
        frame_.add("\r\n", 2);
    }
    void backspace() override;
    void bell() override;
    void cleared() override;
    void cursor_moved() override;

    // Tells the terminal where the model's cursor is.
    void cursor_position();
    // Before the frame is written: the scroll region set for it goes, so that
    // the terminal is never left with one.
    void end_frame() {
        if (region_on_) scroll_region_off();
    }
    // Draws the window again from the model: row `from` (0: the screen is
    // cleared first) onwards, as many rows as the frame has room for, and the
    // cursor after the last row. Returns the next row to draw (model rows: done).
    unsigned repaint(unsigned from);

  private:
    // The scroll region is the window's rows, and the terminal's cursor is
    // where the model had it before the scroll (on the bottom row), ready for
    // the line feed; set once a frame.
    void scroll_region_on();
    void scroll_region_off();

    OutputFrame& frame_;
    const ScreenModel& model_;
    bool region_on_ = false;
};

class TranscriptRenderer final : public ScreenChanges {
  public:
    explicit TranscriptRenderer(OutputFrame& frame) : frame_(frame) {}
    void cells(uint8_t, uint8_t, const uint8_t* bytes, size_t count, bool plain) override {
        flush_held();
        render_cells(frame_, bytes, count, plain);
    }
    void wrapped(bool scrolled) override;
    void carriage_return() override;
    void line_feed(bool scrolled) override;
    // CR LF is one LF; a carriage return held before it still goes out.
    void line_end(bool) override {
        flush_held();
        frame_.add('\n');
    }
    void backspace() override;
    void bell() override;
    void cleared() override;
    void cursor_moved() override;

    // A carriage return is held back until it is known whether a line feed
    // follows (CR LF is one LF); at the end it goes out as it is.
    void release_held();

  private:
    void flush_held() {
        if (held_cr_) {
            held_cr_ = false;
            frame_.add('\r');
        }
    }
    OutputFrame& frame_;
    bool held_cr_ = false;
};

} // namespace numcon::detail
