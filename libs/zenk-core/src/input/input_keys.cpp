// Key encoding for pane programs.
#include "zenk/core/input/input_keys.hpp"

#include "zenk/core/screen/screen_writer.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::core::input_keys {

namespace {

using keys::KeyCode;
using keys::SpecialKey;

// The xterm modifier parameter: 1 plus Shift 1, Meta 2, Ctrl 4.
unsigned modifier_parameter(KeyCode key) {
    unsigned value = 1;
    if (key & keys::kShift) value += 1;
    if (key & keys::kMeta) value += 2;
    if (key & keys::kCtrl) value += 4;
    return value;
}

bool has_modifiers(KeyCode key) { return (key & (keys::kShift | keys::kMeta | keys::kCtrl)) != 0; }

// Keys whose plain form ends in a letter: "CSI A" or "SS3 A", and
// "CSI 1 ; m A" with modifiers.
std::optional<char> letter_final(std::uint32_t special) {
    switch (static_cast<SpecialKey>(special)) {
        case SpecialKey::Up: return 'A';
        case SpecialKey::Down: return 'B';
        case SpecialKey::Right: return 'C';
        case SpecialKey::Left: return 'D';
        case SpecialKey::Home: return 'H';
        case SpecialKey::End: return 'F';
        default: break;
    }
    if (special >= 8 && special <= 11) return static_cast<char>('P' + (special - 8));  // F1-F4
    return std::nullopt;
}

// Keys whose plain form is "CSI n ~", and "CSI n ; m ~" with modifiers.
std::optional<unsigned> tilde_number(std::uint32_t special) {
    static constexpr unsigned kFunctionNumbers[] = {15, 17, 18, 19, 20, 21, 23, 24};  // F5-F12
    if (special >= 12 && special <= 19) return kFunctionNumbers[special - 12];
    switch (static_cast<SpecialKey>(special)) {
        case SpecialKey::IC: return 2u;
        case SpecialKey::DC: return 3u;
        case SpecialKey::PPage: return 5u;
        case SpecialKey::NPage: return 6u;
        default: return std::nullopt;
    }
}

// The keypad (KP/ to KP.): application final letter and normal character.
struct KeypadKey {
    char application;
    char normal;
};
constexpr KeypadKey kKeypad[] = {
    {'o', '/'}, {'j', '*'}, {'m', '-'}, {'w', '7'}, {'x', '8'}, {'y', '9'}, {'k', '+'}, {'t', '4'},
    {'u', '5'}, {'v', '6'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'M', '\r'}, {'p', '0'}, {'n', '.'},
};
constexpr std::uint32_t kKeypadFirst = 31;  // KP/

std::string csi(std::string_view body) { return "\x1b[" + std::string(body); }

std::optional<std::string> encode_special(std::uint32_t modes, KeyCode key, std::uint32_t special) {
    const bool modified = has_modifiers(key);
    switch (static_cast<SpecialKey>(special)) {
        case SpecialKey::PasteStart: return (modes & mode::kBracketPaste) ? csi("200~") : std::string();
        case SpecialKey::PasteEnd: return (modes & mode::kBracketPaste) ? csi("201~") : std::string();
        case SpecialKey::FocusIn: return (modes & mode::kFocusEvents) ? csi("I") : std::string();
        case SpecialKey::FocusOut: return (modes & mode::kFocusEvents) ? csi("O") : std::string();
        case SpecialKey::BTab: return csi("Z");
        case SpecialKey::BSpace: {
            std::string bytes = (key & keys::kMeta) ? "\x1b" : "";
            return bytes + ((key & keys::kCtrl) ? "\x08" : "\x7f");
        }
        default: break;
    }
    if (auto final = letter_final(special)) {
        if (modified) return csi("1;" + std::to_string(modifier_parameter(key)) + *final);
        const bool cursor = special >= 27 && special <= 30;
        const bool application = special < 12 || (cursor && (modes & mode::kCursorKeys));
        return application ? std::string("\x1bO") + *final : csi(std::string(1, *final));
    }
    if (auto number = tilde_number(special)) {
        if (modified) return csi(std::to_string(*number) + ";" + std::to_string(modifier_parameter(key)) + "~");
        return csi(std::to_string(*number) + "~");
    }
    if (special >= kKeypadFirst && special < kKeypadFirst + std::size(kKeypad)) {
        const KeypadKey& pad = kKeypad[special - kKeypadFirst];
        std::string bytes = (key & keys::kMeta) ? "\x1b" : "";
        if (modes & mode::kKeypad) return bytes + "\x1bO" + pad.application;
        return bytes + pad.normal;
    }
    return std::nullopt;
}

// The C0 byte Ctrl gives a character, when it gives one.
std::optional<char> control_byte(KeyCode character) {
    if (character >= 'a' && character <= 'z') return static_cast<char>(character - 'a' + 1);
    if (character >= '@' && character <= '_') return static_cast<char>(character - '@');
    if (character == ' ' || character == '2') return '\0';
    if (character == '?' || character == '8') return '\x7f';
    if (character >= '3' && character <= '7') return static_cast<char>(character - '3' + 0x1b);
    return std::nullopt;
}

std::string extended(bool csi_u, KeyCode character, KeyCode key) {
    const std::string m = std::to_string(modifier_parameter(key));
    if (csi_u) return csi(std::to_string(character) + ";" + m + "u");
    return csi("27;" + m + ";" + std::to_string(character) + "~");
}

std::optional<std::string> encode_character(std::uint32_t modes, bool csi_u, KeyCode key, KeyCode character) {
    const bool ctrl = key & keys::kCtrl;
    const bool meta = key & keys::kMeta;
    const bool shift = key & keys::kShift;
    const bool extended_on = modes & (mode::kExtendedKeys1 | mode::kExtendedKeys2);
    // Whether the plain form can say what was pressed.
    bool plain_says_it = true;
    if (ctrl) {
        const bool c0_key = character == '\r' || character == '\t' || character == 0x1b;
        plain_says_it = !c0_key && !shift && control_byte(character).has_value();
    } else if (shift) {
        plain_says_it = character != '\r' && character != 0x1b && character != '\t';
    }
    if (extended_on && has_modifiers(key)) {
        const bool everything = (modes & mode::kExtendedKeys2) && (ctrl || (meta && shift));
        if (!plain_says_it || everything) return extended(csi_u, character, key);
    }
    std::string bytes = meta ? "\x1b" : "";
    // Appended rather than `a + b` of two temporaries, which GCC 12 at -O2
    // wrongly reports as an overlapping copy (-Wrestrict).
    if (shift && !ctrl && character == '\t') return bytes += csi("Z");
    if (ctrl) {
        if (auto byte = control_byte(character)) return bytes + *byte;
    }
    if (character < 0x80) return bytes + static_cast<char>(character);
    if (character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return std::nullopt;
    return bytes + text::encode_utf8(static_cast<char32_t>(character));
}

}  // namespace

std::optional<std::string> encode_key(std::uint32_t modes, bool csi_u, KeyCode key) {
    const KeyCode code = key & keys::kKeyMask;
    const KeyCode kind = code >> 32;
    if (kind == 0) return encode_character(modes, csi_u, key, code);
    if (kind == 2) return encode_special(modes, key, static_cast<std::uint32_t>(code - keys::kSpecialBase));
    return std::nullopt;
}

}  // namespace zenk::core::input_keys
