// SPDX-License-Identifier: MIT
#include "records.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <numcon/float48.hpp>

#include "output_failure.hpp"

#include "text_line.hpp"
#include <numcon/text.hpp>

namespace f48conv {

namespace {

constexpr uint64_t record_size = 6;
constexpr uint64_t double_size = 8;
// A line of text longer than this is not a number anyone wrote.
constexpr std::size_t longest_line = buffer_size;

// Takes the reason from errno, so it has to be called straight after the failing Reader call, with
// nothing in between that could change it.
int read_failed(const char* name) {
    std::fprintf(stderr, "f48conv: %s: read error: %s\n", name, std::strerror(errno));
    return 1;
}

// A reader that has gone away ends the program here, quietly.
int write_failed(int error, const char* name) {
    return numcon_cli::output_failed("f48conv", name, error);
}

// The callers flush the output first, so the complete records are out before this message, for
// instance "(4 of 6 bytes)", appears.
int truncated(const char* name, uint64_t offset, std::size_t have, uint64_t size) {
    std::fprintf(stderr, "f48conv: %s: truncated record at byte offset %llu (%zu of %llu bytes)\n",
                 name, static_cast<unsigned long long>(offset), have,
                 static_cast<unsigned long long>(size));
    return 1;
}

// The most a record's text takes, its line end included.
std::size_t longest_output(Form form) {
    // decode reserves this much for each record and convert does not check for room, so a bound
    // must never be less than what convert writes for that form.
    switch (form) {
    case Form::shortest: return numcon::f48_chars_max_length + 1;
    case Form::fixed:
    case Form::exponent: return numcon::f48_text_buffer_size + 1;
    // Twelve digits, five spaces between the bytes and the line end.
    case Form::hex: return 18;
    case Form::f64le: return double_size;
    }
    return 0;
}

// Copied bytewise, as a record may start at any address in the window.
numcon::Float48 load(const unsigned char* p) {
    numcon::Float48 v;
    std::memcpy(v.bytes, p, sizeof v.bytes);
    return v;
}

// `count` records from `p`, one every `stride` bytes, into `out`; returns the
// bytes written. No pointer goes past the last record: the stride may be
// anything up to 2^64 - 1.
std::size_t convert(const unsigned char* p, uint64_t stride, std::size_t count, unsigned char* out,
                    const DecodeOptions& options) {
    unsigned char* o = out;
    switch (options.form) {
    case Form::f64le:
        // The one form converted by a single call for the whole batch; its size is exact, with no
        // line ends.
        numcon::f48_to_doubles(p, stride, count, out);
        return count * double_size;
    case Form::shortest:
        for (std::size_t i = 0; i < count; ++i) {
            char* t = reinterpret_cast<char*>(o);
            // The limit given leaves out the one byte that longest_output adds, so there is room
            // for the line end after even the longest number.
            t = numcon::to_chars(t, t + numcon::f48_chars_max_length, load(p + i * stride)).ptr;
            *t++ = '\n';
            o = reinterpret_cast<unsigned char*>(t);
        }
        break;
    case Form::fixed:
    case Form::exponent: {
        // The sign carries the form: 4 asks for four decimals in fixed form, -4 for four digits in
        // exponent form.
        const auto form_digits =
            static_cast<int16_t>(options.form == Form::fixed ? options.digits : -options.digits);
        for (std::size_t i = 0; i < count; ++i) {
            char text[numcon::f48_text_buffer_size];
            const std::size_t n = numcon::f48_to_text(text, load(p + i * stride), form_digits);
            std::memcpy(o, text, n);
            o += n;
            *o++ = '\n';
        }
        break;
    }
    case Form::hex:
        for (std::size_t i = 0; i < count; ++i) {
            static constexpr char hex[] = "0123456789ABCDEF";
            const unsigned char* r = p + i * stride;
            // High half first, bytes in stored order: a byte of 0x8F becomes "8F", with a space
            // after it or, after the sixth, the line end.
            for (int b = 0; b < 6; ++b) {
                *o++ = static_cast<unsigned char>(hex[r[b] >> 4]);
                *o++ = static_cast<unsigned char>(hex[r[b] & 15]);
                *o++ = b < 5 ? ' ' : '\n';
            }
        }
        break;
    }
    return static_cast<std::size_t>(o - out);
}

// The text of a bad line as the message shows it: its first 200 bytes,
// escaped, and "..." when there is more.
std::string shown(std::string_view line) {
    // Lines ending in CR LF arrive here with the CR, which would otherwise show up in the message
    // and count towards its length.
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    constexpr std::size_t longest_shown = 200;
    // Cut before escaping, so the limit counts input bytes and no escape sequence is split.
    std::string text = escaped(line.substr(0, longest_shown));
    if (line.size() > longest_shown) text += "...";
    return text;
}

} // namespace

// Each round counts the whole records in the reader's window, converts them in batches, and moves
// the window to the next record. When there is none it reads more, or stops at the end of the
// input.
int decode(Reader& in, Writer& out, const char* input_name, const char* output_name,
           const DecodeOptions& options) {
    const std::size_t per_record = longest_output(options.form);
    const uint64_t stride = options.stride;
    uint64_t left = options.count;
    if (!in.seek_forward(options.offset)) return read_failed(input_name);
    // The window always starts at the next record.
    while (left > 0) {
        // The last record needs only its own 6 bytes, not a full stride: 20 bytes with stride 8
        // give 14 / 8 + 1 = 2 records, at 0 and 8. The size test comes first because the unsigned
        // subtraction would wrap on a shorter window.
        uint64_t complete = in.size() >= record_size ? (in.size() - record_size) / stride + 1 : 0;
        complete = std::min(complete, left);
        if (complete == 0) {
            if (in.at_end()) {
                // Since left is not 0, no complete record means fewer than 6 bytes; at the end of
                // the input these are a cut-off record.
                if (in.size() > 0) {
                    if (const int e = out.flush()) return write_failed(e, output_name);
                    return truncated(input_name, in.position(), in.size(), record_size);
                }
                break;
            }
            if (!in.fill()) return read_failed(input_name);
            continue;
        }
        const unsigned char* p = in.data();
        for (uint64_t done = 0; done < complete;) {
            // A batch is as many records as fit in output_size at their longest, so one
            // reservation never asks for more than that.
            const std::size_t batch = static_cast<std::size_t>(
                std::min<uint64_t>(complete - done, output_size / per_record));
            unsigned char* o = out.reserve(batch * per_record);
            // The reservation is for the worst case; only the bytes convert really wrote are
            // committed.
            out.commit(convert(p + done * stride, stride, batch, o, options));
            done += batch;
        }
        if (out.error()) return write_failed(out.error(), output_name);
        left -= complete;
        // A place past 2^64 is past any end as well.
        uint64_t next = 0;
        // The target is an absolute offset: from position 100, two records with stride 8 lead to
        // 116. It may lie well beyond the window when the stride is large.
        if (__builtin_mul_overflow(complete, stride, &next) ||
            __builtin_add_overflow(next, in.position(), &next))
            next = UINT64_MAX;
        if (!in.seek_forward(next)) return read_failed(input_name);
    }
    if (const int e = out.flush()) return write_failed(e, output_name);
    return 0;
}

namespace {

// Takes the finished lines out of each window, keeps an unfinished one for the next read, and
// gives up a line that fills the window. Writing errors are looked at once per window, not after
// each record.
int encode_text(Reader& in, Writer& out, const char* input_name, const char* output_name,
                bool skip_bad) {
    uint64_t line_number = 0;
    bool dropping = false; // the rest of an overlong line
    const auto bad = [&](const char* what, std::string_view line) {
        std::fprintf(stderr, "f48conv: %s:%llu: %s: %s\n", input_name,
                     static_cast<unsigned long long>(line_number), what, shown(line).c_str());
    };
    // Returns false when the run ends here.
    const auto line_done = [&](std::string_view line) {
        // Counted before parsing, so messages number lines from 1 and bad lines count too.
        ++line_number;
        numcon::Float48 v{};
        const LineStatus status = parse_line(line, v);
        if (status == LineStatus::ok) {
            out.put(v.bytes, sizeof v.bytes);
            return true;
        }
        bad(status == LineStatus::out_of_range ? "out of range" : "not a number", line);
        // A bad line has been reported either way; true lets the run go on without a record for
        // it.
        return skip_bad;
    };
    for (;;) {
        const char* data = reinterpret_cast<const char*>(in.data());
        std::size_t start = 0;
        for (;;) {
            const void* end = std::memchr(data + start, '\n', in.size() - start);
            if (!end) break;
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(end) - data);
            // This line end closes an overlong line that was already reported and counted, so its
            // tail is neither parsed nor counted again.
            if (dropping) {
                dropping = false;
            } else if (!line_done(std::string_view(data + start, at - start))) {
                in.consume(at + 1);
                // The records of the lines before the bad one still go out.
                if (const int e = out.flush()) return write_failed(e, output_name);
                return 1;
            }
            start = at + 1;
        }
        in.consume(start);
        if (out.error()) return write_failed(out.error(), output_name);
        if (in.at_end()) {
            // A last line without a line end is parsed like the others, unless it is the tail of a
            // line being dropped.
            if (in.size() > 0 && !dropping &&
                !line_done(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()))) {
                if (const int e = out.flush()) return write_failed(e, output_name);
                return 1;
            }
            break;
        }
        if (in.size() >= longest_line) {
            if (!dropping) {
                ++line_number;
                bad("line too long", std::string_view(data, in.size()));
                if (!skip_bad) {
                    if (const int e = out.flush()) return write_failed(e, output_name);
                    return 1;
                }
                // With --skip-bad the rest of the line is discarded window by window up to its
                // line end, giving one message however long it is.
                dropping = true;
            }
            in.consume(in.size());
        }
        if (!in.fill()) return read_failed(input_name);
    }
    if (const int e = out.flush()) return write_failed(e, output_name);
    return 0;
}

