// SPDX-License-Identifier: MIT
// f48conv: files of 6-byte Float48 records to text or doubles and back.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include <numcon/version.hpp>

#include "records.hpp"

namespace {

// Turns a command line into one call of decode or encode. The first argument picks the command,
// the rest fill its options and at most one path; the input is then opened, a Reader and a Writer
// are put over the two descriptors, and the status of the conversion becomes the exit status. The
// parse helpers report failure with false, and main turns that into a usage error with status 2
// before any input is opened.
constexpr const char* usage_text =
    "Usage: f48conv decode [--offset N] [--stride S] [--count K]\n"
    "                      [--to shortest|fixed:D|exp:D|hex|f64le] [FILE|-]\n"
    "       f48conv encode [--from text|f64le] [--skip-bad] [FILE|-]\n"
    "       f48conv --help | --version\n";

// Printed right after usage_text, hence the empty line at its start; a usage error shows
// usage_text alone.
constexpr const char* help_text =
    "\n"
    "decode reads 6-byte Float48 records (the first at byte N, default 0, one\n"
    "every S bytes, default 6, at most K of them) and writes one value per line:\n"
    "  shortest   the shortest decimal that reads back to the same value (default)\n"
    "  fixed:D    the console's fixed form with D decimals (0 to 11)\n"
    "  exp:D      the console's exponent form with D digits (1 to 11)\n"
    "  hex        the six bytes in hexadecimal, as stored\n"
    "  f64le      no lines: each value as an 8-byte little-endian double\n"
    "\n"
    "encode writes 6-byte records: from text, one decimal number per line\n"
    "(the nearest Float48, halves away from zero), or from 8-byte little-endian\n"
    "doubles. A line or double without a Float48 value is reported and ends the\n"
    "run with status 1; with --skip-bad it is reported and skipped.\n"
    "\n"
    "Without FILE, or with -, standard input is read; the output goes to\n"
    "standard output. A truncated last record is reported with its byte offset\n"
    "after every complete record has been written. Exit status: 0 done, 1 bad\n"
    "input or a failed read or write, 2 a bad command line.\n";

// Returns the status, so main can report and leave in one statement. `detail` follows `what`
// directly: callers that pass one end `what` with a space.
int usage_error(const char* what, const char* detail = "") {
    std::fprintf(stderr, "f48conv: %s%s\n%s", what, detail, usage_text);
    return 2;
}

// A decimal count, or hexadecimal after "0x".
bool parse_count(const char* text, uint64_t& value) {
    // Left to strtoull, "-1" would come back as 2^64 - 1 without an error.
    if (*text == '\0' || *text == '-' || *text == '+' || *text == ' ') return false;
    // With a fixed base a leading zero means nothing: "010" is ten, not octal eight.
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    char* end = nullptr;
    // strtoull leaves errno alone on success, so an old value would look like an overflow.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, base);
    // `end == text` catches a bare "0x", `*end` catches trailing characters as in "12k". `value`
    // is left untouched on failure.
    if (errno != 0 || end == text || *end != '\0') return false;
    value = v;
    return true;
}

// Sets the form, and for fixed and exp the digits too; `o` is unchanged when the text is refused.
bool parse_form(std::string_view text, f48conv::DecodeOptions& o) {
    using f48conv::Form;
    if (text == "shortest") return o.form = Form::shortest, true;
    if (text == "hex") return o.form = Form::hex, true;
    if (text == "f64le") return o.form = Form::f64le, true;
    // Shared by fixed and exp, which differ in the lowest count: "fixed:0" passes, "exp:0" and
    // "exp:12" do not. Two characters at most keep n below 100.
    const auto digits = [&](std::string_view rest, int low, Form form) {
        if (rest.empty() || rest.size() > 2) return false;
        int n = 0;
        for (char c : rest) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        if (n < low || n > 11) return false;
        o.form = form;
        o.digits = n;
        return true;
    };
    if (text.starts_with("fixed:")) return digits(text.substr(6), 0, Form::fixed);
    if (text.starts_with("exp:")) return digits(text.substr(4), 1, Form::exponent);
    return false;
}

// The help and version texts, written through stdio.
int written_out() {
    // The texts may still sit in the stdio buffer, so a full disk can show up only at the flush;
    // ferror catches a failure during the earlier fputs calls.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "f48conv: standard output: write error: %s\n", std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // A reader that has gone away is a write error like any other: reported,
    // status 1, instead of an end by SIGPIPE that says nothing.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return usage_error("no command given");
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(usage_text, stdout);
        std::fputs(help_text, stdout);
        return written_out();
    }
    if (command == "--version") {
        std::fputs("f48conv (numcon) " NUMCON_VERSION_STRING "\n", stdout);
        return written_out();
    }
    // Also decides below which options are known: one that belongs to the other command ends as an
    // unknown option.
    const bool decoding = command == "decode";
    if (!decoding && command != "encode") return usage_error("unknown command: ", argv[1]);

