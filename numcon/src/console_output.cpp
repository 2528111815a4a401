// The output channel: write operations append to out_buffer, a statement's end
// shows it.
#include <numcon/console.hpp>

#include "console_backend.hpp"
#include "console_state.hpp"

namespace numcon {

namespace detail {

// Between calls fill stays below 128: append_byte flushes as soon as the last slot is taken, so
// the next store has room.
OutputChannel con_output;

namespace {

void append_byte(uint8_t b) {
    con_output.out_buffer[con_output.fill++] = b;
    if (con_output.fill == sizeof con_output.out_buffer) con_flush();
}

// Decimal text of value into out (at least 11 bytes); returns its length.
size_t format_int(int32_t value, char* out) {
    // Through the unsigned magnitude so that -2147483648 needs no special case.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Ten digits hold the largest magnitude, 2147483648; the sign goes straight into out, hence
    // its 11 bytes.
    char digits[10];
    size_t n = 0;
    do {
        // Digits come out lowest first: -120 gives 0, 2, 1, which the last loop reverses behind
        // the minus sign.
        digits[n++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    size_t length = 0;
    if (value < 0) out[length++] = '-';
    while (n > 0) out[length++] = digits[--n];
    return length;
}

} // namespace

void con_append(std::string_view text, int16_t width) {
    if (io_result != 0) return;
    // Width 5 with "-42" gives two blanks; a zero, negative or too small width gives none.
    for (int32_t pad = int32_t{width} - static_cast<int32_t>(text.size()); pad > 0; --pad) {
        append_byte(0x20);
    }
    for (char c : text) append_byte(static_cast<uint8_t>(c));
}

void con_flush() {
    if (!con_initialized) con_init();
    for (uint16_t i = 0; i < con_output.fill; ++i) screen_put(con_output.out_buffer[i]);
    // Emptied before the commit and the event check, so a flush begun from either would not repeat
    // these bytes.
    con_output.fill = 0;
    screen_commit();
    con_service_events();
}

} // namespace detail

void con_write_str(std::string_view text, int16_t width) { detail::con_append(text, width); }

void con_write_char(uint8_t c, int16_t width) {
    const char byte = static_cast<char>(c);
    detail::con_append(std::string_view(&byte, 1), width);
}

void con_write_int(int32_t value, int16_t width) {
    char text[12];
    detail::con_append(std::string_view(text, detail::format_int(value, text)), width);
}

void con_write_end() {
    if (io_result != 0) return;
    detail::con_flush();
}

void con_writeln() {
    if (io_result != 0) return;
    // Raw mode's line feed keeps the column, so the CR is needed; in a transcript screen_put drops
    // it before the LF.
    detail::append_byte(0x0D);
    detail::append_byte(0x0A);
    detail::con_flush();
}

std::string int_to_text(int32_t value) {
    char text[12];
    return std::string(text, detail::format_int(value, text));
}

void con_put_char(uint8_t c) {
    if (!detail::con_initialized) con_init();
    detail::screen_put(c);
    detail::screen_commit();
}

// The clear sequence only joins the frame here; it reaches the terminal with the next commit.
void con_clear_screen() {
    if (!detail::con_initialized) con_init();
    detail::screen_clear();
}

// Coordinates are 1-based within the window; zero or a cell outside it leaves the cursor alone.
void con_goto(uint8_t column, uint8_t row) {
    if (!detail::con_initialized) con_init();
    detail::screen_goto(column, row);
}

} // namespace numcon