int encode_f64le(Reader& in, Writer& out, const char* input_name, const char* output_name,
                 bool skip_bad) {
    for (;;) {
        // Up to 7 bytes of a split double stay in the window and are completed by the next read.
        const std::size_t complete = in.size() / double_size;
        const unsigned char* p = in.data();
        for (std::size_t i = 0; i < complete; ++i, p += double_size) {
            double d;
            std::memcpy(&d, p, sizeof d);
            const numcon::F48Result r = numcon::f48_try_from_double(d);
            if (r.fault == numcon::Fault::none) {
                out.put(r.value.bytes, sizeof r.value.bytes);
                continue;
            }
            std::fprintf(
                stderr, "f48conv: %s: record at byte offset %llu: %s: %.17g\n", input_name,
                static_cast<unsigned long long>(in.position() + i * double_size),
                r.fault == numcon::Fault::overflow ? "out of range" : "not a finite number", d);
            if (!skip_bad) {
                if (const int e = out.flush()) return write_failed(e, output_name);
                return 1;
            }
        }
        in.consume(complete * double_size);
        if (out.error()) return write_failed(out.error(), output_name);
        if (in.at_end()) {
            if (in.size() > 0) {
                // A cut-off double ends the run with status 1 even with --skip-bad.
                if (const int e = out.flush()) return write_failed(e, output_name);
                return truncated(input_name, in.position(), in.size(), double_size);
            }
            break;
        }
        if (!in.fill()) return read_failed(input_name);
    }
    if (const int e = out.flush()) return write_failed(e, output_name);
    return 0;
}

} // namespace

int encode(Reader& in, Writer& out, const char* input_name, const char* output_name,
           const EncodeOptions& options) {
    return options.from_f64le ? encode_f64le(in, out, input_name, output_name, options.skip_bad)
                              : encode_text(in, out, input_name, output_name, options.skip_bad);
}

// Passes the input on unchanged. The end is tested after the window has been written, so the last
// bytes read are not lost.
int copy(Reader& in, Writer& out, const char* input_name, const char* output_name) {
    for (;;) {
        out.write_through(in.data(), in.size());
        in.consume(in.size());
        if (out.error()) return write_failed(out.error(), output_name);
        if (in.at_end()) break;
        if (!in.fill()) return read_failed(input_name);
    }
    if (const int e = out.flush()) return write_failed(e, output_name);
    return 0;
}

} // namespace f48conv
