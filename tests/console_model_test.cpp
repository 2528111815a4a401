// SPDX-License-Identifier: MIT
// The screen rules over the screen model alone (bytes in, cells and cursor
// out), the bytes each renderer makes of the same changes, and the text that
// the output channel takes. No terminal is needed for any of them.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <numcon/console.hpp>

#include "console/render.hpp"
#include "console/screen_model.hpp"
#include "console/statement.hpp"

namespace {

using namespace numcon;
using namespace numcon::detail;
using std::string_literals::operator""s;

// One step of a case: bytes put on the screen, a goto (1-based) or a clear.
struct Step {
    enum Kind { put, go, clear } kind;
    std::string bytes;
    uint8_t column = 0;
    uint8_t row = 0;
};

Step put(std::string bytes) {
    return {Step::put, std::move(bytes)};
}
Step go(uint8_t column, uint8_t row) {
    return {Step::go, "", column, row};
}
Step clear() {
    return {Step::clear, ""};
}

// Leaves the stack below the caller full of `fill` bytes (FF unless told). A
// word of input read a byte short would take that byte from the stack: FF is
// not below 0E, so such a word would hide a control byte where a zero (a
// fresh stack) would not; a printable byte would hide a byte outside 20..7E.
[[gnu::noinline]] void dirty_stack(uint8_t fill = 0xFF) {
    volatile uint8_t junk[4096];
    for (auto& b : junk)
        b = fill;
}

void run_step(ScreenModel& s, const Step& step, ScreenChanges& out) {
    switch (step.kind) {
    case Step::put:
        dirty_stack();
        screen_put(s, reinterpret_cast<const uint8_t*>(step.bytes.data()), step.bytes.size(), out);
        break;
    case Step::go: screen_goto(s, step.column, step.row, out); break;
    case Step::clear: screen_clear(s, out); break;
    }
}

// Row r as bytes, trailing blanks removed.
std::string row_text(const ScreenModel& s, unsigned r) {
    std::string text;
    for (unsigned c = 0; c < s.columns; ++c)
        text += static_cast<char>(screen_cell(s, c, r));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// A readable page between two that cannot be read: bytes put at its start or
// at its end, and a look before or beyond them ends the test at once.
class GuardedPage {
  public:
    GuardedPage()
        : size_(static_cast<size_t>(sysconf(_SC_PAGESIZE))),
          pages_(static_cast<uint8_t*>(
              mmap(nullptr, 3 * size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {
        ready_ =
            pages_ != MAP_FAILED && mprotect(pages_ + size_, size_, PROT_READ | PROT_WRITE) == 0;
    }
    ~GuardedPage() {
        if (pages_ != MAP_FAILED) munmap(pages_, 3 * size_);
    }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    bool ready() const { return ready_; }
    // `bytes` copied to the start or to the end of the readable page.
    const uint8_t* first(const std::string& bytes) const { return put(bytes, pages_ + size_); }
    const uint8_t* last(const std::string& bytes) const {
        return put(bytes, pages_ + 2 * size_ - bytes.size());
    }

  private:
    static const uint8_t* put(const std::string& bytes, uint8_t* at) {
        std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }
    size_t size_;
    uint8_t* pages_;
    bool ready_ = false;
};

std::unique_ptr<ScreenModel> fresh_model(unsigned columns, unsigned rows) {
    auto s = std::make_unique<ScreenModel>();
    screen_reset(*s, columns, rows, 0, 0);
    s->cursor_known = true;
    return s;
}

struct RuleCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> rows; // of the 10 x 4 window, top to bottom
    unsigned column, row;          // the cursor after the steps
};

void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.name;
}

const RuleCase rule_cases[] = {
    {"WrapsAtOnceAfterTheLastColumn", {put("0123456789")}, {"0123456789", "", "", ""}, 0, 1},
    {"FullRowAndLineEndLeaveAnEmptyRow",
     {put("0123456789\r\nx")},
     {"0123456789", "", "x", ""},
     1,
     2},
    {"LineFeedKeepsTheColumn", {put("ab\nc")}, {"ab", "  c", "", ""}, 3, 1},
    {"CarriageReturnGoesToTheLeftColumn", {put("abc\rX")}, {"Xbc", "", "", ""}, 1, 0},
    {"BackspaceStopsAtTheLeftColumn", {put("\b\bx")}, {"x", "", "", ""}, 1, 0},
    {"BackspaceErasesNothing", {put("abc\b\bZ")}, {"aZc", "", "", ""}, 2, 0},
    {"BackspaceAfterAWrapCannotGoUp", {put("0123456789\bX")}, {"0123456789", "X", "", ""}, 1, 1},
    {"BellChangesNothing", {put("a\ab")}, {"ab", "", "", ""}, 2, 0},
    {"LineEndOnTheBottomRowScrolls", {put("1\r\n2\r\n3\r\n4\r\n5")}, {"2", "3", "4", "5"}, 1, 3},
    {"LineFeedOnTheBottomRowScrollsAndKeepsTheColumn",
     {go(1, 4), put("ab\ncd")},
     {"", "", "ab", "  cd"},
     4,
     3},
    {"WrapOnTheBottomRowScrolls", {go(1, 4), put("0123456789")}, {"", "", "0123456789", ""}, 0, 3},
    {"ALongTextWrapsOverRows",
     {put(std::string(25, 'w'))},
     {"wwwwwwwwww", "wwwwwwwwww", "wwwww", ""},
     5,
     2},
    {"ControlBytesWithoutARuleAreStored",
     {put("\t\0\x1b\x7f|"s)},
     {"\t\0\x1b\x7f|"s, "", "", ""},
     5,
     0},
    // After the stored 01 the rest of the run is looked at as a word of four
    // (the bytes up to the carriage return) and the bytes left.
    {"CarriageReturnLastInTheWordAfterAStoredControlByte",
     {put("\x01"
          "abc\rX")},
     {"Xabc", "", "", ""},
     1,
     0},
    {"CodePage866BytesAreStoredAsTheyAre",
     {put("\x8f\xe0\xa8")},
     {"\x8f\xe0\xa8", "", "", ""},
     3,
     0},
    {"GotoOutsideTheWindowIsIgnored",
     {go(5, 3), go(0, 1), go(11, 1), go(1, 5), go(1, 0), put("x")},
     {"", "", "    x", ""},
     5,
     2},
    {"GotoTheLastCellThenAByteWrapsAndScrolls",
     {go(10, 4), put("y")},
     {"", "", "         y", ""},
     0,
     3},
    {"ClearBlanksTheWindowAndHomesTheCursor",
     {put("abc\r\ndef"), clear(), put("z")},
     {"z", "", "", ""},
     1,
     0},
    {"WritingPastTheEndOfARowKeepsItsBlanks",
     {go(6, 2), put("x"), go(2, 2), put("y")},
     {"", " y   x", "", ""},
     2,
     1},
};

class ScreenRules : public testing::TestWithParam<RuleCase> {};

TEST_P(ScreenRules, CellsAndCursor) {
    const RuleCase& c = GetParam();
    auto s = fresh_model(10, 4);
    NoChanges none;
    for (const Step& step : c.steps)
        run_step(*s, step, none);
    for (unsigned r = 0; r < 4; ++r)
        EXPECT_EQ(row_text(*s, r), c.rows[r]) << "row " << r;
    EXPECT_EQ(s->cursor_column, c.column);
    EXPECT_EQ(s->cursor_row, c.row);
}

INSTANTIATE_TEST_SUITE_P(Model, ScreenRules, testing::ValuesIn(rule_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenModel, ResizeKeepsWhatFitsAndBringsTheCursorInside) {
    auto s = fresh_model(10, 4);
    NoChanges none;
    run_step(*s, put("1\r\n2\r\n3\r\n4\r\n5\r\n0123456789"), none); // scrolled twice
    screen_resize(*s, 5, 2);
    EXPECT_EQ(row_text(*s, 0), "4");
    EXPECT_EQ(row_text(*s, 1), "5");
    EXPECT_EQ(s->cursor_row, 1);
    EXPECT_EQ(s->cursor_column, 0);
    screen_resize(*s, 12, 6);
    EXPECT_EQ(row_text(*s, 0), "4");
    EXPECT_EQ(row_text(*s, 1), "5");
    for (unsigned r = 2; r < 6; ++r)
        EXPECT_EQ(row_text(*s, r), "") << "row " << r;
    run_step(*s, put("abcdefghijkl"), none);
    EXPECT_EQ(row_text(*s, 1), "abcdefghijkl");
    EXPECT_EQ(row_text(*s, 2), "");
    EXPECT_EQ(s->cursor_row, 2) << "wrapped at the new width";
    EXPECT_EQ(s->cursor_column, 0);
}

// A reset blanks every cell, unturns the ring and puts the cursor inside the
// new window, whatever the model held before.
TEST(ScreenModel, ResetBlanksAUsedModelAndClampsTheCursor) {
    auto s = fresh_model(10, 4);
    NoChanges none;
    run_step(*s, put("1\r\n2\r\n3\r\n4\r\n5\r\n0123"), none); // the ring turned
    ASSERT_NE(s->first_row, 0);
    screen_reset(*s, 6, 3, 6, 3);
    EXPECT_EQ(s->first_row, 0);
    for (unsigned r = 0; r < 3; ++r)
        EXPECT_EQ(row_text(*s, r), "") << "row " << r;
    EXPECT_EQ(s->cursor_column, 5) << "the last column, not one beyond";
    EXPECT_EQ(s->cursor_row, 2);
    screen_reset(*s, 6, 3, 5, 2);
    EXPECT_EQ(s->cursor_column, 5);
    EXPECT_EQ(s->cursor_row, 2);
}

// Blanking from a cell: the rest of its row and the rows below it that are
// asked for, never past the window, with the ring turned or not.
TEST(ScreenModel, BlankFromACellToTheEndOfItsRows) {
    const struct {
        const char* what;
        unsigned column, row, rows;
        std::vector<std::string> left; // rows 0..3 afterwards
    } cases[] = {
        {"the rest of one row", 2, 1, 1, {"r0", "r1", "r2", "r3"}},
        {"part of a row", 1, 1, 1, {"r0", "r", "r2", "r3"}},
        {"a row from its start, and the next", 0, 1, 2, {"r0", "", "", "r3"}},
        {"not past the window", 1, 3, 5, {"r0", "r1", "r2", "r"}},
        {"nothing", 0, 2, 0, {"r0", "r1", "r2", "r3"}},
    };
    for (const bool turned : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (turned ? ", the ring turned" : ""));
            auto s = fresh_model(10, 4);
            NoChanges none;
            run_step(*s, put(turned ? "x\r\nr0\r\nr1\r\nr2\r\nr3" : "r0\r\nr1\r\nr2\r\nr3"), none);
            ASSERT_EQ(s->first_row != 0, turned);
            screen_blank_from(*s, c.column, c.row, c.rows);
            for (unsigned r = 0; r < 4; ++r)
                EXPECT_EQ(row_text(*s, r), c.left[r]) << "row " << r;
        }
    }
}

// A window of 256 rows, the most there is, its ring turned by scrolling: a
// resize keeps every row and each row's cells in use, and no more.
TEST(ScreenModel, ResizeOfTheTallestWindowKeepsEveryRow) {
    auto s = fresh_model(20, 256);
    NoChanges none;
    std::string lines;
    for (int i = 1; i <= 260; ++i)
        lines += "L" + std::to_string(i) + "\r\n";
    run_step(*s, put(lines), none);
    ASSERT_EQ(s->rows, 256);
    ASSERT_NE(s->first_row, 0) << "the ring has turned";
    screen_resize(*s, 10, 256);
    for (unsigned r = 0; r < 255; ++r) {
        EXPECT_EQ(row_text(*s, r), "L" + std::to_string(r + 6)) << "row " << r;
        EXPECT_EQ(screen_row_used(*s, r), 1u + std::to_string(r + 6).size()) << "row " << r;
    }
    EXPECT_EQ(row_text(*s, 255), "");
    EXPECT_EQ(s->cursor_row, 255);
    EXPECT_EQ(s->cursor_column, 0);
}

// ---------------------------------------------------------------------------
// The renderers: the bytes for the terminal and for the transcript.

struct RenderCase {
    const char* name;
    std::vector<Step> steps;
    std::string terminal;
    std::string transcript;
};

void PrintTo(const RenderCase& c, std::ostream* out) {
    *out << c.name;
}

const RenderCase render_cases[] = {
    {"LineEnd", {put("ab\r\nc")}, "ab\r\nc", "ab\nc"},
    {"WrapMovesTheTerminalAlongAndLeavesNoTraceInATranscript",
     {put("0123456789x")},
     "0123456789\r\nx",
     "0123456789x"},
    {"LoneCarriageReturn", {put("a\rb")}, "a\rb", "a\rb"},
    {"CarriageReturnsBeforeALineEnd", {put("a\r\r\n")}, "a\r\r\n", "a\r\n"},
    {"BareLineFeed", {put("a\nb")}, "a\nb", "a\nb"},
    {"BackspaceOnlyWhereTheCursorMoves", {put("ab\b\b\bc")}, "ab\b\bc", "ab\b\bc"},
    {"Bell", {put("a\a")}, "a\a", "a\a"},
    {"CodePage866AsUtf8", {put("\x8f\xe0\xa8\x01\x7f\x00z"s)}, "При☺⌂ z", "При☺⌂ z"},
    // A run of five to seven cells is looked at as two overlapping words of
    // four; the glyph is in the first word only, among capitals.
    {"ControlGlyphAtTheStartOfAShortRun",
     {put("\x01"
          "WXYZ")},
     "☺WXYZ",
     "☺WXYZ"},
    // Nine to fifteen cells: the last few go as the word of eight that ends at
    // the end; 1F is the byte just below the printable ones.
    {"ControlGlyphInTheWordThatEndsTheRun", {put("ABCDEFGH\x1f")}, "ABCDEFGH▼", "ABCDEFGH▼"},
    // Fewer than four cells go byte by byte; 7F, just above the printable
    // ones, still has its glyph there.
    {"DeleteGlyphInARunOfFewerThanFourCells", {put("ab\x7f"), put("\x7f")}, "ab⌂⌂", "ab⌂⌂"},
    {"ClearAndGotoOnlyOnTheTerminal",
     {put("a"), clear(), go(3, 2), put("b")},
     "a\x1b[H\x1b[2J\x1b[2;3Hb",
     "ab"},
    {"AGotoOutsideTheWindowSendsNothing", {go(11, 1), put("b")}, "b", "b"},
};

class Renderers : public testing::TestWithParam<RenderCase> {};

TEST_P(Renderers, BytesForTheTerminalAndTheTranscript) {
    const RenderCase& c = GetParam();
    {
        auto s = fresh_model(10, 4);
        auto frame = std::make_unique<OutputFrame>();
        frame->length = 0;
        TerminalRenderer terminal(*frame, *s);
        for (const Step& step : c.steps)
            run_step(*s, step, terminal);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->bytes), frame->length),
                  c.terminal);
    }
    {
        auto s = fresh_model(10, 4);
        auto frame = std::make_unique<OutputFrame>();
        frame->length = 0;
        TranscriptRenderer transcript(*frame);
        for (const Step& step : c.steps)
            run_step(*s, step, transcript);
        transcript.release_held();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->bytes), frame->length),
                  c.transcript);
    }
}