    f48conv::DecodeOptions decode_options;
    f48conv::EncodeOptions encode_options;
    const char* path = nullptr;
    bool options_done = false;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A lone "-" is an operand, not an option, and after "--" even a name that starts with a
        // dash is a path.
        if (options_done || arg == "-" || !arg.starts_with("-")) {
            if (path) return usage_error("more than one input file: ", argv[i]);
            path = argv[i];
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        // --name value or --name=value
        std::string_view name = arg;
        const char* value = nullptr;
        // For "--offset=6" eq is 8: the name is the first eight characters and the value points at
        // "6" inside argv, still null-terminated as parse_count needs it.
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = argv[i] + eq + 1;
        }
        // Taking the next argument advances the loop's own i, so it is not parsed again as an
        // option or a path.
        const auto take_value = [&]() -> const char* {
            if (value) return value;
            if (i + 1 < argc) return argv[++i];
            return nullptr;
        };
        // A flag without a value: "--skip-bad=1" falls through to the unknown option.
        if (name == "--skip-bad" && !decoding && !value) {
            encode_options.skip_bad = true;
        } else if (decoding && (name == "--offset" || name == "--stride" || name == "--count")) {
            const char* v = take_value();
            uint64_t n = 0;
            if (!v || !parse_count(v, n)) return usage_error("bad number for ", argv[i]);
            if (name == "--offset") decode_options.offset = n;
            if (name == "--count") decode_options.count = n;
            if (name == "--stride") {
                // A smaller stride would make records overlap, and decode divides by it, so zero
                // must not get through.
                if (n < 6) return usage_error("the stride must be at least 6 bytes");
                decode_options.stride = n;
            }
        } else if (decoding && name == "--to") {
            const char* v = take_value();
            if (!v || !parse_form(v, decode_options))
                return usage_error("unknown output form: ", v ? v : "(none)");
        } else if (!decoding && name == "--from") {
            const char* v = take_value();
            const std::string_view form = v ? v : "";
            if (form == "text")
                encode_options.from_f64le = false;
            else if (form == "f64le")
                encode_options.from_f64le = true;
            else
                return usage_error("unknown input form: ", v ? v : "(none)");
        } else {
            return usage_error("unknown option: ", argv[i]);
        }
    }

    int fd = STDIN_FILENO;
    const char* input_name = "standard input";
    // Without a path, or with "-", the descriptor and the name stay those of standard input.
    if (path && std::string_view(path) != "-") {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "f48conv: %s: %s\n", path, std::strerror(errno));
            return 1;
        }
        input_name = path;
#ifdef POSIX_FADV_SEQUENTIAL
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    }
    f48conv::Reader in(fd);
    f48conv::Writer out(STDOUT_FILENO);
    const char* output_name = "standard output";
    const int status = decoding ? f48conv::decode(in, out, input_name, output_name, decode_options)
                                : f48conv::encode(in, out, input_name, output_name, encode_options);
    // Only a descriptor opened above is closed here.
    if (fd != STDIN_FILENO) ::close(fd);
    return status;
}
