// SPDX-License-Identifier: MIT
// The key decoder alone: bytes, and whether more may follow, against the keys
// and the bytes each takes; and the same keys however the bytes are split
// into the reads that bring them.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "console/key_decoder.hpp"
#include "support/test_scale.hpp"

namespace {

using numcon::detail::decode_key;
using numcon::detail::Key;
using numcon::detail::KeyDecoder;
using numcon::detail::KeyStep;
using numcon::detail::KeyWait;

// Checks the key decoder by turning its steps into short texts and comparing them, with no
// terminal or pipe involved. The two table tests share one path: a case's bytes go through a fresh
// decoder step by step, each step is put into words, and the joined text must match the expected
// one. The long-sequence test instead keeps one decoder across separate calls, since it checks the
// state that a cut leaves behind. The random test compares the decoder with itself, whole input
// against input in pieces, so it needs no expected texts.
std::string describe(const KeyStep& k) {
    char text[64];
    switch (k.key) {
    case Key::text: std::snprintf(text, sizeof text, "text %zu", k.length); break;
    // The stored byte comes first, then the input bytes it took: D0 9F gives "char 8F/2".
    case Key::character: std::snprintf(text, sizeof text, "char %02X/%zu", k.byte, k.length); break;
    case Key::enter: std::snprintf(text, sizeof text, "enter %zu", k.length); break;
    case Key::backspace: std::snprintf(text, sizeof text, "bs %zu", k.length); break;
    // Keys with a bare name leave their length out, but keys_of still advances by it, so a wrong
    // length shows in the keys that follow.
    case Key::ctrl_s: return "ctrl-s";
    case Key::esc: std::snprintf(text, sizeof text, "esc %zu", k.length); break;
    case Key::ctrl_a: return "ctrl-a";
    case Key::ctrl_d: return "ctrl-d";
    case Key::ctrl_f: return "ctrl-f";
    case Key::break_key: return "break";
    case Key::control: std::snprintf(text, sizeof text, "control %02X", k.byte); break;
    case Key::no_character: std::snprintf(text, sizeof text, "nochar %zu", k.length); break;
    case Key::cursor_report:
        std::snprintf(text, sizeof text, "report %u;%u/%zu", k.row, k.column, k.length);
        break;
    case Key::none: std::snprintf(text, sizeof text, "none %zu", k.length); break;
    case Key::end: return "end";
    case Key::need_more:
        // The kind of wait is part of the expected text: a lone ESC, something begun but
        // unfinished, or nothing pending at all.
        return k.wait == KeyWait::esc        ? "need esc"
               : k.wait == KeyWait::sequence ? "need sequence"
                                             : "need key";
    }
    // Cases that break have filled the buffer, which starts out unset, so a new Key needs a case
    // of its own here.
    return text;
}

// Every key of `bytes` from a fresh decoder, each described, up to the end or
// to where the decoder needs more.
std::string keys_of(const std::string& bytes, bool more_may_come) {
    // One state serves the whole string, because a step can depend on the one before: in "\r\nx"
    // the LF is "none 1" only since a CR came just before it.
    KeyDecoder state{};
    std::string out;
    size_t at = 0;
    for (;;) {
        const std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                                            bytes.size() - at);
        // The flag stays the same while the rest shrinks. Once the bytes are used up, true
        // therefore ends the text in "need key" and false in "end".
        const KeyStep k = decode_key(state, rest, more_may_come);
        if (!out.empty()) out += " | ";
        out += describe(k);
        if (k.key == Key::need_more || k.key == Key::end) return out;
        // A step of length 0 would be decoded again from the same place, perhaps without end, so
        // it is reported as "stuck" and fails the comparison.
        if (k.length == 0) return out + " | stuck";
        at += k.length;
    }
}

// One row of a table test. The bytes are a std::string so that they can hold NUL, which needs the
// constructor with an explicit length: a plain literal would stop at the first one.
struct DecoderCase {
    const char* what;
    std::string bytes;
    bool more_may_come;
    const char* keys;
};