INSTANTIATE_TEST_SUITE_P(Model, Renderers, testing::ValuesIn(render_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Renderers, RepaintDrawsTheModelAndPutsTheCursorBack) {
    auto s = fresh_model(10, 4);
    auto frame = std::make_unique<OutputFrame>();
    frame->length = 0;
    NoChanges none;
    run_step(*s, put("one\r\n\r\n\x8f\r\n12345678901"), none); // the last row scrolls in
    TerminalRenderer terminal(*frame, *s);
    EXPECT_EQ(terminal.repaint(0), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->bytes), frame->length),
              "\x1b[H\x1b[2J\x1b[2;1HП\x1b[3;1H1234567890\x1b[4;1H1\x1b[4;2H");
}

// A clear or a scroll leaves the old bytes right of the cells in use: they are
// blanks, and the last cell in use is drawn whatever its right neighbour holds.
TEST(Renderers, RepaintEndsEachRowAtItsLastCellInUse) {
    auto s = fresh_model(10, 4);
    auto frame = std::make_unique<OutputFrame>();
    frame->length = 0;
    NoChanges none;
    run_step(*s, put("ab cd  e"), none);
    run_step(*s, clear(), none);
    run_step(*s, put("ab\r\nx  "), none);
    TerminalRenderer terminal(*frame, *s);
    EXPECT_EQ(terminal.repaint(0), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->bytes), frame->length),
              "\x1b[H\x1b[2J\x1b[1;1Hab\x1b[2;1Hx\x1b[2;4H");
}

