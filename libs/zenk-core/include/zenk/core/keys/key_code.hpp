// Key codes and key names.
//
// A key code is an unsigned 64-bit value: bits 0-39 the key (bits 32-39 its
// class: 0 a Unicode scalar value, 1 a user key, 2 a special key, 3-12 a
// mouse key of event, button and location), bit 44 Meta, bit 45 Ctrl, bit 46
// Shift, bits 48-55 flags. Users write keys as names such as "C-b", "M-Up",
// "F5", "MouseDown1Status" or "User3"; `key_string_lookup_string` parses a
// name and `key_string_lookup_key` prints a code.
//
// Pure functions over constant tables; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zenk::core::keys {

using KeyCode = std::uint64_t;

inline constexpr KeyCode kKeyMask = 0xFF'FFFF'FFFFull;  // bits 0-39
inline constexpr KeyCode kMeta = 1ull << 44;
inline constexpr KeyCode kCtrl = 1ull << 45;
inline constexpr KeyCode kShift = 1ull << 46;
inline constexpr KeyCode kModifierMask = 0xFFull << 40;  // the modifier byte, bits 40-47
inline constexpr KeyCode kFlagMask = 0xFFull << 48;      // bits 48-55

namespace flag {
inline constexpr KeyCode kLiteral = 1ull << 48;
inline constexpr KeyCode kKeypad = 1ull << 49;
inline constexpr KeyCode kCursor = 1ull << 50;
inline constexpr KeyCode kImpliedMeta = 1ull << 51;
inline constexpr KeyCode kB = 1ull << 52;
inline constexpr KeyCode kS = 1ull << 54;
}  // namespace flag

inline constexpr KeyCode kUserBase = 0x1'0000'0000ull;
inline constexpr KeyCode kSpecialBase = 0x2'0000'0000ull;

// Special keys (class 2) by number.
enum class SpecialKey : std::uint32_t {
    None = 0, Unknown = 1, FocusIn = 2, FocusOut = 3, Any = 4, PasteStart = 5, PasteEnd = 6, BSpace = 7,
    F1 = 8, IC = 20, DC = 21, Home = 22, End = 23, NPage = 24, PPage = 25, BTab = 26,
    Up = 27, Down = 28, Left = 29, Right = 30, KpSlash = 31,
    ReportDarkTheme = 47, ReportLightTheme = 48, Mouse = 49, Dragging = 50,
};

constexpr KeyCode special_key(SpecialKey key) { return kSpecialBase + static_cast<std::uint32_t>(key); }

// Mouse events (class minus 3) and locations of mouse keys.
enum class MouseEvent : std::uint8_t {
    MouseMove = 0, MouseDown = 1, MouseUp = 2, MouseDrag = 3, MouseDragEnd = 4,
    WheelDown = 5, WheelUp = 6, SecondClick = 7, DoubleClick = 8, TripleClick = 9,
};

constexpr KeyCode mouse_key(MouseEvent event, std::uint8_t button, std::uint8_t location) {
    return ((3ull + static_cast<std::uint8_t>(event)) << 32) | (KeyCode{button} << 8) | location;
}

// Parses a key name; none when the text names no key.
std::optional<KeyCode> key_string_lookup_string(std::string_view text);

// Prints a key code; codes outside every table print as "Invalid#<hex>".
// With `with_flags`, a "[LKCIBS]" suffix lists set flags.
std::string key_string_lookup_key(KeyCode key, bool with_flags);

// True for a MouseMove key (class 3) with a known location.
bool key_code_is_mouse_move(KeyCode key);

// The bytes a plain key (no modifiers, or a Ctrl letter) sends to a program.
std::optional<std::string> key_code_to_bytes(KeyCode key);

namespace string_table {
// The name table, user keys and mouse names, for parsing.
std::optional<KeyCode> key_string_search_table(std::string_view text);
// The mouse name of a code of class 3-12, or none.
std::optional<std::string> mouse_key_name(KeyCode key);
}  // namespace string_table

// Appends the flags suffix when `with_flags` and any flag is set.
void maybe_append_flags(std::string& out, KeyCode key, bool with_flags);

}  // namespace zenk::core::keys
