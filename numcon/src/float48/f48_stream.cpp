// SPDX-License-Identifier: MIT
// The stream operators, through to_chars and from_chars.
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include <numcon/float48.hpp>

namespace numcon {

std::ostream& operator<<(std::ostream& out, Float48 v) {
    char text[f48_chars_max_length];
    const std::to_chars_result r = to_chars(text, text + sizeof text, v);
    // r.ptr marks the end of the text, which goes out as one string_view so that the stream's
    // width and fill apply to the whole number.
    return out << std::string_view(text, static_cast<std::size_t>(r.ptr - text));
}

// Collects characters while they can still extend a number, then parses them with from_chars; v
// changes only when the whole text parses. Characters taken before a failure are not put back.
std::istream& operator>>(std::istream& in, Float48& v) {
    const std::istream::sentry ready(in);
    if (!ready) return in;
    // The characters that can continue a number: a '-' first, digits, one
    // point before the exponent, one 'e' after a digit, a sign right after it.
    std::string text;
    bool digit = false, point = false, exponent = false;
    std::streambuf* source = in.rdbuf();
    std::ios_base::iostate state = std::ios_base::goodbit;
    for (;;) {
        // sgetc only peeks and sbumpc below consumes what was accepted, so the first refused
        // character stays for the next read: "1.5.2" yields 1.5 and leaves ".2".
        const std::istream::int_type next = source->sgetc();
        if (std::istream::traits_type::eq_int_type(next, std::istream::traits_type::eof())) {
            // Reaching the end is no failure by itself: a final "12" sets eofbit alone.
            state |= std::ios_base::eofbit;
            break;
        }
        const char c = std::istream::traits_type::to_char_type(next);
        const char before = text.empty() ? '\0' : text.back();
        bool takes = false;
        if (c >= '0' && c <= '9') {
            takes = digit = true;
        } else if (c == '-' || c == '+') {
            takes = text.empty() ? c == '-' : (before == 'e' || before == 'E');
        } else if (c == '.') {
            takes = !point && !exponent;
            point = true;
        } else if (c == 'e' || c == 'E') {
            takes = digit && !exponent;
            exponent = true;
        }
        if (!takes) break;
        text.push_back(c);
        source->sbumpc();
    }
    Float48 parsed{};
    const char* end = text.data() + text.size();
    const std::from_chars_result r = from_chars(text.data(), end, parsed);
    if (r.ec == std::errc{} && r.ptr == end)
        v = parsed;
    else
        state |= std::ios_base::failbit;
    // Comes after v is assigned, because setstate throws if the stream's exception mask includes a
    // bit set here.
    in.setstate(state);
    return in;
}

} // namespace numcon
