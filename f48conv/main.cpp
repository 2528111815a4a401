// SPDX-License-Identifier: MIT
// f48conv: files of 6-byte Float48 records to text or doubles and back.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include <numcon/version.hpp>

#include "output_failure.hpp"
#include "records.hpp"
#include "text_line.hpp"

namespace {

// The --help texts: each command's synopsis and paragraph, then what both
// share. `f48conv --help` shows everything, `f48conv decode --help` and
// `f48conv encode --help` their own command's part.
constexpr std::string_view decode_synopsis =
    "f48conv decode [--offset N] [--stride S] [--count K]\n"
    "                      [--to shortest|fixed:D|exp:D|hex|f64le] [FILE|-]\n";
// Carries no indent of its own: print_help puts "Usage: " or seven spaces in front, both seven
// characters wide, so the two synopses line up.
constexpr std::string_view encode_synopsis =
    "f48conv encode [--from text|f64le] [--skip-bad] [FILE|-]\n";

constexpr std::string_view decode_text =
    "\n"
    "decode reads 6-byte Float48 records (the first at byte N, default 0, one\n"
    "every S bytes, default 6, at most K of them) and writes one value per line:\n"
    "  shortest   the shortest decimal that reads back to the same value (default)\n"
    "  fixed:D    the console's fixed form with D decimals (0 to 11)\n"
    "  exp:D      the console's exponent form with D digits (1 to 11)\n"
    "  hex        the six bytes in hexadecimal, as stored\n"
    "  f64le      no lines: each value as an 8-byte little-endian double\n"
    "N, S and K are decimal, or hexadecimal after 0x. An offset past the end of\n"
    "the input gives no records.\n";

constexpr std::string_view encode_text =
    "\n"
    "encode writes 6-byte records: from text, one decimal number per line\n"
    "(the nearest Float48, halves away from zero), or from 8-byte little-endian\n"
    "doubles. A line or double without a Float48 value is reported and ends the\n"
    "run with status 1; with --skip-bad it is reported and skipped.\n";

constexpr std::string_view shared_text =
    "\n"
    "Without FILE, or with -, standard input is read; the output goes to\n"
    "standard output. A truncated last record is reported with its byte offset\n"
    "after every complete record has been written. Exit status: 0 done, 1 bad\n"
    "input or a failed read or write, 2 a bad command line. A reader that goes\n"
    "away (f48conv decode FILE | head -1) ends f48conv quietly, by SIGPIPE.\n";

constexpr const char* try_help = "Try 'f48conv --help' for more information.\n";

// One line that says what is wrong, and where to read more.
int usage_error(const std::string& what) {
    // Goes to standard error, so a message never mixes with records or text on standard output.
    // The 2 is handed back through main as the exit status.
    std::fprintf(stderr, "f48conv: %s\n%s", what.c_str(), try_help);
    return 2;
}

// An argument as a message shows it.
std::string shown(std::string_view arg) {
    return f48conv::escaped(arg);
}

// The two failures are kept apart because main words them differently: one explains the accepted
// notation, the other gives the largest value.
enum class Number { ok, not_a_number, too_large };

// A decimal count, or hexadecimal after "0x", that fits in 64 bits.
Number parse_count(std::string_view text, uint64_t& value) {
    unsigned base = 10;
    // The size test means a bare "0x" is not taken as a prefix; it stays decimal and fails at the
    // 'x'. "0x10" gives 16.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Reached with nothing to read only for an empty argument such as "--count=", since the prefix
    // is removed only when something follows it.
    if (text.empty()) return Number::not_a_number;
    uint64_t v = 0;
    // Overflow is noted instead of returned at once, so the remaining characters are still
    // checked: twenty 9s followed by a 'z' is not a number, not a number too large.
    bool too_large = false;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return Number::not_a_number;
        }
        // Both builtins store the wrapped result and return true on overflow. 18446744073709551615
        // still passes; with a last digit of 6 the addition overflows. The wrapped v does no harm,
        // as the flag keeps it from being handed out.
        if (__builtin_mul_overflow(v, base, &v) || __builtin_add_overflow(v, digit, &v))
            too_large = true;
    }
    if (too_large) return Number::too_large;
    // Written on success only; after either failure the caller's variable keeps what it held.
    value = v;
    return Number::ok;
}

