// SPDX-License-Identifier: MIT
// f48conv as a program: decode then encode gives the records back, the
// records inside larger structures are found, and every kind of bad input or
// output is reported with its message and status after the good records.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <numcon/float48.hpp>
#include <numcon/text.hpp>

#include "support/f48_images.hpp"
#include "support/tool_run.hpp"
#include "text_line.hpp"

namespace {

using testing_support::f48_image;

using testing_support::ToolRun;

// The process id keeps test programs that run at the same time from overwriting each other's
// files. Within one process the same name gives the same path.
std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "f48conv_test_" + std::to_string(::getpid()) + "_" + name;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before a
// child opens the path.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// f48conv with `args`, standard input from `input` (bytes), standard output
// captured.
ToolRun f48conv(const std::vector<std::string>& args, const std::string& input = "") {
    testing_support::ToolIo io;
    io.input = input;
    return testing_support::run_tool(F48CONV_PATH, args, io);
}

// The bytes go out in storage order, which is the record format the tool reads and writes.
std::string bytes_of(numcon::Float48 v) {
    return std::string(reinterpret_cast<const char*>(v.bytes), sizeof v.bytes);
}

// Makes `count` six-byte records back to back. With zeros_too false no record has a zero low byte,
// the mark of the value zero. Callers that compare records byte for byte after a round trip need
// that, because a zero with other bits set comes back as six zero bytes.
std::string random_records(int count, bool zeros_too) {
    // The fixed seed gives the same records on each run, so a failure can be repeated.
    std::mt19937_64 g(6);
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        uint64_t image = g() & 0xFFFFFFFFFFFFull;
        // 1 + i % 255 lies between 1 and 255, so the low byte cannot stay zero.
        if (!zeros_too && (image & 0xFF) == 0) image |= 1 + (i % 255);
        // The first 255 records take the low bytes 1 to 255 in turn, so each nonzero exponent
        // occurs at least once whatever the generator gives.
        if (i < 255) image = (image & ~uint64_t{0xFF}) | static_cast<uint64_t>(i + 1);
        bytes += bytes_of(numcon::detail::f48_from_image(image));
    }
    return bytes;
}

TEST(F48conv, DecodeThenEncodeGivesTheRecordsBack) {
    const std::string records = random_records(30000, false);
    const ToolRun text = f48conv({"decode"}, records);
    ASSERT_EQ(text.status, 0) << text.err;
    const ToolRun back = f48conv({"encode"}, text.out);
    ASSERT_EQ(back.status, 0) << back.err;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 180000 bytes of binary data.
    EXPECT_TRUE(back.out == records) << "text round trip differs";

    const ToolRun doubles = f48conv({"decode", "--to", "f64le", "-"}, records);
    ASSERT_EQ(doubles.status, 0) << doubles.err;
    // Each 6-byte record becomes one 8-byte double, so 30000 records give 240000 bytes.
    ASSERT_EQ(doubles.out.size(), records.size() / 6 * 8);
    const ToolRun back64 = f48conv({"encode", "--from", "f64le"}, doubles.out);
    ASSERT_EQ(back64.status, 0) << back64.err;
    EXPECT_TRUE(back64.out == records) << "f64le round trip differs";

    // Zeros with other bits come back as the canonical zero.
    const std::string zero = bytes_of(f48_image("00 E7 03 00 00 80"));
    // The first byte is zero, so the value is zero whatever the other five hold; text has no place
    // for those bits and they are lost on the way.
    EXPECT_EQ(f48conv({"encode"}, f48conv({"decode"}, zero).out).out, std::string(6, '\0'));
}

