// Cutting input bytes into editing events: each case is the bytes at the
// front of a pending buffer and the events they decode to in turn, ending
// with what is left waiting (none) or nothing left at all.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_modes/prompt_input_decode.hpp"
#include "client_modes/prompt_key.hpp"
#include "zenk/core/keys/key_code.hpp"

namespace zenk::server::pane_prompt_input {
namespace {

using Kind = PromptInputEvent::Kind;

// An expected event and the number of bytes it takes from the front of the buffer.
struct Decoded {
    PromptInputEvent event;
    std::size_t length;
};

struct DecodeCase {
    std::string_view why;
    // An owning string, so a case can hold a NUL byte when it is built with an explicit length.
    std::string bytes;
    std::vector<Decoded> events;  // in order, from the front
    bool waits;                   // the bytes left after them decode to none
};

PromptInputEvent kind(Kind k) { return PromptInputEvent::of(k); }
PromptInputEvent chr(char32_t c) { return PromptInputEvent::character_key(c); }

TEST(PromptInputDecode, BytesDecodeToEventsInTurn) {
    // A lone ESC does not wait for more, but ESC [ followed by parameters does. A cut-off
    // character waits until the announced number of bytes is there: E2 41 is still undecided,
    // while E2 41 42 gives up the lead byte alone as Invalid and then decodes "A" and "B". Some
    // literals are split in two because a hex escape would otherwise swallow a following letter
    // such as "b".
    const std::vector<DecodeCase> cases = {
        {"cursor up", "\x1b[A", {{kind(Kind::Up), 3}}, false},
        {"delete, then the character after it", "\x1b[3~\xc3\x9c", {{kind(Kind::DC), 4}, {chr(U'\u00dc'), 2}}, false},
        {"any other CSI sequence is swallowed as Escape", "\x1b[Y", {{kind(Kind::Escape), 3}}, false},
        {"Shift-Tab is one named key", "\x1b[Zx", {{PromptInputEvent::named("BTab"), 3}, {chr(U'x'), 1}}, false},
        {"an SGR mouse report is one event",
         std::string("\x1b[<0;10;5M", 10),
         {{PromptInputEvent::named("Mouse"), 10}},
         false},
        {"the first six bytes of that report wait", std::string("\x1b[<0;1", 6), {}, true},
        {"a lone ESC is Escape at once", "\x1b", {{kind(Kind::Escape), 1}}, false},
        {"ESC with x is the key pressed with Alt", "\x1bx", {{PromptInputEvent::named("M-x"), 2}}, false},
        {"Alt and a letter, then a letter", "\x1b" "bc", {{PromptInputEvent::named("M-b"), 2}, {chr(U'c'), 1}}, false},
        {"ESC twice is Escape twice", "\x1b\x1b", {{kind(Kind::Escape), 1}, {kind(Kind::Escape), 1}}, false},
        {"parameters only may still become a key", "\x1b[12", {}, true},
        {"a three-byte character missing its last byte", "\xe2\x82", {}, true},
        {"three bytes announced, two present, not valid yet", "\xe2" "A", {}, true},
        {"three bytes announced and invalid",
         "\xe2" "AB",
         {{PromptInputEvent::named("Invalid"), 1}, {chr(U'A'), 1}, {chr(U'B'), 1}},
         false},
        {"a continuation byte alone is invalid", "\x82", {{PromptInputEvent::named("Invalid"), 1}}, false},
        {"an overlong form is invalid", "\xc0\x80", {{PromptInputEvent::named("Invalid"), 1},
                                                    {PromptInputEvent::named("Invalid"), 1}}, false},
        {"a four-byte character", "\xf0\x9f\x98\x80", {{chr(U'\U0001F600'), 4}}, false},
        {"C-a", "\x01", {{PromptInputEvent::ctrl('a'), 1}}, false},
        {"C-z", "\x1a", {{PromptInputEvent::ctrl('z'), 1}}, false},
        {"NUL is a character", std::string("\0", 1), {{chr(U'\0'), 1}}, false},
        {"CR and LF are Enter", "\r\n", {{kind(Kind::Enter), 1}, {kind(Kind::Enter), 1}}, false},
        {"DEL and BS are BSpace", "\x7f\x08", {{kind(Kind::BSpace), 1}, {kind(Kind::BSpace), 1}}, false},
        {"Tab", "\t", {{kind(Kind::Tab), 1}}, false},
        {"home and end", "\x1b[H\x1b[F", {{kind(Kind::Home), 3}, {kind(Kind::End), 3}}, false},
        {"home and end in application mode", "\x1bOH\x1bOF", {{kind(Kind::Home), 3}, {kind(Kind::End), 3}}, false},
        {"an arrow in application mode", "\x1bOA", {{kind(Kind::Up), 3}}, false},
        {"a function key is one named key", "\x1bOPx", {{PromptInputEvent::named("F1"), 3}, {chr(U'x'), 1}}, false},
        {"page up is one named key", "\x1b[5~", {{PromptInputEvent::named("PPage"), 4}}, false},
        {"home and end as 1~ and 4~", "\x1b[1~\x1b[4~", {{kind(Kind::Home), 4}, {kind(Kind::End), 4}}, false},
        {"a modified arrow loses its modifier", "\x1b[1;5D", {{kind(Kind::Left), 6}}, false},
        {"a modified arrow not finished yet", "\x1b[1;5", {}, true},
        {"ESC [ then a byte that cannot continue a sequence", "\x1b[\x07" "a",
         {{kind(Kind::Escape), 2}, {PromptInputEvent::ctrl('g'), 1}, {chr(U'a'), 1}}, false},
        {"nothing at all", "", {}, true},
    };
    for (const DecodeCase& test : cases) {
        std::string_view rest = test.bytes;
        for (const Decoded& expected : test.events) {
            auto decoded = decode_prompt_input_event(rest);
            // Fatal, because the lines below dereference the result.
            ASSERT_TRUE(decoded) << test.why;
            EXPECT_EQ(decoded->event, expected.event) << test.why;
            EXPECT_EQ(decoded->length, expected.length) << test.why;
            // Removing more than the view holds would be undefined behaviour, so a length that is
            // too large is cut here and left to the check above to report.
            rest.remove_prefix(std::min(decoded->length, rest.size()));
        }
        // A waiting case must decode to nothing from the bytes that are left. In the others the
        // events must account for every byte, so a decoder that stops early fails too.
        if (test.waits) {
            EXPECT_FALSE(decode_prompt_input_event(rest)) << test.why;
        } else {
            EXPECT_TRUE(rest.empty()) << test.why;
        }
    }
}

TEST(PromptInputDecode, CsiSequenceLength) {
    // The length alone does not tell a finished sequence from an unfinished one: ESC [ 1 ; 5 and
    // ESC [ Z both give 3. Bytes after the final one are not counted, so the "x" after "?25h"
    // stays outside the 6.
    const struct {
        std::string_view bytes;
        std::size_t length;
    } cases[] = {
        {"\x1b[1;5", 3},   // not ended yet
        {"\x1b[1;5D", 6},  // the final byte ends it
        {"\x1b[1\x07", 3}, // a control byte ends it before itself
        {"\x1b[\x07", 2},  // nothing of a sequence follows ESC [
        {"\x1b[Z", 3},     // a final byte at once
        {"\x1b[?25hx", 6}, // private parameters, then the final byte
    };
    // Leaves the ESC byte out of the failure message, so printing it does not start a control
    // sequence on the terminal.
    for (const auto& test : cases) EXPECT_EQ(csi_sequence_length(test.bytes), test.length) << test.bytes.substr(1);
}

TEST(PromptInputDecode, Utf8CharacterIsStrict) {
    // A short character and an invalid one both give nullopt, so this result cannot say whether to
    // wait for more bytes. The event decoder has to tell them apart: in the table above E2 82
    // waits, while a lone continuation byte is Invalid. The length covers the character alone, so
    // the "z" after the two-byte one is not counted.
    const struct {
        std::string_view bytes;
        std::optional<DecodedCharacter> expected;
    } cases[] = {
        {"a", DecodedCharacter{U'a', 1}},
        {"\xc3\xa9z", DecodedCharacter{U'\u00e9', 2}},
        {"\xe2\x82\xac", DecodedCharacter{U'\u20ac', 3}},
        {"\xe2\x82", std::nullopt},         // short
        {"\xed\xa0\x80", std::nullopt},     // a surrogate
        {"\xe0\x80\xaf", std::nullopt},     // overlong
        {"\xf4\x90\x80\x80", std::nullopt}, // above U+10FFFF
        {"\xf8\x88\x80\x80", std::nullopt}, // no lead byte
        {"\xbf", std::nullopt},             // a continuation byte
        {"", std::nullopt},
    };
    for (const auto& test : cases) EXPECT_EQ(decode_utf8_char(test.bytes), test.expected);
}

// What counts is a digit right after ESC [, not a complete sequence: "1" alone passes, as does the
// finished "27;5;9~". A letter there, nothing there, or ESC O in front does not.
TEST(PromptInputDecode, ExtendedKeyPrefix) {
    EXPECT_TRUE(is_extended_key_prefix("\x1b[1"));
    EXPECT_TRUE(is_extended_key_prefix("\x1b[27;5;9~"));
    EXPECT_FALSE(is_extended_key_prefix("\x1b[A"));
    EXPECT_FALSE(is_extended_key_prefix("\x1b["));
    EXPECT_FALSE(is_extended_key_prefix("\x1bO1"));
}

TEST(PromptKey, EditingKeysHaveKindsAndOthersTheirNames) {
    using core::keys::key_string_lookup_string;
    // Keys with an editing kind lose their modifiers, so C-Left is plain Left. The rest become
    // named events, and two of them differ from what the byte decoder gives: Tab is the name "Tab"
    // here but a kind of its own there, and C-a is the name "a" here but a ctrl event there.
    const struct {
        std::string_view key;
        PromptInputEvent event;
    } cases[] = {
        {"Enter", kind(Kind::Enter)},   {"Escape", kind(Kind::Escape)}, {"BSpace", kind(Kind::BSpace)},
        {"DC", kind(Kind::DC)},         {"C-Left", kind(Kind::Left)},   {"M-Right", kind(Kind::Right)},
        {"Up", kind(Kind::Up)},         {"Down", kind(Kind::Down)},     {"Home", kind(Kind::Home)},
        {"End", kind(Kind::End)},       {"Tab", PromptInputEvent::named("Tab")},
        {"F5", PromptInputEvent::named("F5")}, {"q", PromptInputEvent::named("q")},
        {"C-a", PromptInputEvent::named("a")},
    };
    for (const auto& test : cases) {
        auto key = key_string_lookup_string(test.key);
        // Fatal, since the key is dereferenced next; a failure here means the key name did not
        // parse, not that its decoding is wrong.
        ASSERT_TRUE(key) << test.key;
        EXPECT_EQ(prompt_keys::decode_prompt_key(*key), test.event) << test.key;
    }
}

}  // namespace
}  // namespace zenk::server::pane_prompt_input