// Rows of three-byte characters the whole width of the widest window, with the
// frame holding anything from nothing to all it can: the rows that do not fit
// are left for the next frame, and the frame never runs over.
TEST(Renderers, RepaintNeverOverfillsTheFrame) {
    auto s = fresh_model(screen_max_cells, 4);
    NoChanges none;
    const std::string row(screen_max_cells, '\xc4'); // U+2500, three bytes in UTF-8
    for (unsigned r = 0; r < 3; ++r)
        run_step(*s, put(row), none); // each one wraps onto the next row
    std::string drawn;
    for (unsigned r = 1; r < 3; ++r) {
        drawn += "\x1b[" + std::to_string(r + 1) + ";1H";
        for (unsigned c = 0; c < screen_max_cells; ++c)
            drawn += "─";
    }
    auto frame = std::make_unique<OutputFrame>();
    TerminalRenderer terminal(*frame, *s);
    for (size_t held = 0; held <= OutputFrame::capacity - 32; ++held) {
        frame->length = held;
        const unsigned next = terminal.repaint(1);
        ASSERT_LE(frame->length, OutputFrame::capacity) << held;
        const std::string added(reinterpret_cast<const char*>(frame->bytes) + held,
                                frame->length - held);
        // The rows before `next` whole; the cursor once all are drawn.
        const size_t rows_end = drawn.find("\x1b[" + std::to_string(next + 1) + ";1H");
        ASSERT_EQ(added, drawn.substr(0, rows_end) + (next == 4 ? "\x1b[4;1H" : ""))
            << held << " " << next;
    }
}