TEST(KeyDecoder, KeysAndTheirBytes) {
    // Some literals are split in two because a hex escape takes in all hex digits after it: "\x08"
    // followed by "b" in one literal would read as a single escape 08B. The lengths in the
    // expected texts add up to the input: ESC [ A and ESC [ 1 ; 5 C are 3 and 6 bytes.
    const DecoderCase cases[] = {
        {"a run of printable bytes is one step, each byte a key", "ab c~", true,
         "text 5 | need key"},
        {"DEL and Ctrl-H are Backspace",
         "a\x7f\x08"
         "b",
         false, "text 1 | bs 1 | bs 1 | text 1 | end"},
        {"the editor's control keys", "\x01\x03\x04\x06\x13", false,
         "ctrl-a | break | ctrl-d | ctrl-f | ctrl-s | end"},
        {"other control bytes are keys the editor ignores", "\x09\x1a\x1f\x02", false,
         "control 09 | control 1A | control 1F | control 02 | end"},
        {"NUL is no key", std::string("a\0b", 3), false, "text 1 | none 1 | text 1 | end"},
        {"CR LF is one Enter, its LF no key", "\r\nx", false, "enter 1 | none 1 | text 1 | end"},
        {"LF alone, and LF after LF, are each Enter", "\n\n", false, "enter 1 | enter 1 | end"},
        {"CR CR LF: two Enters", "\r\r\n", false, "enter 1 | enter 1 | none 1 | end"},
        {"a byte between CR and LF parts them", std::string("\r\0\n", 3), false,
         "enter 1 | none 1 | enter 1 | end"},
        {"cursor and function keys, each skipped whole",
         "\x1b[A\x1b[1;5C\x1bOP\x1b[15~\x1b[[A\x1bOH", false,
         "nochar 3 | nochar 6 | nochar 3 | nochar 5 | nochar 4 | nochar 3 | end"},
        {"ESC before a byte that starts no sequence is Esc, then that byte",
         "\x1bx\x1b\x1b[B\x1b\x7f", false,
         "esc 1 | text 1 | esc 1 | nochar 3 | esc 1 | bs 1 | end"},
        {"ESC NUL: Esc, then no key", std::string("\x1b\0", 2), false, "esc 1 | none 1 | end"},
        {"a lone ESC waits for what follows", "\x1b", true, "need esc"},
        {"a lone ESC at the end is Esc", "\x1b", false, "esc 1 | end"},
        {"ESC [ waits for the rest", "\x1b[", true, "need sequence"},
        {"ESC [ [ waits for its last byte", "\x1b[[", true, "need sequence"},
        {"ESC O waits for the rest", "\x1bO", true, "need sequence"},
        {"parameters wait for their final byte", "\x1b[1;", true, "need sequence"},
        {"a sequence cut by the end is one key without a character", "\x1b[1;", false,
         "nochar 4 | end"},
        {"ESC [ cut by the end", "\x1b[", false, "nochar 2 | end"},
        {"ESC [ [ cut by the end", "\x1b[[", false, "nochar 3 | end"},
        {"ESC O cut by the end", "\x1bO", false, "nochar 2 | end"},
        {"a control byte ends a sequence and is a key of its own",
         "\x1b[\x1f"
         "A",
         false, "nochar 2 | control 1F | text 1 | end"},
        {"DEL is no final byte: it ends the sequence and is Backspace", "\x1b[1\x7f", false,
         "nochar 3 | bs 1 | end"},
        {"after ESC [ [ too", "\x1b[[\x7f", false, "nochar 3 | bs 1 | end"},
        {"ESC [ [ before a byte that is no final byte", "\x1b[[5", false,
         "nochar 3 | text 1 | end"},
        {"Cyrillic letters become their code page bytes", "\xd0\x9f\xd1\x80\xd0\x81", false,
         "char 8F/2 | char E0/2 | char F0/2 | end"},
        {"a character code page 866 lacks", "\xe2\x82\xac\xf0\x9f\x98\x80", false,
         "nochar 3 | nochar 4 | end"},
        {"bytes that start no character, each a key", "\xff\x80\xc0\xaf", false,
         "nochar 1 | nochar 1 | nochar 1 | nochar 1 | end"},
        {"a surrogate and an overlong form are taken whole", "\xed\xa0\x80\xe0\x80\x80", false,
         "nochar 3 | nochar 3 | end"},
        {"a byte that cannot continue a character ends it",
         "\xe2\x82"
         "b",
         false, "nochar 2 | text 1 | end"},
        {"a character cut short waits for the rest", "\xd0", true, "need sequence"},
        {"a character cut short by the end", "\xe2\x82", false, "nochar 2 | end"},
    };
    for (const DecoderCase& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, and each row has
        // its own decoder, so one cannot disturb the next.
        EXPECT_EQ(keys_of(c.bytes, c.more_may_come), c.keys) << c.what;
    }
}