// --to's value; an empty string when it is good, else what is wrong with it.
std::string parse_form(std::string_view text, f48conv::DecodeOptions& o) {
    using f48conv::Form;
    // The comma operator sets the form first and then yields the empty string that means success.
    if (text == "shortest") return o.form = Form::shortest, "";
    if (text == "hex") return o.form = Form::hex, "";
    if (text == "f64le") return o.form = Form::f64le, "";
    // Shared by fixed:D and exp:D. It touches the options only after the whole number has been
    // accepted, so a refused form leaves them as they were.
    const auto digits = [&](std::string_view rest, int low, Form form) {
        int n = 0;
        for (char c : rest) {
            // Testing n before the next digit is added keeps it at 119 or less (11 * 10 + 9), so a
            // long run of digits cannot overflow the int. "123" stops here at the '3', when n is
            // already 12; "12" gets through the loop and is refused below.
            if (c < '0' || c > '9' || n > 11) return false;
            n = n * 10 + (c - '0');
        }
        // The lower limit is 1 for the exponent form because convert passes its digits on negated,
        // and a negated 0 could not be told from fixed:0.
        if (rest.empty() || n < low || n > 11) return false;
        o.form = form;
        o.digits = n;
        return true;
    };
    if (text.starts_with("fixed:"))
        return digits(text.substr(6), 0, Form::fixed) ? "" : "fixed:D takes D from 0 to 11";
    if (text.starts_with("exp:"))
        return digits(text.substr(4), 1, Form::exponent) ? "" : "exp:D takes D from 1 to 11";
    return "unknown output form (shortest, fixed:D, exp:D, hex or f64le)";
}

// An empty command stands for the general help. The tests are written with != so that it selects
// both commands' parts, while "decode" or "encode" selects one. Parts that do not apply are empty
// strings, for which fwrite returns 0, equal to their size.
int print_help(std::string_view command) {
    const std::string_view parts[] = {
        "Usage: ",
        command != "encode" ? decode_synopsis : encode_synopsis,
        command.empty() ? "       " : "",
        command.empty() ? encode_synopsis : "",
        command.empty() ? "       f48conv [decode | encode] --help\n"
                          "       f48conv --version\n"
                        : "",
        command != "encode" ? decode_text : "",
        command != "decode" ? encode_text : "",
        shared_text,
    };
    // After a short write the && skips the remaining parts, so errno still belongs to the first
    // failure when finish_standard_output reads it.
    bool written = true;
    for (const std::string_view part : parts)
        written = written && std::fwrite(part.data(), 1, part.size(), stdout) == part.size();
    return numcon_cli::finish_standard_output("f48conv", written);
}

} // namespace