TEST(Renderers, EveryRunOfPrintableAsciiGoesAcrossWhole) {
    // Runs of every length up to two rows, at every start column: the bulk
    // path and the byte path must give the same cells and bytes.
    for (unsigned start = 0; start < 10; ++start) {
        for (unsigned length = 1; length <= 40; ++length) {
            std::string text;
            for (unsigned i = 0; i < length; ++i)
                text += static_cast<char>('!' + (i * 7) % 90);
            if (length % 5 == 0) text[length / 2] = '\x8f'; // not plain
            auto s = fresh_model(10, 8);
            auto frame = std::make_unique<OutputFrame>();
            frame->length = 0;
            TranscriptRenderer transcript(*frame);
            screen_goto(*s, static_cast<uint8_t>(start + 1), 1, transcript);
            screen_put(*s, reinterpret_cast<const uint8_t*>(text.data()), text.size(), transcript);
            std::string cells;
            for (unsigned i = 0; i < length; ++i) {
                const unsigned at = start + i;
                cells += static_cast<char>(screen_cell(*s, at % 10, at / 10));
            }
            ASSERT_EQ(cells, text) << start << " " << length;
            std::string expected = text;
            if (length % 5 == 0) expected.replace(length / 2, 1, "П");
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(frame->bytes), frame->length),
                      expected)
                << start << " " << length;
            EXPECT_EQ(s->cursor_column, (start + length) % 10);
            EXPECT_EQ(s->cursor_row, (start + length) / 10);
            // The same text as a whole statement, with its line end.
            auto line = fresh_model(10, 8);
            frame->length = 0;
            screen_goto(*line, static_cast<uint8_t>(start + 1), 1, transcript);
            const std::string statement = text + "\r\n";
            screen_put(*line, reinterpret_cast<const uint8_t*>(statement.data()), statement.size(),
                       transcript);
            for (unsigned i = 0; i < length; ++i) {
                const unsigned at = start + i;
                ASSERT_EQ(screen_cell(*line, at % 10, at / 10), static_cast<uint8_t>(text[i]));
            }
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(frame->bytes), frame->length),
                      expected + "\n");
            EXPECT_EQ(line->cursor_column, 0u);
            // A row filled exactly has wrapped already: the line end leaves it empty.
            EXPECT_EQ(line->cursor_row, (start + length) / 10 + 1);
        }
    }
}