TEST(F48conv, TextFormsAreTheLibrarysForms) {
    const std::string records = random_records(300, true);
    const ToolRun shortest = f48conv({"decode"}, records);
    const ToolRun hex = f48conv({"decode", "--to", "hex"}, records);
    std::string want_shortest, want_hex;
    for (std::size_t i = 0; i < records.size(); i += 6) {
        numcon::Float48 v;
        std::memcpy(v.bytes, records.data() + i, 6);
        // This length has no room for a terminating null. None is needed, as to_chars returns the
        // end of the text and the string is built from the two pointers.
        char text[numcon::f48_chars_max_length];
        want_shortest +=
            std::string(text, numcon::to_chars(text, text + sizeof text, v).ptr) + "\n";
        want_hex += testing_support::f48_hex(v) + "\n";
    }
    EXPECT_EQ(shortest.out, want_shortest);
    EXPECT_EQ(hex.out, want_hex);

    // The digit counts at both ends of each range and the digit 9.
    const struct {
        const char* form;
        int16_t digits; // as f48_to_text takes them: negative for the exponent form
    } text_forms[] = {{"fixed:0", 0}, {"fixed:4", 4}, {"fixed:9", 9}, {"fixed:11", 11},
                      {"exp:1", -1},  {"exp:9", -9},  {"exp:11", -11}};
    for (const auto& f : text_forms) {
        // Passes the option and its value as one argument, where the runs above use two; both
        // spellings have to work.
        const ToolRun r = f48conv({"decode", std::string("--to=") + f.form}, records);
        EXPECT_EQ(r.status, 0) << f.form << ": " << r.err;
        std::string want;
        for (std::size_t i = 0; i < records.size(); i += 6) {
            numcon::Float48 v;
            std::memcpy(v.bytes, records.data() + i, 6);
            want += numcon::f48_to_text(v, f.digits) + "\n";
        }
        EXPECT_EQ(r.out, want) << f.form;
    }

    // The doubles, zeros with other bits among them, are f48_to_double's.
    const ToolRun doubles = f48conv({"decode", "--to", "f64le"}, records);
    ASSERT_EQ(doubles.out.size(), records.size() / 6 * 8);
    for (std::size_t i = 0; i < records.size() / 6; ++i) {
        numcon::Float48 v;
        std::memcpy(v.bytes, records.data() + 6 * i, 6);
        const double want = numcon::f48_to_double(v);
        // Comparing bytes also tells -0 from +0, which == would not. It relies on the host storing
        // doubles in little-endian order, as the f64le output does.
        EXPECT_EQ(std::memcmp(doubles.out.data() + 8 * i, &want, 8), 0)
            << testing_support::f48_hex(v);
    }
}

// Records whose shortest text is as long as any (a sign, fourteen digits and a
// two-digit exponent), enough of them to fill several output blocks: each
// block must take its records' longest texts with their line ends.
TEST(F48conv, TheLongestShortestTextsFillWholeOutputBlocks) {
    const std::string longest = "-1.0303473734865e+34";
    // The text has 20 characters: sign, leading digit, point, 13 more digits and a four-character
    // exponent. If the library's limit changed, this text would no longer be the longest and the
    // test would lose its point.
    ASSERT_EQ(longest.size(), numcon::f48_chars_max_length);
    numcon::Float48 v{};
    ASSERT_EQ(numcon::from_chars(longest.data(), longest.data() + longest.size(), v).ec,
              std::errc{});
    std::string records, want;
    for (int i = 0; i < 40000; ++i) {
        records += bytes_of(v);
        // Each line is 21 bytes with its end, so 40000 of them make 840000 bytes. Space reckoned
        // without the line ends would be one byte short per record.
        want += longest + "\n";
    }
    const ToolRun r = f48conv({"decode"}, records);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == want) << "output differs (" << r.out.size() << " bytes, not "
                               << want.size() << ")";
}

// Five 10-byte structures, the value k at byte 2 of the k-th, other bytes EE.
std::string structures() {
    std::string bytes;
    for (int k = 1; k <= 5; ++k) {
        char text[4];
        std::snprintf(text, sizeof text, "%d", k);
        numcon::Float48 v{};
        numcon::from_chars(text, text + std::strlen(text), v);
        // The k-th value starts at 10(k - 1) + 2, that is at 2, 12, 22, 32 and 42 in a file of 50
        // bytes. A read that starts in the EE filler gives a number far from 1 to 5, so a wrong
        // position shows in the text.
        bytes += std::string(2, '\xEE') + bytes_of(v) + std::string(2, '\xEE');
    }
    return bytes;
}