// Works in stages: the options that stand alone, the command, a search for its --help, the options
// proper, then opening the input and running decode or encode. Everything about the command line
// is settled before a file is opened, so status 2 means no input was touched.
int main(int argc, char** argv) {
    // A reader that has gone away comes back from write(2) as EPIPE, where
    // the output is written; the program then ends by SIGPIPE all the same,
    // whatever its starter did with the signal.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return usage_error("no command given (decode or encode)");
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h") return print_help("");
    if (command == "--version") {
        const bool written =
            std::fputs("f48conv (numcon) " NUMCON_VERSION_STRING "\n", stdout) >= 0;
        return numcon_cli::finish_standard_output("f48conv", written);
    }
    // Past the check below, false can only mean encode, and the rest of main relies on that.
    const bool decoding = command == "decode";
    if (!decoding && command != "encode") {
        if (command.starts_with("-")) return usage_error("unknown option: " + shown(command));
        return usage_error("unknown command: " + shown(command) + " (decode or encode)");
    }
    // A command's --help wins over anything else on its line.
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // After "--" the words are file names, so "decode -- --help" opens a file called --help.
        // The search does not know which words are option values: "decode --to --help" shows the
        // help.
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") return print_help(command);
    }

    f48conv::DecodeOptions decode_options;
    f48conv::EncodeOptions encode_options;
    // Also records that an input was named. "-" is stored here too, so "- FILE" counts as two
    // inputs.
    const char* path = nullptr;
    bool options_done = false;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A lone "-" is an input, not an option, and after "--" so is every word, whatever it
        // begins with.
        if (options_done || arg == "-" || !arg.starts_with("-")) {
            if (path) return usage_error("more than one input file: " + shown(arg));
            path = argv[i];
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        // --name value or --name=value
        std::string_view name = arg;
        // Null means no "=" was given. "--count=" yields an empty string instead, which counts as
        // a value and is then refused by parse_count.
        const char* value = nullptr;
        // Splits at the first "=": in "--count=5" it is at index 7, so the value starts at index
        // 8. The value points into argv and so remains a terminated string.
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = argv[i] + eq + 1;
        }
        // Taking the following word moves i on, so the loop does not read it again as an option or
        // file. It is taken even if it begins with a dash: "--count -5" is reported as a bad
        // number.
        const auto take_value = [&]() -> const char* {
            if (value) return value;
            if (i + 1 < argc) return argv[++i];
            return nullptr;
        };
        // "--to fixed:12" and the like, as the messages show an option.
        const auto option_with = [&](std::string_view v) { return shown(name) + " " + shown(v); };
        // Only the current command's options take a value here. With encode, "--stride 8"
        // therefore takes nothing and ends as an unknown option below.
        const bool takes_value = decoding ? name == "--offset" || name == "--stride" ||
                                                name == "--count" || name == "--to"
                                          : name == "--from";
        const char* v = nullptr;
        if (takes_value) {
            v = take_value();
            if (!v) return usage_error(shown(name) + " needs a value");
        }
        if (name == "--skip-bad" && !decoding) {
            if (value) return usage_error("--skip-bad takes no value");
            encode_options.skip_bad = true;
        } else if (decoding && (name == "--offset" || name == "--stride" || name == "--count")) {
            uint64_t n = 0;
            switch (parse_count(v, n)) {
            case Number::ok: break;
            case Number::not_a_number:
                return usage_error(option_with(v) +
                                   ": not a number (decimal, or hexadecimal after 0x)");
            case Number::too_large:
                return usage_error(option_with(v) + ": too large (at most " +
                                   std::to_string(UINT64_MAX) + ")");
            }
            if (name == "--offset") decode_options.offset = n;
            if (name == "--count") decode_options.count = n;
            if (name == "--stride") {
                // Records may not overlap. The limit also keeps a given stride from being 0, by
                // which decode would divide.
                if (n < 6) return usage_error(option_with(v) + ": less than a record's 6 bytes");
                decode_options.stride = n;
            }
        } else if (decoding && name == "--to") {
            if (const std::string wrong = parse_form(v, decode_options); !wrong.empty())
                return usage_error(option_with(v) + ": " + wrong);
        } else if (!decoding && name == "--from") {
            const std::string_view form = v;
            if (form == "text")
                encode_options.from_f64le = false;
            else if (form == "f64le")
                encode_options.from_f64le = true;
            else
                return usage_error(option_with(v) + ": unknown input form (text or f64le)");
        } else {
            return usage_error("unknown option for " + std::string(command) + ": " + shown(arg));
        }
    }

    int fd = STDIN_FILENO;
    const char* input_name = "standard input";
    // Must live until the run is over, because input_name points into it for a named file. It
    // holds the escaped name for messages; open gets the name as typed.
    const std::string input_label = path ? shown(path) : "";
    // Without a path, or with "-", the descriptor stays standard input, which is also why the
    // close at the end is conditional.
    if (path && std::string_view(path) != "-") {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "f48conv: %s: %s\n", input_label.c_str(), std::strerror(errno));
            return 1;
        }
        input_name = input_label.c_str();
#ifdef POSIX_FADV_SEQUENTIAL
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    }
    f48conv::Reader in(fd);
    f48conv::Writer out(STDOUT_FILENO);
    const char* output_name = "standard output";
    const int status = decoding ? f48conv::decode(in, out, input_name, output_name, decode_options)
                                : f48conv::encode(in, out, input_name, output_name, encode_options);
    if (fd != STDIN_FILENO) ::close(fd);
    return status;
}