// A statement's line goes through the same rules as any other bytes: a
// carriage return anywhere before its line end sends the rest of the line
// over the start of the row, at every length and whatever follows the line
// end in the buffer (the rest of a longer statement before it). The
// transcript shows the return as it is.
TEST(Renderers, AReturnInsideAStatementsLineIsActedOn) {
    for (size_t length = 1; length <= 40; ++length) {
        for (size_t at = 0; at <= length; ++at) {
            std::string line;
            for (size_t i = 0; i < length; ++i)
                line += static_cast<char>('!' + (i * 7) % 90);
            if (at < length) line[at] = '\r';
            const std::string buffer = line + "\r\n" + std::string(48, 'p');
            auto s = fresh_model(80, 4);
            auto frame = std::make_unique<OutputFrame>();
            frame->length = 0;
            TranscriptRenderer transcript(*frame);
            screen_put(*s, reinterpret_cast<const uint8_t*>(buffer.data()), length + 2, transcript);
            std::string row = line;
            std::string shown = line + "\n";
            if (at < length) {
                const std::string before = line.substr(0, at);
                const std::string after = line.substr(at + 1);
                row = after.size() >= before.size() ? after : after + before.substr(after.size());
                shown = before + "\r" + after + "\n";
            }
            ASSERT_EQ(row_text(*s, 0), row) << length << " " << at;
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(frame->bytes), frame->length),
                      shown)
                << length << " " << at;
            EXPECT_EQ(s->cursor_row, 1u);
            EXPECT_EQ(s->cursor_column, 0u);
        }
    }
}

