/*
 * Checks two decoders that look at the start of a buffer and answer in one of three ways: a key
 * with the number of bytes it takes, no key, or incomplete, meaning that more bytes could still
 * make a key. The attached decoder takes plain bytes, ESC as a Meta prefix, and SS3 and CSI
 * sequences; the extended one takes only CSI sequences that carry a modifier field. Both are told
 * which byte the terminal's Backspace sends, since that changes what 0x7f and 0x08 mean. The cases
 * are tables of input and expected answer, and each row is decoded on its own.
 */
#include "zenk/core/input/key_decode.hpp"

#include <gtest/gtest.h>

namespace zenk::core {
namespace {

using input_keys::KeyDecodeResult;
using keys::KeyCode;

// Takes the expected key from the key name table, so the cases need no raw codes. An unknown name
// fails the test but returns 0, and the remaining rows still run.
KeyCode named(const char* name) {
    auto key = keys::key_string_lookup_string(name);
    EXPECT_TRUE(key.has_value()) << name;
    return key.value_or(0);
}

// A decoded Meta key carries both bits, whether Meta came from an ESC prefix or from a modifier
// field. An expected value with kMeta alone would not compare equal.
constexpr KeyCode kMetaBits = keys::kMeta | keys::flag::kImpliedMeta;

// The bytes are a std::string so that a row can hold a NUL, which has to be built with a length
// because a literal would end there.
struct DecodeCase {
    const char* why;
    std::string bytes;
    KeyDecodeResult expected;
};

// ESC in front of a key adds Meta and one byte to the length: Right takes 3 bytes, M-Right 4. If
// the key behind it already has Meta, the first ESC is reported as no key. That is why ESC ESC x
// is no key: ESC x is M-x by itself.
TEST(KeyDecode, AttachedKeys) {
    // With DEL as the backspace byte, 0x7f is BSpace and 0x08 keeps its control meaning, C-h.
    const std::optional<std::uint8_t> del = 0x7f;
    // The first argument of key_of is the number of bytes used, not the size of the input: ESC [ D
    // x gives 3 and leaves the x. A CSI sequence that is no known key gives M-[ with 2 bytes, so
    // the rest stays in the buffer as further input. A modifier field is one more than its bits,
    // where 1 is Shift, 2 Meta, 4 Ctrl and 8 Meta again: 5 - 1 = 4 is Ctrl, and 3 - 1 = 2 is Meta.
    // For 6553, a further digit gives 65530 to 65535, which all have the 8 bit set after
    // subtracting 1, or a number above 16 bits.
    const DecodeCase cases[] = {
        {"printable byte", "a", KeyDecodeResult::key_of(1, 'a')},
        {"DEL is BSpace", "\x7f", KeyDecodeResult::key_of(1, named("BSpace"))},
        {"BS is C-h where DEL is the backspace byte", "\x08", KeyDecodeResult::key_of(1, named("C-h"))},
        {"HT is Tab, not C-i", "\t", KeyDecodeResult::key_of(1, named("Tab"))},
        {"CR is Enter", "\r", KeyDecodeResult::key_of(1, named("Enter"))},
        // Enter sends CR; LF is what Ctrl and j send, which programs bind
        // apart from Enter.
        {"LF is C-j", "\n", KeyDecodeResult::key_of(1, named("C-j"))},
        {"SOH is C-a", "\x01", KeyDecodeResult::key_of(1, named("C-a"))},
        {"SUB is C-z", "\x1a", KeyDecodeResult::key_of(1, named("C-z"))},
        {"NUL is C-Space, as Ctrl and Space send it", std::string(1, '\0'), KeyDecodeResult::key_of(1, named("C-Space"))},
        {"FS is C-\\, as Ctrl and backslash send it", "\x1c", KeyDecodeResult::key_of(1, named("C-\\"))},
        {"GS is C-]", "\x1d", KeyDecodeResult::key_of(1, named("C-]"))},
        {"RS is C-^", "\x1e", KeyDecodeResult::key_of(1, named("C-^"))},
        {"a high byte is no key", "\xc3", KeyDecodeResult::not_key()},
        {"nothing yet", "", KeyDecodeResult::incomplete()},
        {"ESC alone waits", "\x1b", KeyDecodeResult::incomplete()},
        {"ESC a is M-a", "\x1b" "a", KeyDecodeResult::key_of(2, 'a' | kMetaBits)},
        {"ESC O alone is M-O", "\x1bO", KeyDecodeResult::key_of(2, 'O' | kMetaBits)},
        {"SS3 A is Up", "\x1bOA", KeyDecodeResult::key_of(3, named("Up"))},
        {"CSI A is Up", "\x1b[A", KeyDecodeResult::key_of(3, named("Up"))},
        {"CSI D is Left", "\x1b[Dx", KeyDecodeResult::key_of(3, named("Left"))},
        // The editing and function keys as terminals send them.
        {"CSI 2 ~ is Insert", "\x1b[2~", KeyDecodeResult::key_of(4, named("IC"))},
        {"CSI 3 ~ is Delete", "\x1b[3~x", KeyDecodeResult::key_of(4, named("DC"))},
        {"CSI 5 ~ is PageUp", "\x1b[5~", KeyDecodeResult::key_of(4, named("PPage"))},
        {"CSI 15 ~ is F5", "\x1b[15~", KeyDecodeResult::key_of(5, named("F5"))},
        {"CSI 24 ~ is F12", "\x1b[24~", KeyDecodeResult::key_of(5, named("F12"))},
        {"CSI 15 ; 5 ~ is C-F5", "\x1b[15;5~", KeyDecodeResult::key_of(7, named("C-F5"))},
        {"SS3 P is F1", "\x1bOP", KeyDecodeResult::key_of(3, named("F1"))},
        {"CSI 1 ; 2 P is S-F1", "\x1b[1;2P", KeyDecodeResult::key_of(6, named("S-F1"))},
        {"CSI 1 ; 5 S is C-F4", "\x1b[1;5Sx", KeyDecodeResult::key_of(6, named("C-F4"))},
        {"CSI 1 ; 3 Q is M-F2", "\x1b[1;3Q", KeyDecodeResult::key_of(6, named("F2") | kMetaBits)},
        {"CSI 2 ; 2 P is no F1", "\x1b[2;2P", KeyDecodeResult::key_of(2, '[' | kMetaBits)},
        {"CSI 1 P is no F1", "\x1b[1P", KeyDecodeResult::key_of(2, '[' | kMetaBits)},
        {"CSI H is Home", "\x1b[H", KeyDecodeResult::key_of(3, named("Home"))},
        {"SS3 F is End", "\x1bOF", KeyDecodeResult::key_of(3, named("End"))},
        {"an unknown CSI N ~ is M-[", "\x1b[99~", KeyDecodeResult::key_of(2, '[' | kMetaBits)},
        {"one-field CSI u is M-[", "\x1b[97u", KeyDecodeResult::key_of(2, '[' | kMetaBits)},
        {"C-Up", "\x1b[1;5A", KeyDecodeResult::key_of(6, named("C-Up"))},
        // ESC [ and a byte that starts no parameters is Meta and "[".
        {"CSI u without parameters", "\x1b[u", KeyDecodeResult::key_of(2, '[' | kMetaBits)},
        {"CSI ~ without parameters", "\x1b[~", KeyDecodeResult::key_of(2, '[' | kMetaBits)},
        {"CSI Y without parameters", "\x1b[Y", KeyDecodeResult::key_of(2, '[' | kMetaBits)},
        {"CSI Z is BTab, as Shift and Tab send it", "\x1b[Zx", KeyDecodeResult::key_of(3, named("BTab"))},
        {"CSI ; that no key can finish", "\x1b[;", KeyDecodeResult::key_of(2, '[' | kMetaBits)},
        {"CSI alone waits", "\x1b[", KeyDecodeResult::incomplete()},
        {"CSI 1 ; waits", "\x1b[1;", KeyDecodeResult::incomplete()},
        {"US is C-/, as Ctrl and / send it", "\x1f", KeyDecodeResult::key_of(1, named("C-/"))},
        {"space", " ", KeyDecodeResult::key_of(1, ' ')},
        {"tilde", "~", KeyDecodeResult::key_of(1, '~')},
        {"ESC ESC x: ESC is no key", "\x1b\x1bx", KeyDecodeResult::not_key()},
        {"ESC before an arrow is M-Right", "\x1b\x1b[C", KeyDecodeResult::key_of(4, named("Right") | kMetaBits)},
        {"ESC before SS3 P is M-F1", "\x1b\x1bOPx", KeyDecodeResult::key_of(4, named("F1") | kMetaBits)},
        {"ESC before C-Up is M-C-Up", "\x1b\x1b[1;5A", KeyDecodeResult::key_of(7, named("C-Up") | kMetaBits)},
        {"ESC before a Meta key: ESC is no key", "\x1b\x1b[1;3C", KeyDecodeResult::not_key()},
        // Alt and an arrow cut short: the rest may come in the next read.
        {"ESC ESC waits", "\x1b\x1b", KeyDecodeResult::incomplete()},
        {"ESC ESC [ waits", "\x1b\x1b[", KeyDecodeResult::incomplete()},
        {"ESC ESC O waits", "\x1b\x1bO", KeyDecodeResult::incomplete()},
        {"ESC before SS3 A is M-Up", "\x1b\x1bOA", KeyDecodeResult::key_of(4, named("Up") | kMetaBits)},
        {"ESC ESC O x: ESC is no key", "\x1b\x1bOx", KeyDecodeResult::not_key()},
        {"ESC ESC ESC: ESC is no key", "\x1b\x1b\x1b", KeyDecodeResult::not_key()},
        // An unfinished modifier waits while more digits can make it one
        // without Meta (33 can, 3 cannot; no digit after 6553 can).
        {"ESC ESC [ 1 ; 3 waits", "\x1b\x1b[1;3", KeyDecodeResult::incomplete()},
        {"ESC before C-Up cut short waits", "\x1b\x1b[1;5", KeyDecodeResult::incomplete()},
        {"ESC before a Meta key cut short: ESC is no key", "\x1b\x1b[1;6553", KeyDecodeResult::not_key()},
        {"ESC before the code of an xterm key cut short waits", "\x1b\x1b[27;5;9", KeyDecodeResult::incomplete()},
        {"ESC before an xterm Meta key cut short: ESC is no key", "\x1b\x1b[27;3;9", KeyDecodeResult::not_key()},
        // ESC and a byte no key starts with cannot become a key: not held.
        {"ESC high byte", "\x1b\xc3\xa9", KeyDecodeResult::not_key()},
        {"ESC DEL is M-BSpace", "\x1b\x7f", KeyDecodeResult::key_of(2, named("BSpace") | kMetaBits)},
        {"ESC BS is M-C-h where DEL is the backspace byte", "\x1b\x08", KeyDecodeResult::key_of(2, named("C-h") | kMetaBits)},
        {"ESC CR is M-Enter", "\x1b\r", KeyDecodeResult::key_of(2, named("Enter") | kMetaBits)},
        {"ESC HT is M-Tab", "\x1b\tx", KeyDecodeResult::key_of(2, named("Tab") | kMetaBits)},
        {"ESC SOH is M-C-a", "\x1b\x01", KeyDecodeResult::key_of(2, named("C-a") | kMetaBits)},
        {"ESC US is M-C-/", "\x1b\x1f", KeyDecodeResult::key_of(2, named("C-/") | kMetaBits)},
    };
    // EXPECT lets the loop go on after a mismatch, and the row's text tells which case it was.
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(input_keys::decode_attached_key(c.bytes, del), c.expected) << c.why;
    }
    // A terminal whose Backspace sends BS (`set -g backspace C-h`).
    EXPECT_EQ(input_keys::decode_attached_key("\x08", std::uint8_t{0x08}), KeyDecodeResult::key_of(1, named("BSpace")));
    // The byte behind an ESC follows the same backspace setting as a byte alone: here 0x08 is
    // M-BSpace, where the table above expects M-C-h.
    EXPECT_EQ(input_keys::decode_attached_key("\x1b\x08", std::uint8_t{0x08}),
              KeyDecodeResult::key_of(2, named("BSpace") | kMetaBits));
}

// This decoder is stricter than the attached one. ESC [ A has no modifier field and is no key
// here, though it is Up there, and an unknown sequence is no key instead of M-[.
TEST(KeyDecode, ExtendedKeys) {
    const std::optional<std::uint8_t> del = 0x7f;
    // Three forms are accepted: code ; modifier u, 27 ; modifier ; code ~, and 1 ; modifier with a
    // final letter such as A, F or H. In 27;3;120~ the 3 means Meta and 120 is x, 11 bytes in all.
    // Shift is dropped from 65;2 because the code is already a capital A, but a space looks the
    // same either way and keeps it. For Tab, modifier 6 is 5 in bits, Shift and Ctrl, and the
    // Shift turns Tab into BTab. Input counts as incomplete only while some further byte could
    // finish it: 55296 is a surrogate, but one more digit makes it 552960, a valid code.
    const DecodeCase cases[] = {
        {"CSI u with Ctrl", "\x1b[97;5u", KeyDecodeResult::key_of(7, 'a' | keys::kCtrl)},
        {"xterm form with Meta", "\x1b[27;3;120~", KeyDecodeResult::key_of(11, 'x' | kMetaBits)},
        {"Shift alone leaves a character", "\x1b[65;2u", KeyDecodeResult::key_of(7, 'A')},
        {"a shifted space keeps Shift", "\x1b[32;2u", KeyDecodeResult::key_of(7, ' ' | keys::kShift)},
        {"shifted Tab is BTab", "\x1b[9;2u", KeyDecodeResult::key_of(6, named("BTab"))},
        {"shifted Tab keeps Ctrl", "\x1b[9;6u", KeyDecodeResult::key_of(6, named("C-BTab"))},
        {"the backspace byte is BSpace", "\x1b[127;5u", KeyDecodeResult::key_of(8, named("C-BSpace"))},
        {"C-Up", "\x1b[1;5A", KeyDecodeResult::key_of(6, named("C-Up"))},
        {"S-End", "\x1b[1;2F", KeyDecodeResult::key_of(6, named("S-End"))},
        {"modifier 9 is Meta", "\x1b[1;9H", KeyDecodeResult::key_of(6, named("Home") | kMetaBits)},
        {"modifier 0 is none", "\x1b[97;0u", KeyDecodeResult::key_of(7, 'a')},
        {"unparameterised arrow", "\x1b[A", KeyDecodeResult::not_key()},
        {"one field", "\x1b[97u", KeyDecodeResult::not_key()},
        {"xterm form needs 27", "\x1b[28;5;97~", KeyDecodeResult::not_key()},
        {"empty field", "\x1b[;5u", KeyDecodeResult::not_key()},
        {"surrogate", "\x1b[55296;5u", KeyDecodeResult::not_key()},
        {"above Unicode", "\x1b[1114112;5u", KeyDecodeResult::not_key()},
        {"modifier above 16 bits", "\x1b[97;65536u", KeyDecodeResult::not_key()},
        {"unknown final", "\x1b[1;5Z", KeyDecodeResult::not_key()},
        {"not CSI", "\x1bOA", KeyDecodeResult::not_key()},
        {"ESC", "\x1b", KeyDecodeResult::incomplete()},
        {"CSI", "\x1b[", KeyDecodeResult::incomplete()},
        {"unfinished parameters", "\x1b[12", KeyDecodeResult::incomplete()},
        {"unfinished modifier", "\x1b[97;", KeyDecodeResult::incomplete()},
        {"surrogate that a digit mends", "\x1b[27;5;55296", KeyDecodeResult::incomplete()},
        // Prefixes no byte can complete are no key at once.
        {"empty first field", "\x1b[;", KeyDecodeResult::not_key()},
        {"four fields", "\x1b[27;5;97;", KeyDecodeResult::not_key()},
        {"three fields without 27", "\x1b[26;5;", KeyDecodeResult::not_key()},
        {"62 parameter bytes", "\x1b[" + std::string(62, '1'), KeyDecodeResult::not_key()},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(input_keys::decode_extended_key(c.bytes, del), c.expected) << c.why;
    }
    // Without a backspace byte 127 is just the code.
    EXPECT_EQ(input_keys::decode_extended_key("\x1b[127;5u", std::nullopt), KeyDecodeResult::key_of(8, 127 | keys::kCtrl));
    // 61 parameter bytes still fit, with the final byte 64 bytes in all.
    const std::string longest = "\x1b[" + std::string(58, '0') + "1;5u";
    // The 58 zeros do not change the value, so the code is 1 and the modifier 5 is Ctrl. ESC [
    // takes 2 bytes, the parameters 61 and the u 1, which makes the 64.
    EXPECT_EQ(input_keys::decode_extended_key(longest, del), KeyDecodeResult::key_of(64, 1 | keys::kCtrl));
}

}  // namespace
}  // namespace zenk::core
