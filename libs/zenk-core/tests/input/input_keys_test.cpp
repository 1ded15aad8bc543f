/*
 * Checks the bytes a pane receives for keys and mouse events under the modes it has switched on.
 * `encode_key` picks between the plain VT10x form and the extended forms, and the parts it is
 * built from are also called directly. Mouse events go out in SGR, UTF-8 or X10 form, or not at
 * all when the modes don't ask for them. Throughout, nullopt means that nothing is sent, which
 * differs from sending a zero byte.
 */
#include "zenk/core/input/input_keys.hpp"

#include <gtest/gtest.h>

#include "zenk/core/keys/hex_key.hpp"
#include "zenk/core/screen/screen_writer.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::core {
namespace {

// `csi_u` matters only when an extended form is used: true gives ESC [ code ; modifier u, false
// gives ESC [ 27 ; modifier ; code ~.
struct KeyCase {
    const char* name;
    std::uint32_t modes;
    bool csi_u;
    std::optional<std::string> bytes;
};

// Mode 1 keeps old bytes where they can tell the key, such as 0x01 for C-a, and extends keys such
// as C-1. Mode 2 extends C-a and M-a too.
constexpr std::uint32_t kExt1 = mode::kExtendedKeys1;
constexpr std::uint32_t kExt2 = mode::kExtendedKeys2;

TEST(InputKeys, EncodesKeysForThePaneModes) {
    // The modifier number is 1 plus 1 for Shift, 2 for Meta and 4 for Ctrl, so C-M-Up carries 7
    // and C-S-PageDown 6. With C-1 in mode 1 the character code is 49 and the modifier 5, giving
    // ESC [27;5;49~. Rows with the same key and different modes show which form takes precedence.
    const KeyCase cases[] = {
        {"Enter", 0, false, "\r"},
        {"a", 0, false, "a"},
        {"é", 0, false, "\xc3\xa9"},
        {"BSpace", 0, false, "\x7f"},
        {"Up", 0, false, "\x1b[A"},
        {"Up", mode::kCursorKeys, false, "\x1bOA"},
        {"Up", mode::kCursorKeys | kExt1, false, "\x1bOA"},
        {"Up", kExt2, false, "\x1b[A"},
        {"F1", 0, false, "\x1bOP"},
        {"F5", 0, false, "\x1b[15~"},
        {"Home", 0, false, "\x1b[1~"},
        {"NPage", 0, false, "\x1b[6~"},
        {"KP5", 0, false, "5"},
        {"KP5", mode::kKeypad, false, "\x1bOu"},
        {"KPEnter", mode::kKeypad, false, "\x1bOM"},
        // Ctrl: C0 bytes where there is one.
        {"C-a", 0, false, "\x01"},
        {"C-Space", 0, false, std::string(1, '\0')},
        {"C-2", 0, false, std::string(1, '\0')},
        {"C-@", 0, false, std::string(1, '\0')},
        {"C-/", 0, false, "\x1f"},
        {"C-?", 0, false, "\x1f"},
        {"C-5", 0, false, "\x1d"},
        {"C-8", 0, false, std::nullopt},
        {"C-1", 0, false, "1"},
        {"C-Enter", 0, false, "\r"},
        // Meta adds ESC to the plain form.
        {"M-a", 0, false, "\x1b" "a"},
        {"M-Up", 0, false, "\x1b\x1b[A"},
        {"M-F1", 0, false, "\x1b\x1bOP"},
        {"M-F1", kExt2, false, "\x1b\x1bOP"},
        {"M-C-a", 0, false, "\x1b\x01"},
        // Cursor, Home, End and "~" keys with Ctrl or Shift, in every mode.
        {"C-Left", 0, false, "\x1b[1;5D"},
        {"C-Left", mode::kCursorKeys, false, "\x1b[1;5D"},
        {"C-Right", kExt1, false, "\x1b[1;5C"},
        {"S-Up", kExt2, true, "\x1b[1;2A"},
        {"C-M-Up", 0, false, "\x1b[1;7A"},
        {"S-End", 0, false, "\x1b[1;2F"},
        {"C-Home", 0, false, "\x1b[1;5H"},
        {"C-F5", 0, false, "\x1b[15;5~"},
        {"S-F12", kExt1, false, "\x1b[24;2~"},
        {"C-DC", 0, false, "\x1b[3;5~"},
        {"S-IC", 0, false, "\x1b[2;2~"},
        {"C-PageUp", 0, false, "\x1b[5;5~"},
        {"C-S-PageDown", 0, false, "\x1b[6;6~"},
        {"C-F1", 0, false, "\x1b[1;5P"},
        {"S-F4", kExt2, true, "\x1b[1;2S"},
        {"M-F2", 0, false, "\x1b\x1bOQ"},
        // BSpace with modifiers: the DEL byte, DEL's code in the extended forms.
        {"M-BSpace", 0, false, "\x1b\x7f"},
        {"C-BSpace", 0, false, "\x7f"},
        {"S-BSpace", mode::kCursorKeys, false, "\x7f"},
        {"M-BSpace", kExt1, false, "\x1b\x7f"},
        {"C-BSpace", kExt1, false, "\x1b[27;5;127~"},
        {"C-BSpace", kExt2, true, "\x1b[127;5u"},
        {"M-S-BSpace", kExt2, false, "\x1b[27;4;127~"},
        // BTab, also with Meta and in mode 1; in mode 2 extended.
        {"BTab", 0, false, "\x1b[Z"},
        {"M-BTab", 0, false, "\x1b[Z"},
        {"BTab", kExt1, false, "\x1b[Z"},
        {"BTab", kExt2, true, "\x1b[9;2u"},
        {"BTab", kExt2, false, "\x1b[27;2;9~"},
        {"S-Tab", 0, false, "\x1b[Z"},
        {"S-Tab", kExt1, false, "\x1b[Z"},
        {"C-S-Tab", kExt2, true, "\x1b[9;6u"},
        // Extended keys.
        {"C-1", kExt1, false, "\x1b[27;5;49~"},
        {"C-1", kExt1, true, "\x1b[49;5u"},
        {"C-a", kExt1, false, "\x01"},
        {"C-a", kExt2, true, "\x1b[97;5u"},
        {"C-a", kExt2, false, "\x1b[27;5;97~"},
        {"M-a", kExt1, false, "\x1b" "a"},
        {"M-a", kExt2, true, "\x1b[97;3u"},
        {"C-Enter", kExt1, false, "\x1b[27;5;13~"},
        {"M-S-x", kExt2, true, "\x1b[120;4u"},
        {"S-a", kExt1, false, "\x1b[27;2;97~"},
        // No encoding for a pane.
        {"MouseDown1Pane", 0, false, std::nullopt},
        {"None", 0, false, std::nullopt},
        {"User0", 0, false, std::nullopt},
    };
    for (const KeyCase& c : cases) {
        // Going through the name lookup brings in the flags a named key carries, which the encoder
        // depends on for cursor and keypad keys.
        auto key = keys::key_string_lookup_string(c.name);
        ASSERT_TRUE(key.has_value()) << c.name;
        EXPECT_EQ(input_keys::encode_key(c.modes, c.csi_u, *key), c.bytes) << c.name << " modes " << c.modes;
    }
    EXPECT_EQ(input_keys::encode_key(0, false, keys::special_key(keys::SpecialKey::Unknown)), std::nullopt);
    // The paste marker has no key encoding even when the pane has bracketed paste on.
    EXPECT_EQ(input_keys::encode_key(mode::kBracketPaste, false, keys::special_key(keys::SpecialKey::PasteStart)),
              std::nullopt);
    EXPECT_EQ(input_keys::encode_key(0, false, 0xD800), std::nullopt) << "a surrogate";
    EXPECT_EQ(input_keys::encode_key(0, false, 0x110000 | keys::kMeta), std::nullopt) << "above Unicode";
}

// ASCII characters with at most Ctrl and Meta take a shortcut outside the
// extended-keys modes; its bytes must be those of the general VT10x form.
TEST(InputKeys, CharacterShortcutMatchesTheVt10xForm) {
    // Implied Meta is a flag apart from Meta, so it is tried alone and in combination. The loops
    // compare all 128 ASCII codes under six modifier sets and four mode sets, control characters
    // included.
    const keys::KeyCode modifiers[] = {0,
                                       keys::kCtrl,
                                       keys::kMeta,
                                       keys::kMeta | keys::flag::kImpliedMeta,
                                       keys::flag::kImpliedMeta,
                                       keys::kCtrl | keys::kMeta | keys::flag::kImpliedMeta};
    const std::uint32_t mode_sets[] = {0, mode::kCursorKeys, mode::kKeypad, mode::kCursorKeys | mode::kKeypad};
    for (std::uint32_t modes : mode_sets) {
        for (keys::KeyCode modifier : modifiers) {
            for (keys::KeyCode c = 0; c < 0x80; ++c) {
                const keys::KeyCode key = c | modifier;
                EXPECT_EQ(input_keys::encode_key(modes, false, key), input_keys::input_key_vt10x(modes, key))
                    << "key " << std::hex << key << " modes " << modes;
            }
        }
    }
}

TEST(InputKeys, PartsOfTheEncoder) {
    const auto up = keys::key_string_lookup_string("Up").value();
    // The looked-up key carries the cursor flag, which selects the ESC O form; without the flag
    // the ESC [ form is found.
    EXPECT_EQ(input_keys::standard_vt10x_sequence(up), "\x1bOA");
    EXPECT_EQ(input_keys::standard_vt10x_sequence(up & ~keys::flag::kCursor), "\x1b[A");
    // Meta is left out of the table lookup. The extra ESC isn't part of this result, though
    // `encode_key` does send it for M-Up.
    EXPECT_EQ(input_keys::standard_vt10x_sequence(up | keys::kMeta | keys::flag::kImpliedMeta), "\x1bOA");
    EXPECT_EQ(input_keys::standard_vt10x_sequence(up | keys::kCtrl), std::nullopt);
    // Without a modifier there is nothing to extend.
    EXPECT_EQ(input_keys::input_key_extended('a', false), std::nullopt);
    EXPECT_EQ(input_keys::input_key_extended('x' | keys::kMeta | keys::kShift, false), "\x1b[27;4;120~");
    // Implied Meta alone counts as Meta here: 1 + 2 gives 3, and x is 120.
    EXPECT_EQ(input_keys::input_key_extended('x' | keys::flag::kImpliedMeta, true), "\x1b[120;3u");
    EXPECT_EQ(input_keys::input_key_vt10x(mode::kCursorKeys | mode::kKeypad, up), "\x1bOA");
    EXPECT_EQ(input_keys::parse_named_key("KP."), keys::key_string_lookup_string("KP.").value());
    EXPECT_THROW(input_keys::parse_named_key("NoSuchKey"), BrokenInvariant);
}

TEST(InputKeys, ReadsHexBytes) {
    // An optional lower-case 0x comes first, then at most one plus sign, then at least one digit.
    // Leading zeros are fine because the value is what must fit a byte: 0x0041 passes and 100,
    // which is 256, doesn't.
    const std::pair<const char*, std::optional<std::uint8_t>> cases[] = {
        {"41", 0x41}, {"0xff", 0xFF}, {"+7", 0x07}, {"0x+7", 0x07}, {"0x0041", 0x41}, {"fF", 0xFF}, {"0", 0},
        {"100", std::nullopt}, {"0x", std::nullopt}, {"0X42", std::nullopt}, {"+", std::nullopt},
        {"-", std::nullopt}, {"-7", std::nullopt}, {"zz", std::nullopt}, {"", std::nullopt}, {"++7", std::nullopt},
    };
    for (const auto& [text, byte] : cases) EXPECT_EQ(keys::resolve_hex_key(text), byte) << text;
}

// For a release, `button` becomes 3, the X10 code that doesn't say which button went up, while
// `raw_button` still holds the one reported.
mouse::MouseEvent sgr_event(char kind, std::uint16_t raw) {
    mouse::MouseEvent e;
    e.report_kind = kind;
    e.raw_button = raw;
    e.button = kind == 'm' ? 3 : raw;
    return e;
}

TEST(InputKeys, EncodesMouseEventsForThePaneModes) {
    using input_keys::encode_mouse_event;
    constexpr std::uint32_t kButtons = mode::kMouseButton;
    constexpr std::uint32_t kSgr = mode::kMouseButton | mode::kMouseSgr;
    // Keeps its default report kind, so it stands for an event that did not arrive as an SGR
    // report.
    mouse::MouseEvent x10;
    x10.button = 0;
    EXPECT_EQ(encode_mouse_event(0, sgr_event('M', 0), 1, 2), std::nullopt) << "no mouse modes";
    // Positions are passed counting from 0 and sent counting from 1, so 1, 2 becomes 2;3.
    EXPECT_EQ(encode_mouse_event(kSgr, sgr_event('M', 0), 1, 2), "\x1b[<0;2;3M");
    EXPECT_EQ(encode_mouse_event(kSgr, sgr_event('m', 2), 1, 2), "\x1b[<2;2;3m") << "release keeps its button";
    EXPECT_EQ(encode_mouse_event(kSgr, x10, 1, 2), "\x1b[M \"#") << "X10 stays X10";
    // X10 adds 32 to the button and 33 to each position: 0, 1, 2 become the bytes 32, 34 and 35,
    // which are a space, a quote and #.
    EXPECT_EQ(encode_mouse_event(kButtons, sgr_event('M', 0), 1, 2), "\x1b[M \"#");
    // Adding 32 to the button marks motion, so 32 is a drag with button 0 and 35, which is 32 + 3,
    // a move with no button held.
    EXPECT_EQ(encode_mouse_event(kButtons, sgr_event('M', 32), 1, 2), std::nullopt) << "motion needs 1002";
    EXPECT_EQ(encode_mouse_event(mode::kMouseButtonMotion | mode::kMouseSgr, sgr_event('M', 32), 1, 2),
              "\x1b[<32;2;3M");
    EXPECT_EQ(encode_mouse_event(mode::kMouseButtonMotion | mode::kMouseSgr, sgr_event('M', 35), 1, 2), std::nullopt)
        << "a bare move needs 1003";
    EXPECT_EQ(encode_mouse_event(mode::kMouseAllMotion | mode::kMouseSgr, sgr_event('M', 35), 1, 2), "\x1b[<35;2;3M");
    auto ignored = sgr_event('M', 0);
    ignored.ignored = true;
    EXPECT_EQ(encode_mouse_event(kSgr, ignored, 1, 2), std::nullopt);
    // X10 coordinates stop at 255; UTF-8 ones at 2014.
    EXPECT_EQ(encode_mouse_event(kButtons, x10, 300, 222), "\x1b[M \xff\xff");
    // 100 + 33 is 133, which takes two bytes in UTF-8. The limit of 2014 comes from the same sum:
    // 2014 + 33 is 2047, the last code point that fits in two bytes.
    EXPECT_EQ(encode_mouse_event(kButtons | mode::kMouseUtf8, x10, 100, 5), "\x1b[M \xc2\x85&");
    EXPECT_EQ(encode_mouse_event(kButtons | mode::kMouseUtf8, x10, 2015, 5), std::nullopt);
    auto big = x10;
    // 224 + 32 is 256, one more than a byte holds. Unlike a position, a button isn't cut down to
    // 255, as that would name a different button; the event is dropped.
    big.button = 224;
    EXPECT_EQ(encode_mouse_event(kButtons, big, 0, 0), std::nullopt);
}

}  // namespace
}  // namespace zenk::core
