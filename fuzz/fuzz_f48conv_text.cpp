// SPDX-License-Identifier: MIT
// f48conv's text input on any bytes: each line on its own through
// parse_line, agreeing with from_chars on the line without its blanks; and
// the whole input through encode with --skip-bad, which must write exactly
// the records of the good lines, in order, and end with status 0.
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <numcon/float48.hpp>

#include "fuzz_check.hpp"
#include "records.hpp"
#include "text_line.hpp"

namespace {

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

int memory_file(std::string_view bytes) {
    const int fd = ::memfd_create("fuzz", 0);
    FUZZ_CHECK(fd >= 0, "memfd_create");
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        FUZZ_CHECK(n > 0, "write");
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string expected;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;
        // Each line, and the number in it, alone in its block: the line end
        // that follows in the input would hide a read past the end.
        numcon::Float48 v{};
        const f48conv::LineStatus status = f48conv::parse_line(fuzzing::ExactText(line).view(), v);
        const fuzzing::ExactText t(trimmed(line));
        numcon::Float48 w{};
        const auto r = numcon::from_chars(t.begin(), t.end(), w);
        const bool whole = r.ptr == t.end() && t.begin() != t.end();
        const f48conv::LineStatus want =
            !whole || r.ec == std::errc::invalid_argument ? f48conv::LineStatus::not_a_number
            : r.ec == std::errc::result_out_of_range      ? f48conv::LineStatus::out_of_range
                                                          : f48conv::LineStatus::ok;
        FUZZ_CHECK(status == want, "line '%.*s': status %d, from_chars says %d",
                   static_cast<int>(line.size()), line.data(), static_cast<int>(status),
                   static_cast<int>(want));
        if (status == f48conv::LineStatus::ok) {
            FUZZ_CHECK(std::memcmp(v.bytes, w.bytes, 6) == 0, "line '%.*s': another value",
                       static_cast<int>(line.size()), line.data());
            expected.append(reinterpret_cast<const char*>(v.bytes), 6);
        }
    }

    // The reports of the bad lines go to standard error; not here.
    const int saved = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    const int in_fd = memory_file(input);
    const int out_fd = memory_file("");
    int status = 0;
    {
        f48conv::Reader in(in_fd);
        f48conv::Writer out(out_fd);
        f48conv::EncodeOptions options;
        options.skip_bad = true;
        status = f48conv::encode(in, out, "input", "output", options);
    }
    ::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(null);
    std::string written(static_cast<std::size_t>(::lseek(out_fd, 0, SEEK_END)), '\0');
    const ssize_t got = ::pread(out_fd, written.data(), written.size(), 0);
    FUZZ_CHECK(got == static_cast<ssize_t>(written.size()), "pread of the records");
    ::close(in_fd);
    ::close(out_fd);
    FUZZ_CHECK(status == 0, "encode --skip-bad ended with %d", status);
    FUZZ_CHECK(written == expected, "encode wrote %zu bytes, the good lines make %zu",
               written.size(), expected.size());
    return 0;
}