TEST(F48conv, OffsetStrideAndCount) {
    struct Case {
        std::vector<std::string> options;
        std::size_t cut; // bytes cut from the end of the file
        const char* out;
    };
    // Offsets count from the start of the file and strides from one record's start to the next:
    // offset 2 with stride 20 reads at 2, 22 and 42, giving 1, 3 and 5. An offset past the end,
    // such as 60, gives no records and no error. Cutting 2 bytes leaves 48, just where the fifth
    // value ends; cutting 5 leaves half of that value, which a count of 4 never reaches.
    const Case cases[] = {
        {{"--offset", "2", "--stride", "10"}, 0, "1\n2\n3\n4\n5\n"},
        {{"--offset=2", "--stride=10", "--count=3"}, 0, "1\n2\n3\n"},
        {{"--offset", "12", "--stride", "10"}, 0, "2\n3\n4\n5\n"},
        {{"--offset", "0x2", "--stride", "20"}, 0, "1\n3\n5\n"},
        {{"--offset", "2", "--stride", "10", "--count", "0"}, 0, ""},
        {{"--offset", "60", "--stride", "10"}, 0, ""},
        // The file ends right after the last record: nothing is missing.
        {{"--offset", "2", "--stride", "10"}, 2, "1\n2\n3\n4\n5\n"},
        // --count stops before the cut record.
        {{"--offset", "2", "--stride", "10", "--count", "4"}, 5, "1\n2\n3\n4\n"},
    };
    for (const Case& c : cases) {
        std::string file = structures();
        file.resize(file.size() - c.cut);
        std::vector<std::string> args{"decode"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun r = f48conv(args, file);
        std::string shown;
        for (const std::string& o : c.options)
            shown += o + " ";
        EXPECT_EQ(r.status, 0) << shown << r.err;
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_EQ(r.err, "") << shown;
    }
}

// From a pipe, which cannot seek: the bytes before and between the records
// are read and dropped.
TEST(F48conv, OffsetAndStrideOnAPipe) {
    const std::string path = temp_path("structures");
    write_file(path, structures());
    // The shell's $? after a pipeline is the status of its last command, here the converter, and
    // the echo puts it into the same stream as the records. The quotes let the paths contain
    // spaces.
    const std::string command = "cat '" + path + "' | '" + F48CONV_PATH +
                                "' decode --offset 12 --stride 20; echo status $?";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    std::remove(path.c_str());
    // Offset 12 and stride 20 read at 12 and 32; the next position, 52, lies past the 50 bytes and
    // ends the input without an error.
    EXPECT_EQ(out, "2\n4\nstatus 0\n");
}

// Records to the very end of a full input window: with a 10-byte stride the
// last whole record of the first megabyte ends at its last byte, so reading
// any record as more than its six bytes goes past the buffer (the sanitizer
// build reports it).
TEST(F48conv, RecordsToTheEndOfAFullWindow) {
    // 110000 records at 10 bytes each make 1100000 bytes, more than the 1048576 of one window.
    // Record 104857 starts at 1048570 and its six bytes end exactly at 1048576.
    const std::string records = random_records(110000, true);
    std::string file;
    for (std::size_t i = 0; i < records.size(); i += 6)
        file += records.substr(i, 6) + std::string(4, '\xEE');
    const ToolRun r = f48conv({"decode", "--stride", "10", "--to", "f64le"}, file);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.size(), records.size() / 6 * 8);
    for (std::size_t i = 0; i < records.size() / 6; ++i) {
        numcon::Float48 v;
        std::memcpy(v.bytes, records.data() + 6 * i, 6);
        const double want = numcon::f48_to_double(v);
        // ASSERT stops at the first wrong record, so a slip in alignment does not print a message
        // for each later one.
        ASSERT_EQ(std::memcmp(r.out.data() + 8 * i, &want, 8), 0) << i;
    }
}