// The terminal's answer to the cursor query: ESC [ row ; column R, in the
// queue among the keys. Only that form is an answer; its values are as sent,
// zero included, and saturate rather than wrap.
TEST(KeyDecoder, TheCursorAnswer) {
    // The number after the slash counts the whole answer: ESC [ 24 ; 80 R is 8 bytes. In the
    // saturating row, 65536 is one more than 16 bits hold, and 4294967297 is 2^32 + 1, which would
    // come out as 1 if it wrapped in 32 or 16 bits.
    const DecoderCase cases[] = {
        {"an answer", "\x1b[24;80R", false, "report 24;80/8 | end"},
        {"the top-left cell", "\x1b[1;1R", false, "report 1;1/6 | end"},
        {"row and column 0, as a broken terminal might send", "\x1b[0;0R", false,
         "report 0;0/6 | end"},
        {"leading zeros", "\x1b[007;0010R", false, "report 7;10/11 | end"},
        {"the largest values kept", "\x1b[65534;65535R", false, "report 65534;65535/14 | end"},
        {"larger values saturate", "\x1b[65536;4294967297R", false, "report 65535;65535/19 | end"},
        {"a row only is another sequence", "\x1b[5R", false, "nochar 4 | end"},
        {"no row", "\x1b[;5R", false, "nochar 5 | end"},
        {"no column", "\x1b[5;R", false, "nochar 5 | end"},
        {"three fields", "\x1b[5;6;7R", false, "nochar 8 | end"},
        {"a private parameter", "\x1b[?5;6R", false, "nochar 7 | end"},
        {"another final byte", "\x1b[5;6H", false, "nochar 6 | end"},
        {"after ESC O", "\x1bO5;6R", false, "nochar 6 | end"},
        {"after ESC [ [", "\x1b[[5;6R", false, "nochar 3 | text 4 | end"},
        {"behind typed keys and an unrelated sequence", "ab\x1b[A\x1b[12;34Rc", false,
         "text 2 | nochar 3 | report 12;34/8 | text 1 | end"},
        {"behind an Esc", "\x1b\x1b[3;4R", false, "esc 1 | report 3;4/6 | end"},
        {"an answer still coming waits for the rest", "\x1b[12;3", true, "need sequence"},
    };
    for (const DecoderCase& c : cases) {
        EXPECT_EQ(keys_of(c.bytes, c.more_may_come), c.keys) << c.what;
    }
}