// On a wide row a run is looked at sixteen bytes at a time: a byte with a rule
// of its own anywhere in the first sixteen, or the next sixteen, ends the run
// and does what it does (the terminal gets it as it is), never stored.
TEST(Renderers, AControlByteInsideAWideRunIsActedOn) {
    for (const char control : {'\a', '\b', '\r', '\n'}) {
        for (size_t at = 1; at < 32; ++at) {
            std::string text;
            for (size_t i = 0; i < 40; ++i)
                text += static_cast<char>('!' + (i * 7) % 90);
            text[at] = control;
            auto s = fresh_model(80, 4);
            auto frame = std::make_unique<OutputFrame>();
            frame->length = 0;
            TerminalRenderer terminal(*frame, *s);
            run_step(*s, put(text), terminal);
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(frame->bytes), frame->length), text)
                << int{control} << " at " << at;
        }
    }
}

// The rules do not depend on how the bytes are cut: random buffers of
// printable ASCII, code page 866 letters, control bytes that are stored and
// the four with rules of their own (CR LF pairs among them), put whole, give
// the cells, the cursor and the bytes for each renderer that the same bytes
// give one at a time, where every run is a single byte. The whole buffer
// takes the word and vector roads through every length of run and tail, on
// windows narrow enough to wrap inside a run. The whole buffer lies at the
// end or at the start of a page between two that cannot be read, so that a
// look beyond its bytes, or before them, ends the test at once.
TEST(Renderers, WholeBuffersActAsTheirBytesOneAtATime) {
    const GuardedPage page;
    ASSERT_TRUE(page.ready());
    std::mt19937 random(20270103);
    const std::string stored_controls = "\x01\x02\x05\x0b\x0c\x0e\x1b\x1f\x7f";
    const std::string rule_controls = "\a\b\r\n";
    // Every third round is mostly printable, for runs as long as the rows.
    unsigned printable = 9;
    const auto draw_byte = [&]() -> char {
        if (random() % 16 < printable) return static_cast<char>(0x20 + random() % 0x5F);
        switch (random() % 3) {
        case 0: return static_cast<char>(0x80 + random() % 0x80);
        case 1: return stored_controls[random() % stored_controls.size()];
        default: return rule_controls[random() % rule_controls.size()];
        }
    };
    for (int round = 0; round < 3000; ++round) {
        printable = round % 3 == 0 ? 15 : 9;
        const unsigned columns = std::array{3u, 7u, 16u, 33u, 80u}[random() % 5];
        std::string bytes;
        const size_t length = random() % 200;
        while (bytes.size() < length)
            bytes += random() % 8 == 0 ? std::string("\r\n") : std::string(1, draw_byte());
        const uint8_t* const data = round % 2 == 0 ? page.last(bytes) : page.first(bytes);
        for (const bool terminal : {false, true}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << columns
                                            << " columns, " << (terminal ? "terminal" : "transcript"));
            auto whole = fresh_model(columns, 5);
            auto single = fresh_model(columns, 5);
            auto whole_frame = std::make_unique<OutputFrame>();
            auto single_frame = std::make_unique<OutputFrame>();
            whole_frame->length = 0;
            single_frame->length = 0;
            TerminalRenderer whole_terminal(*whole_frame, *whole);
            TerminalRenderer single_terminal(*single_frame, *single);
            TranscriptRenderer whole_transcript(*whole_frame);
            TranscriptRenderer single_transcript(*single_frame);
            ScreenChanges& whole_out = terminal ? static_cast<ScreenChanges&>(whole_terminal)
                                                : static_cast<ScreenChanges&>(whole_transcript);
            ScreenChanges& single_out = terminal ? static_cast<ScreenChanges&>(single_terminal)
                                                 : static_cast<ScreenChanges&>(single_transcript);
            dirty_stack(round % 4 < 2 ? 0xFF : 'A');
            screen_put(*whole, data, bytes.size(), whole_out);
            for (size_t i = 0; i < bytes.size(); ++i) {
                // A CR LF pair is one line end only when the two come together.
                const size_t n = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
                screen_put(*single, data + i, n, single_out);
                i += n - 1;
            }
            for (unsigned r = 0; r < 5; ++r)
                ASSERT_EQ(row_text(*whole, r), row_text(*single, r)) << "row " << r;
            ASSERT_EQ(whole->cursor_column, single->cursor_column);
            ASSERT_EQ(whole->cursor_row, single->cursor_row);
            whole_terminal.end_frame();
            single_terminal.end_frame();
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(whole_frame->bytes), whole_frame->length),
                      std::string(reinterpret_cast<const char*>(single_frame->bytes),
                                  single_frame->length));
        }
    }
}

