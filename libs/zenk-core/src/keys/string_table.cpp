// The key name tables: named keys, user keys and mouse names.
#include <array>

#include "zenk/core/keys/key_code.hpp"
#include "zenk/text/number.hpp"

namespace zenk::core::keys::string_table {
namespace {

// The code may carry flag bits beside the key itself. Searching by name returns them, while
// printing masks them off before comparing.
struct NamedKey {
    std::string_view name;
    KeyCode code;
};

// key_string_lookup_string removes this flag again unless the name was written with "M-".
constexpr KeyCode kI = flag::kImpliedMeta;
constexpr KeyCode kCI = flag::kCursor | flag::kImpliedMeta;
constexpr KeyCode kK = flag::kKeypad;
constexpr KeyCode kS = kSpecialBase;

// Searched in order: the first name of a group of aliases is the printed one.
constexpr NamedKey kNamedKeys[] = {
    {"Dragging", kS + 0x32},
    {"F1", kI | (kS + 0x08)}, {"F2", kI | (kS + 0x09)}, {"F3", kI | (kS + 0x0A)}, {"F4", kI | (kS + 0x0B)},
    {"F5", kI | (kS + 0x0C)}, {"F6", kI | (kS + 0x0D)}, {"F7", kI | (kS + 0x0E)}, {"F8", kI | (kS + 0x0F)},
    {"F9", kI | (kS + 0x10)}, {"F10", kI | (kS + 0x11)}, {"F11", kI | (kS + 0x12)}, {"F12", kI | (kS + 0x13)},
    {"IC", kI | (kS + 0x14)}, {"Insert", kI | (kS + 0x14)},
    {"DC", kI | (kS + 0x15)}, {"Delete", kI | (kS + 0x15)},
    {"Home", kI | (kS + 0x16)},
    {"End", kI | (kS + 0x17)},
    {"NPage", kI | (kS + 0x18)}, {"PageDown", kI | (kS + 0x18)}, {"PgDn", kI | (kS + 0x18)},
    {"PPage", kI | (kS + 0x19)}, {"PageUp", kI | (kS + 0x19)}, {"PgUp", kI | (kS + 0x19)},
    {"BTab", kS + 0x1A},
    {"Space", 0x20},
    {"BSpace", kS + 0x07},
    {"[NUL]", 0x0}, {"[SOH]", 0x1}, {"[STX]", 0x2}, {"[ETX]", 0x3}, {"[EOT]", 0x4},
    {"[ENQ]", 0x5}, {"[ASC]", 0x6}, {"[BEL]", 0x7}, {"[BS]", 0x8},
    {"Tab", 0x9},
    {"[LF]", 0xA}, {"[VT]", 0xB}, {"[FF]", 0xC},
    {"Enter", 0xD},
    {"[SO]", 0xE}, {"[SI]", 0xF}, {"[DLE]", 0x10}, {"[DC1]", 0x11}, {"[DC2]", 0x12}, {"[DC3]", 0x13},
    {"[DC4]", 0x14}, {"[NAK]", 0x15}, {"[SYN]", 0x16}, {"[ETB]", 0x17}, {"[CAN]", 0x18}, {"[EM]", 0x19},
    {"[SUB]", 0x1A},
    {"Escape", 0x1B},
    {"[FS]", 0x1C}, {"[GS]", 0x1D}, {"[RS]", 0x1E}, {"[US]", 0x1F},
    {"Up", kCI | (kS + 0x1B)}, {"Down", kCI | (kS + 0x1C)}, {"Left", kCI | (kS + 0x1D)}, {"Right", kCI | (kS + 0x1E)},
    {"KP/", kK | (kS + 0x1F)}, {"KP*", kK | (kS + 0x20)}, {"KP-", kK | (kS + 0x21)}, {"KP7", kK | (kS + 0x22)},
    {"KP8", kK | (kS + 0x23)}, {"KP9", kK | (kS + 0x24)}, {"KP+", kK | (kS + 0x25)}, {"KP4", kK | (kS + 0x26)},
    {"KP5", kK | (kS + 0x27)}, {"KP6", kK | (kS + 0x28)}, {"KP1", kK | (kS + 0x29)}, {"KP2", kK | (kS + 0x2A)},
    {"KP3", kK | (kS + 0x2B)}, {"KPEnter", kK | (kS + 0x2C)}, {"KP0", kK | (kS + 0x2D)}, {"KP.", kK | (kS + 0x2E)},
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(std::size(kNamedKeys) == 80);

// Indexed by the MouseEvent value, so the order must match the enum. mouse_key_name reaches the
// same index by taking 3 from the key's class.
constexpr std::string_view kEventNames[] = {"MouseMove", "MouseDown", "MouseUp", "MouseDrag", "MouseDragEnd",
                                            "WheelDown", "WheelUp", "SecondClick", "DoubleClick", "TripleClick"};
// The position is the location number stored in the low byte of a mouse key, so reordering would
// change the meaning of existing codes. The highest index, 18, is also written out as a limit in
// mouse_key_name and key_code_is_mouse_move, which must change along with this list.
constexpr std::string_view kLocationNames[] = {
    "Pane", "Status", "StatusLeft", "StatusRight", "StatusDefault", "Border", "ScrollbarUp", "ScrollbarSlider",
    "ScrollbarDown", "Control0", "Control1", "Control2", "Control3", "Control4", "Control5", "Control6",
    "Control7", "Control8", "Control9"};
// Buttons that a name may carry. Another number, as in "MouseDown4Pane", finds no code.
constexpr std::uint8_t kButtons[] = {1, 2, 3, 6, 7, 8, 9, 10, 11};
// Event order of the button search.
constexpr MouseEvent kButtonEvents[] = {MouseEvent::MouseDown, MouseEvent::MouseUp, MouseEvent::MouseDrag,
                                        MouseEvent::MouseDragEnd, MouseEvent::WheelUp, MouseEvent::WheelDown,
                                        MouseEvent::SecondClick, MouseEvent::DoubleClick, MouseEvent::TripleClick};

// Folds ASCII letters only; other bytes must be identical.
bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Needs the whole text to match, including case, so "StatusLeft" is not taken for "Status".
std::optional<std::uint8_t> location_of(std::string_view text) {
    for (std::size_t i = 0; i < std::size(kLocationNames); ++i) {
        if (kLocationNames[i] == text) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

}  // namespace

// Tries the named keys, then user keys, then mouse names without a button and last those with one.
// Named and user keys ignore case, but mouse names must be written exactly.
std::optional<KeyCode> key_string_search_table(std::string_view text) {
    for (const auto& named : kNamedKeys) {
        if (equal_ascii_nocase(named.name, text)) return named.code;
    }
    if (text.size() >= 4 && equal_ascii_nocase(text.substr(0, 4), "user")) {
        auto number = text::parse_int<std::uint32_t>(text.substr(4));
        if (!number) return std::nullopt;
        // "User5" gives kUserBase + 5. Numbers above 1000 fall through and match no mouse name
        // either.
        if (*number <= 1000) return kUserBase + *number;
    }
    const auto event_with_location = [&](MouseEvent event) -> std::optional<KeyCode> {
        auto name = kEventNames[static_cast<std::size_t>(event)];
        if (!text.starts_with(name)) return std::nullopt;
        auto location = location_of(text.substr(name.size()));
        if (!location) return std::nullopt;
        return mouse_key(event, 0, *location);
    };
    // These events may stand without a button number, which is stored as button 0: "WheelUpPane"
    // is found here, "WheelUp1Pane" only in the loop below.
    for (auto event : {MouseEvent::MouseMove, MouseEvent::WheelUp, MouseEvent::WheelDown}) {
        if (auto code = event_with_location(event)) return code;
    }
    for (auto event : kButtonEvents) {
        auto name = kEventNames[static_cast<std::size_t>(event)];
        // A matching event name is not final, since one can begin another. "MouseDragEnd1Pane"
        // also starts with "MouseDrag", but "End1Pane" has no button number in front, so the
        // search goes on to MouseDragEnd.
        if (!text.starts_with(name)) continue;
        auto rest = text.substr(name.size());
        for (auto button : kButtons) {
            auto digits = std::to_string(button);
            if (!rest.starts_with(digits)) continue;
            // A failed location moves on to the next button: for "MouseDown10Pane", button 1
            // leaves "0Pane", which is no location, and button 10 then leaves "Pane".
            if (auto location = location_of(rest.substr(digits.size()))) return mouse_key(event, button, *location);
        }
    }
    return std::nullopt;
}

// Takes the code apart into event (class less 3), button (bits 8 to 15) and location (bits 0 to
// 7). Class 4 with button 1 and location 0 gives "MouseDown1Pane". Classes 3 to 12 cover the ten
// event names; values outside the tables give no name.
std::optional<std::string> mouse_key_name(KeyCode key) {
    const auto cls = (key >> 32) & 0xFF;
    if (cls < 3 || cls > 12) return std::nullopt;
    const auto event = static_cast<MouseEvent>(cls - 3);
    const auto button = (key >> 8) & 0xFF;
    const auto location = key & 0xFF;
    if (location > 18) return std::nullopt;
    std::string name(kEventNames[static_cast<std::size_t>(event)]);
    if (event == MouseEvent::MouseMove) {
        if (button != 0) return std::nullopt;
    } else if (!((event == MouseEvent::WheelDown || event == MouseEvent::WheelUp) && button == 0)) {
        name += std::to_string(button);
    }
    name += kLocationNames[location];
    return name;
}

// Printing: the first row whose code has the same key bits.
std::optional<std::string_view> named_key_for_printing(KeyCode key) {
    // Only the table side is masked, so the caller must pass a key already reduced to kKeyMask, as
    // key_string_lookup_key does.
    for (const auto& named : kNamedKeys) {
        if ((named.code & kKeyMask) == key) return named.name;
    }
    return std::nullopt;
}

}  // namespace zenk::core::keys::string_table
