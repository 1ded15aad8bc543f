#include "zenk/core/input/input_keys.hpp"

#include <gtest/gtest.h>

#include "zenk/core/keys/hex_key.hpp"
#include "zenk/core/screen/screen_writer.hpp"

namespace zenk::core {
namespace {

struct KeyCase {
    const char* name;
    std::uint32_t modes;
    bool csi_u;
    std::optional<std::string> bytes;
};

TEST(InputKeys, EncodesKeysForThePaneModes) {
    const KeyCase cases[] = {
        {"Enter", 0, false, "\r"},
        {"C-c", 0, false, "\x03"},
        {"a", 0, false, "a"},
        {"M-a", 0, false, "\x1b" "a"},
        {"Up", 0, false, "\x1b[A"},
        {"Up", mode::kCursorKeys, false, "\x1bOA"},
        {"C-Left", mode::kCursorKeys, false, "\x1b[1;5D"},
        {"S-Up", 0, false, "\x1b[1;2A"},
        {"F1", 0, false, "\x1bOP"},
        {"F5", 0, false, "\x1b[15~"},
        {"C-F5", 0, false, "\x1b[15;5~"},
        {"NPage", 0, false, "\x1b[6~"},
        {"BSpace", 0, false, "\x7f"},
        {"BTab", 0, false, "\x1b[Z"},
        {"KP5", 0, false, "5"},
        {"KP5", mode::kKeypad, false, "\x1bOu"},
        {"KPEnter", mode::kKeypad, false, "\x1bOM"},
        // Keys without a plain form need extended keys, in either format.
        {"C-Enter", 0, false, "\r"},
        {"C-Enter", mode::kExtendedKeys1, false, "\x1b[27;5;13~"},
        {"C-Enter", mode::kExtendedKeys1, true, "\x1b[13;5u"},
        {"C-1", mode::kExtendedKeys1, false, "\x1b[27;5;49~"},
        {"C-a", mode::kExtendedKeys1, false, "\x01"},
        {"C-a", mode::kExtendedKeys2, true, "\x1b[97;5u"},
        {"é", 0, false, "\xc3\xa9"},
        {"MouseDown1Pane", 0, false, std::nullopt},
        {"User0", 0, false, std::nullopt},
    };
    for (const KeyCase& c : cases) {
        auto key = keys::key_string_lookup_string(c.name);
        ASSERT_TRUE(key.has_value()) << c.name;
        EXPECT_EQ(input_keys::encode_key(c.modes, c.csi_u, *key), c.bytes) << c.name << " modes " << c.modes;
    }
}

// Keys that only the attached input path produces.
TEST(InputKeys, PasteAndFocusMarkersFollowTheirModes) {
    using keys::SpecialKey;
    const auto paste_start = keys::special_key(SpecialKey::PasteStart);
    const auto paste_end = keys::special_key(SpecialKey::PasteEnd);
    const auto focus_in = keys::special_key(SpecialKey::FocusIn);
    EXPECT_EQ(input_keys::encode_key(0, false, paste_start), "");
    EXPECT_EQ(input_keys::encode_key(mode::kBracketPaste, false, paste_start), "\x1b[200~");
    EXPECT_EQ(input_keys::encode_key(mode::kBracketPaste, false, paste_end), "\x1b[201~");
    EXPECT_EQ(input_keys::encode_key(0, false, focus_in), "");
    EXPECT_EQ(input_keys::encode_key(mode::kFocusEvents, false, focus_in), "\x1b[I");
}

TEST(InputKeys, ReadsHexBytes) {
    EXPECT_EQ(keys::resolve_hex_key("41"), 0x41);
    EXPECT_EQ(keys::resolve_hex_key("0x42"), 0x42);
    EXPECT_EQ(keys::resolve_hex_key("0XfF"), 0xFF);
    EXPECT_EQ(keys::resolve_hex_key("0"), 0);
    EXPECT_EQ(keys::resolve_hex_key("100"), std::nullopt);
    EXPECT_EQ(keys::resolve_hex_key("zz"), std::nullopt);
    EXPECT_EQ(keys::resolve_hex_key("0x"), std::nullopt);
    EXPECT_EQ(keys::resolve_hex_key(""), std::nullopt);
}

}  // namespace
}  // namespace zenk::core
