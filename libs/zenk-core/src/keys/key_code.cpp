/*
 * Translates key codes to and from their names, and into the bytes they send. Reading a name
 * collects modifier prefixes as bits first, then tries the rest as one character and last as an
 * entry of the name tables. Printing goes the other way: prefixes in the order C, M, S, then a
 * name chosen by the code's range. Both printing and byte encoding branch on the bits above the
 * low 32 of the masked key, which separate plain characters from user, mouse and special keys.
 */
#include "zenk/core/keys/key_code.hpp"

#include <charconv>

#include "zenk/text/utf8.hpp"

namespace zenk::core::keys {
namespace string_table {
std::optional<std::string_view> named_key_for_printing(KeyCode key);
}  // namespace string_table

namespace {

// Surrogates are left out because they have no UTF-8 encoding.
bool is_scalar(std::uint64_t value) { return value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF); }

std::optional<KeyCode> parse_hex_key(std::string_view digits) {
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
        // The limit is tested after each digit, so the 64-bit value cannot overflow however long
        // the text is. "41" gives 65, while "D800" passes here and is refused below as a
        // surrogate.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (value < 32) return value;
    if (!is_scalar(value)) return std::nullopt;
    return value;
}

constexpr std::string_view kSpecialNames[] = {"None", "Unknown", "FocusIn", "FocusOut", "Any", "PasteStart", "PasteEnd"};

std::optional<std::string_view> fixed_special_name(KeyCode k) {
    // The offset from kSpecialBase is the array index, so the order of kSpecialNames must follow
    // the codes.
    if (k >= kSpecialBase && k <= kSpecialBase + 6) return kSpecialNames[k - kSpecialBase];
    if (k == special_key(SpecialKey::ReportDarkTheme)) return "ReportDarkTheme";
    if (k == special_key(SpecialKey::ReportLightTheme)) return "ReportLightTheme";
    if (k == special_key(SpecialKey::Mouse)) return "Mouse";
    if (k == special_key(SpecialKey::Dragging)) return "Dragging";
    return std::nullopt;
}

void append_hex(std::string& out, std::uint64_t value) {
    // A 64-bit value takes at most 16 hex digits. to_chars writes no terminator, so the end comes
    // from result.ptr.
    char buffer[17];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    out.append(buffer, result.ptr);
}

}  // namespace

std::optional<KeyCode> key_string_lookup_string(std::string_view text) {
    // Expects word in lower case, since only text is folded.
    auto lowered_equals = [&](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i]) return false;
        }
        return true;
    };
    if (lowered_equals("none")) return special_key(SpecialKey::None);
    if (lowered_equals("any")) return special_key(SpecialKey::Any);
    // The hex form is tried before the prefixes and returns at once, so it cannot be combined with
    // modifiers.
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') return parse_hex_key(text.substr(2));
    if (text.empty()) return std::nullopt;

    KeyCode modifiers = 0;
    std::string_view rest = text;
    if (rest[0] == '^') {
        if (rest.size() == 1) return KeyCode{'^'};
        rest.remove_prefix(1);
        if (auto one = text::decode_scalar(rest, 0); one && one->length == rest.size()) {
            char32_t c = one->scalar;
            // Letters are folded only after a caret: "^A" and "^a" both give Ctrl with 'a', but
            // "C-A" keeps the capital.
            if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
            return kCtrl | c;
        }
        if (rest.size() == 1) {
            // A single invalid byte after the caret.
            return kCtrl | static_cast<unsigned char>(rest[0]);
        }
        // Longer text goes on below with Ctrl set, so "^M-x" becomes Ctrl and Meta with 'x'.
        modifiers |= kCtrl;
    }
    bool meta_written = false;
    // Looking at the second character lets minus be a key itself: "C--" strips "C-" and leaves
    // "-". A prefix with nothing after it, such as "C-", is refused.
    while (rest.size() >= 2 && rest[1] == '-') {
        if (rest.size() == 2) return std::nullopt;
        switch (rest[0]) {
        case 'C': case 'c': modifiers |= kCtrl; break;
        case 'M': case 'm': modifiers |= kMeta; meta_written = true; break;
        case 'S': case 's': modifiers |= kShift; break;
        default: return std::nullopt;
        }
        rest.remove_prefix(2);
    }
    if (rest.size() == 1) {
        auto byte = static_cast<unsigned char>(rest[0]);
        if (byte < 32) return std::nullopt;
        return KeyCode{byte} | modifiers;
    }
    if (auto one = text::decode_scalar(rest, 0); one && one->length == rest.size()) {
        return KeyCode{one->scalar} | modifiers;
    }
    auto found = string_table::key_string_search_table(rest);
    if (!found) return std::nullopt;
    KeyCode code = *found;
    // The table marks some keys with implied Meta. The mark stays only when "M-" was written, so
    // "Up" loses it and "M-Up" keeps it.
    if (!meta_written) code &= ~flag::kImpliedMeta;
    return code | modifiers;
}