TEST(F48conv, BadInputIsReportedAfterTheGoodRecords) {
    const std::string one = bytes_of(f48_image("81 00 00 00 00 00"));
    const std::string two = bytes_of(f48_image("82 00 00 00 00 00"));
    const std::string four = bytes_of(f48_image("83 00 00 00 00 00"));
    double nan = std::numeric_limits<double>::quiet_NaN(), big = 1e300, half = 0.5;
    const auto le = [](double d) { return std::string(reinterpret_cast<const char*>(&d), 8); };
    std::string structures_cut = structures();
    structures_cut.resize(structures_cut.size() - 5); // the fifth value has 3 of its 6 bytes
    // `err` is the whole of standard error, so an extra or missing message fails too. `out` holds
    // the records before the bad one, or around it with --skip-bad.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
        std::string err;
    };
    // Positions in messages follow the input form: lines count from 1, binary records by the byte
    // offset of their start, so a fourth record cut short is at 3 * 6 = 18. Without --skip-bad the
    // first bad item ends the run with status 1; with it each is reported and the status stays 0.
    // Values too small for the format, such as 1e-45, are out of range and do not become zero.
    // Quoted input longer than 200 characters is cut there and marked with dots.
    const Case cases[] = {
        {"truncated record",
         {"decode"},
         one + two + four + std::string("\x81\x00\x00\x00", 4),
         1,
         "1\n2\n4\n",
         "f48conv: standard input: truncated record at byte offset 18 (4 of 6 bytes)\n"},
        {"truncated record in a structure",
         {"decode", "--offset", "2", "--stride", "10"},
         structures_cut,
         1,
         "1\n2\n3\n4\n",
         "f48conv: standard input: truncated record at byte offset 42 (3 of 6 bytes)\n"},
        {"bad line",
         {"encode"},
         "1\n 2 \r\nxyz\n4\n",
         1,
         one + two,
         "f48conv: standard input:3: not a number: xyz\n"},
        {"out of range",
         {"encode"},
         "1\n-1e39\n",
         1,
         one,
         "f48conv: standard input:2: out of range: -1e39\n"},
        {"empty line", {"encode"}, "1\n\n2", 1, one, "f48conv: standard input:2: not a number: \n"},
        {"skipped lines",
         {"encode", "--skip-bad"},
         "1\n1 2\n1e-45\n2",
         0,
         one + two,
         "f48conv: standard input:2: not a number: 1 2\n"
         "f48conv: standard input:3: out of range: 1e-45\n"},
        {"last line without its end", {"encode"}, "1\n2", 0, one + two, ""},
        // A line is at most a megabyte long, its end included: one byte more
        // and it is dropped whole without being read as a number.
        {"lines of a megabyte and more",
         {"encode", "--skip-bad"},
         std::string((1 << 20) - 1, 'x') + "\n1\n" + std::string((1 << 20) + 100, 'y') + "\n2\n",
         0,
         one + two,
         "f48conv: standard input:1: not a number: " + std::string(200, 'x') +
             "...\n"
             "f48conv: standard input:3: line too long: " +
             std::string(200, 'y') + "...\n"},
        {"truncated double",
         {"encode", "--from", "f64le"},
         le(half) + "abc",
         1,
         bytes_of(f48_image("80 00 00 00 00 00")),
         "f48conv: standard input: truncated record at byte offset 8 (3 of 8 bytes)\n"},
        {"bad doubles",
         {"encode", "--from", "f64le", "--skip-bad"},
         le(nan) + le(big) + le(half),
         0,
         bytes_of(f48_image("80 00 00 00 00 00")),
         "f48conv: standard input: record at byte offset 0: not a finite number: nan\n"
         "f48conv: standard input: record at byte offset 8: out of range: "
         "1.0000000000000001e+300\n"},
        {"bad double stops",
         {"encode", "--from=f64le"},
         le(big) + le(half),
         1,
         "",
         "f48conv: standard input: record at byte offset 0: out of range: "
         "1.0000000000000001e+300\n"},
        {"missing file",
         {"decode", "/nonexistent/records"},
         "",
         1,
         "",
         "f48conv: /nonexistent/records: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const ToolRun r = f48conv(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_TRUE(r.out == c.out) << c.name << ": output differs";
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

// The command line's and the output's errors are in tool_errors_test.cpp.
TEST(F48conv, HelpAndVersion) {
    EXPECT_EQ(f48conv({"--version"}).out.rfind("f48conv (numcon) ", 0), 0u);
    const ToolRun help = f48conv({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("f48conv decode"), std::string::npos);
    EXPECT_NE(help.out.find("f48conv encode"), std::string::npos);
    EXPECT_EQ(help.err, "");
    // A command's --help: its own part and what both share.
    const ToolRun decode = f48conv({"decode", "--help"});
    EXPECT_EQ(decode.out.rfind("Usage: f48conv decode [--offset N]", 0), 0u) << decode.out;
    EXPECT_NE(decode.out.find("fixed:D"), std::string::npos);
    EXPECT_EQ(decode.out.find("encode writes"), std::string::npos);
    EXPECT_NE(decode.out.find("Exit status"), std::string::npos);
    const ToolRun encode = f48conv({"encode", "--help"});
    EXPECT_EQ(encode.out.rfind("Usage: f48conv encode [--from", 0), 0u) << encode.out;
    EXPECT_NE(encode.out.find("--skip-bad"), std::string::npos);
    EXPECT_EQ(encode.out.find("decode reads"), std::string::npos);
}

TEST(F48conv, LineSyntax) {
    struct Case {
        const char* line;
        f48conv::LineStatus status;
    };
    // Blanks, tabs and a carriage return around the number are dropped, but a leading plus, a
    // decimal comma or a second number is refused. Syntax is judged before range: 1e39 is out of
    // range, while 1e39x is not a number at all.
    const Case cases[] = {
        {"1", f48conv::LineStatus::ok},
        {"  -2.5e3\t\r", f48conv::LineStatus::ok},
        {"", f48conv::LineStatus::not_a_number},
        {" \t", f48conv::LineStatus::not_a_number},
        {"1 2", f48conv::LineStatus::not_a_number},
        {"+1", f48conv::LineStatus::not_a_number},
        {"1,5", f48conv::LineStatus::not_a_number},
        {"1e", f48conv::LineStatus::not_a_number},
        {"1e39", f48conv::LineStatus::out_of_range},
        {"1e39x", f48conv::LineStatus::not_a_number},
    };
    for (const Case& c : cases) {
        // A recognisable pattern stands in the output, so the check below can tell that a failed
        // parse leaves the caller's value untouched.
        numcon::Float48 v = f48_image("12 34 56 78 9A BC");
        EXPECT_EQ(f48conv::parse_line(c.line, v), c.status) << '"' << c.line << '"';
        if (c.status != f48conv::LineStatus::ok) {
            EXPECT_EQ(testing_support::f48_hex(v), "12 34 56 78 9A BC") << c.line;
        }
    }
}

} // namespace