// A resize keeps the rows in screen order however far the ring has turned:
// every turn of windows of one to six rows, to narrower, wider, shorter and
// taller sizes.
TEST(ScreenModel, ResizeKeepsScreenOrderAtEveryTurnOfTheRing) {
    for (unsigned rows = 1; rows <= 6; ++rows) {
        for (unsigned turns = 0; turns <= rows; ++turns) {
            for (const auto& [new_columns, new_rows] :
                 {std::pair{4u, rows}, std::pair{12u, rows + 2}, std::pair{2u, (rows + 1) / 2}}) {
                SCOPED_TRACE(testing::Message() << rows << " rows turned " << turns << " to "
                                                << new_columns << " x " << new_rows);
                auto s = fresh_model(8, rows);
                NoChanges none;
                std::string text;
                for (unsigned i = 0; i < rows + turns; ++i)
                    text += (i > 0 ? "\r\n" : "") + std::string(1 + i % 7, static_cast<char>('a' + i));
                run_step(*s, put(text), none);
                std::vector<std::string> before;
                for (unsigned r = 0; r < rows; ++r)
                    before.push_back(row_text(*s, r));
                screen_resize(*s, new_columns, new_rows);
                for (unsigned r = 0; r < new_rows; ++r) {
                    const std::string expected =
                        r < rows ? before[r].substr(0, new_columns) : std::string();
                    EXPECT_EQ(row_text(*s, r), expected) << "row " << r;
                }
            }
        }
    }
}

// A lone LF is a line feed, whatever byte happens to lie before it in memory.
// It is the last byte before a page that cannot be read: a look beyond the
// bytes given ends the test at once.
TEST(Renderers, ALoneLineFeedIsNoLineEnd) {
    const GuardedPage page;
    ASSERT_TRUE(page.ready());
    const uint8_t* const bytes = page.last("ab\r\n");
    auto s = fresh_model(80, 4);
    NoChanges none;
    screen_put(*s, bytes, 2, none);
    screen_put(*s, bytes + 3, 1, none);
    EXPECT_EQ(row_text(*s, 0), "ab");
    EXPECT_EQ(s->cursor_column, 2u);
    EXPECT_EQ(s->cursor_row, 1u);
}