// A sequence longer than the decoder looks ahead is cut into a key where the
// bytes end, and its rest is skipped as it comes, however long it is: the key
// read never waits for more bytes than its queue holds.
TEST(KeyDecoder, ALongSequenceIsSkippedAsItComes) {
    // The digit 1 is a parameter byte, so a run of them never finishes the sequence and only the
    // look-ahead can cut it.
    const std::string params(numcon::detail::sequence_look_ahead, '1');
    KeyDecoder state{};
    // Decodes one key only and drops whatever that key leaves of its bytes, so a later call has to
    // pass the leftover again. The state is shared by all calls, and their order matters.
    const auto step = [&](const std::string& bytes, bool more) {
        return describe(decode_key(
            state, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, more));
    };
    // One parameter fewer than the look-ahead still waits. That step takes nothing, so the next
    // call starts again from ESC.
    EXPECT_EQ(step("\x1b[" + params.substr(1), true), "need sequence") << "within the look-ahead";
    EXPECT_EQ(step("\x1b[" + params, true), "nochar 34") << "at the look-ahead: cut";
    EXPECT_EQ(step("", true), "need sequence") << "its rest may still come";
    EXPECT_EQ(step(";;;;", true), "none 4");
    // The 9 and the final byte m are skipped and the skipping ends there, so the x is left to be a
    // key in the next call.
    EXPECT_EQ(step("9mx", true), "none 2") << "up to its final byte";
    EXPECT_EQ(step("x", true), "text 1");

    EXPECT_EQ(step("\x1b[" + params, true), "nochar 34");
    // Only the 2 is skipped. DEL is not taken with it and comes back as Backspace in the next
    // call.
    EXPECT_EQ(step("2\x7f", true), "none 1") << "a byte of no sequence ends it";
    EXPECT_EQ(step("\x7f", true), "bs 1");

    EXPECT_EQ(step("\x1b[" + params, true), "nochar 34");
    // This step takes no bytes but changes the state: the skipping is over, and without that the 5
    // below would be swallowed as a parameter.
    EXPECT_EQ(step("", false), "none 0") << "the wait for its rest is over";
    EXPECT_EQ(step("5", true), "text 1") << "what comes later is keys";
}

// On a stream every read brings what it brings: the keys must not depend on
// where one read ends and the next begins. Random bytes, rich in the bytes
// that start or end sequences, characters and line ends, are decoded whole
// and in random pieces (each but the last with more to come); a run of
// printable bytes counts key by key, and steps that are no key drop out.
TEST(KeyDecoder, TheKeysDoNotDependOnHowTheBytesArrive) {
    // ESC and [ are listed twice, so each is drawn 2 times in 30 and sequences begin more often.
    const uint8_t alphabet[] = {0x1B, 0x1B, '[',  '[',  'O',  '1',  '2',  ';',  'R',  'A',
                                '~',  '?',  ' ',  'x',  0x0D, 0x0A, 0x00, 0x7F, 0x08, 0x03,
                                0x1F, 0xD0, 0x9F, 0xE2, 0x82, 0xAC, 0x80, 0xFF, 0xC0, 0xF0};
    // The fixed seed makes a failing round repeatable. The cuts are drawn from the same generator,
    // so a change in how often the decoder asks for more also changes the bytes of later rounds.
    std::mt19937_64 random(20270103);
    const long rounds = testing_support::scaled(20000);
    for (long round = 0; round < rounds; ++round) {
        // From 0 to 47 bytes; an empty round must give the end at once both ways.
        std::vector<uint8_t> bytes(random() % 48);
        for (uint8_t& b : bytes)
            b = alphabet[random() % sizeof alphabet];
        const auto keys = [&](bool pieces) {
            KeyDecoder state{};
            std::string out;
            size_t at = 0;
            // In pieces the decoder starts with nothing at all and must ask for its first bytes;
            // otherwise everything is there and no more is to come.
            size_t available = pieces ? 0 : bytes.size();
            for (;;) {
                const bool more = available < bytes.size();
                const KeyStep k = decode_key(state, {bytes.data() + at, available - at}, more);
                if (k.key == Key::end) return out;
                if (k.key == Key::need_more) {
                    // Asking for more is right only while some bytes are held back; at the end of
                    // input the decoder has to settle for a key or the end.
                    EXPECT_TRUE(more);
                    // Adds at least one byte and at most all those held back: with 10 bytes and 4
                    // available, 1 to 6 more. So each wait makes progress and the count never
                    // passes the size.
                    available += 1 + random() % (bytes.size() - available);
                    continue;
                }
                if (k.key == Key::text) {
                    // A run cut by a read comes as several steps: "text 3", or "text 2" and "text
                    // 1", both give "ttt".
                    out += std::string(k.length, 't');
                } else if (k.key != Key::none) {
                    // The length is in the description, so the two runs must agree on the bytes a
                    // key took as well as on the key.
                    out += "[" + describe(k) + "]";
                }
                at += k.length;
            }
        };
        const std::string whole = keys(false);
        const std::string in_pieces = keys(true);
        // Stops at the first round that differs, as the rounds after it would add little.
        ASSERT_EQ(in_pieces, whole) << "round " << round;
    }
}

} // namespace
