/*
 * Checks that key names, key codes and the bytes a key sends agree with one another. The tests go
 * from text to a code through the local parse helper, or from a code to text through
 * key_string_lookup_key, and the round-trip tests chain the two. The expected hex values pin the
 * bit layout, so moving a modifier, flag or mouse field makes these tables fail.
 */
#include <gtest/gtest.h>

#include "zenk/core/keys/key_code.hpp"

namespace zenk::core::keys {
namespace {

std::optional<KeyCode> parse(std::string_view text) { return key_string_lookup_string(text); }

TEST(KeysCode, ParsesNames) {
    // A code is a base value with modifier and flag bits above it. F1 is 0x200000008, and M-F1
    // adds 0x100000000000 for Meta and also bit 51. Mouse codes hold the event from bit 32, the
    // button from bit 8 and the place in the low bits, so MouseDown1Pane is 0x400000100. The caret
    // form lowers its letter while C- keeps the case: ^A gives 0x61 under Ctrl, C-A gives 0x41.
    const std::pair<std::string_view, KeyCode> cases[] = {
        {"none", 0x200000000},    {"NONE", 0x200000000},        {"any", 0x200000004},
        {"0x1b", 27},             {"0x41", 0x41},               {"0x+41", 0x41},
        {"^a", 0x200000000061},   {"^A", 0x200000000061},       {"C-a", 0x200000000061},
        {"C-A", 0x200000000041},  {"^", 0x5E},                  {"C--", kCtrl | '-'},
        {"F1", 0x200000008},      {"M-F1", 0x0008100200000008}, {"Up", 0x000400020000001B},
        {"S-Up", 0x000440020000001B}, {"M-Up", 0x000C10020000001B}, {"insert", 0x200000014},
        {"IC", 0x200000014},      {"MouseDown1Pane", 0x400000100}, {"WheelUpStatus", 0x900000001},
        {"User3", 0x100000003},   {"User1000", 0x1000003E8},    {"Tab", 9},
        {"Enter", 13},            {"Escape", 27},               {"[NUL]", 0},
        {"\xC3\xA9", 0xE9},       {"M-\xC3\xA9", kMeta | 0xE9}, {"MouseDragEnd1Pane", 0x700000100},
        {"MouseDrag1Pane", 0x600000100}, {"MouseMoveStatus", 0x300000001}, {"C-MouseDown1Status", kCtrl | 0x400000101},
    };
    for (const auto& [text, code] : cases) {
        auto parsed = parse(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, code) << text;
    }
    EXPECT_EQ(parse("C-M-b"), parse("M-C-b"));
}

TEST(KeysCode, RejectsNonKeys) {
    // Modifiers need a real key after them, so C- and C-None fail although none alone parses. Hex
    // needs a lower-case 0x and a valid Unicode value, which rules out 0x110000 and the surrogate
    // 0xD800. User numbers end at 1000, and mouse names must match in case.
    for (std::string_view text : {"", "C-None", "0x", "0x-1", "0xZZ", "0x110000", "0xD800", "0X41", "mousedown1pane",
                                  "MouseDown4Pane", "User1001", "user", "\x01", "M-C-", "C-", "Q-a", "NoSuchKey"}) {
        EXPECT_FALSE(parse(text)) << text;
    }
}

TEST(KeysCode, PrintsCodes) {
    // A code without a name prints as Invalid# and its hex value, modifier bits included: Ctrl
    // with 0x200000033 gives C-Invalid#200200000033.
    const std::pair<KeyCode, std::string_view> cases[] = {
        {27, "Escape"},
        {0x7F, "C-?"},
        {0x20, "Space"},
        {0x200000033, "Invalid#200000033"},
        {0x000400020000001B, "Up"},
        {0x200000014, "IC"},
        {0x200000019, "PPage"},
        {0x200000000041, "C-A"},
        {*key_string_lookup_string("C-M-b"), "C-M-b"},
        {flag::kLiteral | kCtrl | 0xE9, "\xC3\xA9"},
        {mouse_key(MouseEvent::MouseDown, 0, 0), "MouseDown0Pane"},
        {mouse_key(MouseEvent::DoubleClick, 1, 0), "DoubleClick1Pane"},
        {mouse_key(MouseEvent::MouseDown, 3, 2), "MouseDown3StatusLeft"},
        {mouse_key(MouseEvent::WheelUp, 2, 0), "WheelUp2Pane"},
        {mouse_key(MouseEvent::MouseMove, 0, 19), "Invalid#300000013"},
        {0x100000005, "User5"},
        {0x2'0000'0001, "Unknown"},
        {kCtrl | 0xD800, "C-"},
        // Modifiers stay in front of a code without a name.
        {kCtrl | 0x200000033, "C-Invalid#200200000033"},
        {kMeta | kShift | mouse_key(MouseEvent::MouseMove, 0, 19), "M-S-Invalid#500300000013"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(key_string_lookup_key(code, false), text) << std::hex << code;
    EXPECT_EQ(key_string_lookup_key(0x000400020000001B, true), "Up[C]");
    EXPECT_EQ(key_string_lookup_key(0x0008100200000008, true), "M-F1[I]");
    // Bit 53 brings out the brackets but has no letter of its own.
    EXPECT_EQ(key_string_lookup_key((1ull << 53) | 'a', true), "a[]");
    // Printing accepts button 0 but parsing does not, so this name goes one way only.
    EXPECT_FALSE(parse("MouseDown0Pane"));
}

TEST(KeysCode, NamesRoundTripThroughCodes) {
    for (std::string_view name : {"C-b", "M-Up", "S-Left", "F5", "BTab", "KPEnter", "KP.", "Dragging", "BSpace",
                                  "MouseDown1Status", "WheelDownPane", "TripleClick1Pane", "MouseDrag1Border",
                                  "MouseMoveControl9", "User0", "C-M-S-x", "~", "{", "PPage", "DC", "NPage"}) {
        auto code = parse(name);
        ASSERT_TRUE(code) << name;
        EXPECT_EQ(key_string_lookup_key(*code, false), name);
    }
}

// DEL prints as "C-?", which parses as Ctrl and "?": the same byte, the same
// name. With other modifiers its Ctrl must join them in the fixed order, or
// the name reads back as a key that prints differently.
TEST(KeysCode, ModifiedDeletePrintsANameThatReadsBack) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"\x7F", "C-?"},          {"S-\x7F", "C-S-?"}, {"M-\x7F", "C-M-?"},
        {"C-\x7F", "C-?"},        {"M-S-\x7F", "C-M-S-?"}, {"0x7f", "C-?"},
    };
    for (const auto& [text, name] : cases) {
        const auto code = parse(text);
        ASSERT_TRUE(code) << name;
        EXPECT_EQ(key_string_lookup_key(*code, false), name);
        const auto again = parse(name);
        ASSERT_TRUE(again) << name;
        EXPECT_EQ(key_string_lookup_key(*again, false), name);
        // DEL parses without Ctrl and C-? with it, so Ctrl is added to the first code before the
        // modifiers are compared.
        EXPECT_EQ(*again & kModifierMask, (*code | kCtrl) & kModifierMask) << name;
        EXPECT_EQ(key_code_to_bytes(*again), key_code_to_bytes(*code)) << name;
    }
}

TEST(KeysCode, BytesAndMouseMove) {
    auto bytes = [](std::string_view name) { return key_code_to_bytes(*key_string_lookup_string(name)); };
    EXPECT_EQ(bytes("C-a"), std::string("\x01"));
    // Built by count, because a string made from a C literal would stop at the NUL and be empty.
    EXPECT_EQ(bytes("C-Space"), std::string(1, '\0'));
    EXPECT_EQ(bytes("C-?"), std::string("\x7F"));
    EXPECT_EQ(bytes("Enter"), std::string("\r"));
    EXPECT_EQ(bytes("BSpace"), std::string("\x7F"));
    EXPECT_EQ(bytes("\xC3\xA9"), std::string("\xC3\xA9"));
    // Meta adds no escape byte here, and Ctrl on a digit leaves the plain digit.
    EXPECT_EQ(bytes("M-a"), std::string("a"));
    EXPECT_EQ(bytes("C-1"), std::string("1"));
    EXPECT_EQ(bytes("F1"), std::nullopt);
    EXPECT_EQ(bytes("MouseDown1Pane"), std::nullopt);
    EXPECT_EQ(bytes("User1"), std::nullopt);

    EXPECT_TRUE(key_code_is_mouse_move(*parse("MouseMovePane")));
    EXPECT_TRUE(key_code_is_mouse_move(*parse("C-MouseMoveStatus")));
    EXPECT_FALSE(key_code_is_mouse_move(*parse("MouseDown1Pane")));
}

}  // namespace
}  // namespace zenk::core::keys