// The UTF-8 renderer goes across whole words of eight, then the word of eight
// that ends the run, or two words of four, before its byte loop. Runs of every
// length up to three words, with one byte at each place: the bytes just
// outside the printable ones (1F, 7F, 80, and FF, the last) and the printable
// ones at their edges (20, 7E). Each run starts where the readable memory
// starts, and once more ends where it ends; the frame holds a byte no glyph
// has wherever nothing has been written yet: a word read outside the run ends
// the test, a byte of a word left unwritten shows.
TEST(Renderers, EachByteOfTheLastWordsKeepsItsGlyph) {
    const struct {
        uint8_t byte;
        const char* glyph;
    } odd[] = {{0x1F, "▼"}, {0x20, " "}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "А"}, {0xFF, "\u00a0"}};
    const GuardedPage page;
    ASSERT_TRUE(page.ready());
    auto frame = std::make_unique<OutputFrame>();
    constexpr size_t held = 3; // bytes of the frame before the run's
    const std::string junk(held, '\xee');
    for (size_t count = 1; count <= 24; ++count) {
        for (size_t at = 0; at < count; ++at) {
            for (const auto& o : odd) {
                std::string run;
                for (size_t i = 0; i < count; ++i)
                    run += static_cast<char>('!' + (i * 7) % 90);
                std::string want = junk + run;
                run[at] = static_cast<char>(o.byte);
                want.replace(held + at, 1, o.glyph);
                for (const uint8_t* bytes : {page.first(run), page.last(run)}) {
                    std::memset(frame->bytes, 0xEE, OutputFrame::capacity);
                    frame->length = held;
                    render_cells_utf8(*frame, bytes, count);
                    ASSERT_EQ(
                        std::string(reinterpret_cast<const char*>(frame->bytes), frame->length),
                        want)
                        << count << " bytes, " << std::hex << int{o.byte} << " at " << std::dec
                        << at;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The output channel: what the write operations append.

std::string appended(void (*write)()) {
    auto& out = detail::con.output;
    out.fill = 0;
    write();
    std::string s(reinterpret_cast<const char*>(out.out_buffer), out.fill);
    out.fill = 0;
    return s;
}

// The decimal text of an integer at each end of each count of digits, and
// at the ends of the range, as std::to_string writes it.
TEST(OutputChannel, IntegersAtEveryCountOfDigits) {
    static int32_t value;
    std::vector<int64_t> values = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
    for (int64_t power = 10; power <= INT32_MAX; power *= 10)
        for (const int64_t v : {power - 1, power, power + 1})
            values.insert(values.end(), {v, -v});
    for (const int64_t v : values) {
        value = static_cast<int32_t>(v);
        EXPECT_EQ(appended([] { con_write_int(value, 0); }), std::to_string(value));
    }
}

// A field wider than its text gets exactly the blanks it lacks in front, at
// every width the buffer holds, across the 32-blank pieces they are made in.
TEST(OutputChannel, AFieldGetsTheBlanksItLacks) {
    static int16_t width;
    for (width = 0; width <= 120; ++width) {
        const std::string blanks(width > 2 ? static_cast<size_t>(width - 2) : 0u, ' ');
        EXPECT_EQ(appended([] { con_write_str("ab", width); }), blanks + "ab") << width;
        EXPECT_EQ(appended([] { con_write_int(-5, width); }), blanks + "-5") << width;
        EXPECT_EQ(appended([] { con_write_utf8("Да", width); }), blanks + "\x84\xa0") << width;
    }
}

TEST(OutputChannel, Utf8TextIsAppendedAsCodePage866) {
    EXPECT_EQ(appended([] { con_write_utf8("Привет, Мир! Ёё №", 0); }),
              "\x8f\xe0\xa8\xa2\xa5\xe2, \x8c\xa8\xe0! \xf0\xf1 \xfc");
    EXPECT_EQ(appended([] { con_write_utf8("╔═╗░", 0); }), "\xc9\xcd\xbb\xb0");
    // The width counts characters, not UTF-8 bytes.
    EXPECT_EQ(appended([] { con_write_utf8("Да", 4); }), "  \x84\xa0");
    // Characters the code page lacks, and each byte of a malformed sequence.
    EXPECT_EQ(appended([] { con_write_utf8("€☺a", 0); }), "??a");
    EXPECT_EQ(appended([] { con_write_utf8("\xd0\xff\xc3(\xe2\x82", 0); }), "??"
                                                                            "?(??");
    EXPECT_EQ(appended([] { con_write_utf8("\xc0\xaf\xed\xa0\x80", 0); }), "?????")
        << "overlong forms and surrogates";
    EXPECT_EQ(appended([] { con_write_utf8("a\0b"s, 0); }), "a\0b"s) << "NUL is byte 00";
    // The edges of each form: one '?' for a whole character the code page
    // lacks, one for each byte of a sequence that is no character.
    const struct {
        const char* utf8;
        const char* bytes;
    } edges[] = {
        // The last single byte; a lone continuation byte.
        {"\x7f\x80", "\x7f?"},
        // C1 would lead an overlong form; C2 is the first lead (U+00A0, U+00B0).
        {"\xc1\x81\xc2\xa0\xc2\xb0", "??\xff\xf8"},
        // U+07FF, the last of two bytes; overlong in three; U+0800.
        {"\xdf\xbf\xe0\x9f\xbf\xe0\xa0\x80", "?????"},
        // U+D7FF; the last surrogate U+DFFF; U+E000; U+FFFF, the last of three.
        {"\xed\x9f\xbf\xed\xbf\xbf\xee\x80\x80\xef\xbf\xbf", "??????"},
        // U+FFFF overlong in four; U+10000; U+10FFFF; the first beyond it.
        {"\xf0\x8f\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\xf4\x90\x80\x80", "??????????"},
    };
    static std::string edge;
    for (const auto& e : edges) {
        edge = e.utf8;
        EXPECT_EQ(appended([] { con_write_utf8(edge, 0); }), e.bytes) << e.utf8;
    }
    // Longer than the pieces it is converted in.
    std::string letters;
    std::string bytes;
    for (int i = 0; i < 70; ++i) {
        letters += i % 2 == 0 ? "Я" : std::to_string(i % 10);
        bytes += i % 2 == 0 ? "\x9f" : std::to_string(i % 10);
    }
    static std::string long_text;
    long_text = letters;
    EXPECT_EQ(appended([] { con_write_utf8(long_text, 72); }), "  " + bytes);
}

} // namespace