void maybe_append_flags(std::string& out, KeyCode key, bool with_flags) {
    if (!with_flags || (key & kFlagMask) == 0) return;
    out += '[';
    if (key & flag::kLiteral) out += 'L';
    if (key & flag::kKeypad) out += 'K';
    if (key & flag::kCursor) out += 'C';
    if (key & flag::kImpliedMeta) out += 'I';
    if (key & flag::kB) out += 'B';
    if (key & flag::kS) out += 'S';
    out += ']';
}

std::string key_string_lookup_key(KeyCode key, bool with_flags) {
    std::string out;
    // A literal key prints its low byte as a character, without modifier prefixes.
    if (key & flag::kLiteral) {
        text::append_utf8(out, static_cast<char32_t>(key & 0xFF));
        maybe_append_flags(out, key, with_flags);
        return out;
    }
    const KeyCode k = key & kKeyMask;
    // DEL is written as Ctrl and "?"; with other modifiers its Ctrl joins
    // theirs in the fixed prefix order, so that the name parses back to a key
    // that prints the same and sends the same byte.
    const bool del = k == 127;
    if ((key & kCtrl) || del) out += "C-";
    if (key & kMeta) out += "M-";
    if (key & kShift) out += "S-";
    const auto cls = k >> 32;
    if (auto name = fixed_special_name(k)) {
        out += *name;
    } else if (cls == 1) {
        out += "User";
        out += std::to_string(k & 0xFFFFFFFFu);
    } else if (auto named = string_table::named_key_for_printing(k)) {
        out += *named;
    } else if (auto mouse = string_table::mouse_key_name(k)) {
        out += *mouse;
    } else if (cls >= 2) {
        out += "Invalid#";
        // Writes the full key rather than k, so the modifiers and flags remain visible in the
        // number.
        append_hex(out, key);
    } else if (k >= 33 && k <= 126) {
        out += static_cast<char>(k);
    } else if (del) {
        out += '?';
    } else if (is_scalar(k)) {
        text::append_utf8(out, static_cast<char32_t>(k));
    }
    maybe_append_flags(out, key, with_flags);
    return out;
}

bool key_code_is_mouse_move(KeyCode key) {
    // Class 3 is the first mouse class, and 18 is the last index in the table of location names.
    return ((key >> 32) & 0xFF) == 3 && (key & 0xFF) <= 18;
}

// Meta and Shift leave no trace in the result, and Ctrl matters only for space, "?" and letters:
// Ctrl with '1' still gives "1". Mouse keys and keys without a byte form give no result.
std::optional<std::string> key_code_to_bytes(KeyCode key) {
    const KeyCode k = key & kKeyMask;
    const auto cls = k >> 32;
    if (k == special_key(SpecialKey::None) || k == special_key(SpecialKey::Unknown) ||
        k == special_key(SpecialKey::Mouse) || (cls >= 3 && cls <= 12)) {
        return std::nullopt;
    }
    if (key & kCtrl) {
        if (k == 0x20) return std::string(1, '\0');
        if (k == '?') return std::string(1, '\x7F');
        // Maps letters to control bytes: 'c' is 0x63, less 0x60 gives 3. The capital 'C', 0x43
        // less 0x40, gives the same 3.
        if (k >= 'a' && k <= 'z') return std::string(1, static_cast<char>(k - 0x60));
        if (k >= 'A' && k <= 'Z') return std::string(1, static_cast<char>(k - 0x40));
    }
    if (k == 9 || k == 13 || k == 27) return std::string(1, static_cast<char>(k));
    if (k == special_key(SpecialKey::BSpace)) return std::string(1, '\x7F');
    if (k < 0x80) return std::string(1, static_cast<char>(k));
    if (cls == 0 && is_scalar(k)) return text::encode_utf8(static_cast<char32_t>(k));
    return std::nullopt;
}

}  // namespace zenk::core::keys
