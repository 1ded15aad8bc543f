// Reading keys from an attached client's input bytes.
#include "zenk/core/input/key_decode.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace zenk::core::input_keys {

namespace key_decode_detail {

using keys::KeyCode;
using keys::SpecialKey;

constexpr char kEsc = 0x1b;
constexpr KeyCode kBSpace = keys::special_key(SpecialKey::BSpace);
constexpr KeyCode kTab = 0x09;
constexpr KeyCode kEnter = 0x0d;
constexpr KeyCode kMetaBits = keys::kMeta | keys::flag::kImpliedMeta;
// An extended sequence is at most ESC [, 61 parameter bytes and its final
// byte: 64 bytes.
constexpr std::size_t kMaxParameterBytes = 61;

constexpr bool is_printable(unsigned char c) { return c >= 0x20 && c <= 0x7e; }
bool is_parameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }
bool is_scalar(std::uint64_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

// The fields of a parameter text: at most three unsigned decimal numbers
// (a number past 32 bits is kept as kTooLarge).
struct Fields {
    static constexpr std::uint64_t kTooLarge = ~0ull;
    std::array<std::uint64_t, 3> value{};
    std::array<std::size_t, 3> digits{};
    std::size_t count = 0;  // 4 means more than three

    // The number being read and the field count stay in locals (registers)
    // and reach the result only at each ";" and at the end.
    static Fields of(std::string_view params) {
        Fields f;
        std::size_t count = 1;
        std::uint64_t current = 0;
        std::size_t current_digits = 0;
        for (char c : params) {
            if (c == ';') {
                f.value[count - 1] = current;
                f.digits[count - 1] = current_digits;
                if (++count > 3) {
                    f.count = count;
                    return f;
                }
                current = 0;
                current_digits = 0;
                continue;
            }
            ++current_digits;
            if (current != kTooLarge) {
                current = current * 10 + static_cast<unsigned>(c - '0');
                if (current > 0xFFFF'FFFF) current = kTooLarge;
            }
        }
        f.value[count - 1] = current;
        f.digits[count - 1] = current_digits;
        f.count = count;
        return f;
    }
    // Field i as a number no larger than `max`; none when empty or larger.
    std::optional<std::uint64_t> at(std::size_t i, std::uint64_t max) const {
        if (digits[i] == 0 || value[i] > max) return std::nullopt;
        return value[i];
    }
};

KeyCode with_modifier_parameter(KeyCode key, std::uint64_t m) {
    if (m == 0) return key;
    const std::uint64_t bits = m - 1;
    if (bits & 1) key |= keys::kShift;
    if (bits & (2 | 8)) key |= kMetaBits;
    if (bits & 4) key |= keys::kCtrl;
    return key;
}

// The key that a whole parameter text and its final byte name; none when the
// fields do not fit the final byte.
std::optional<KeyCode> extended_key_of(const Fields& fields, char final, std::optional<std::uint8_t> backspace) {
    std::optional<std::uint64_t> code, modifier;
    KeyCode key = 0;
    if (final == 'u') {
        if (fields.count != 2) return std::nullopt;
        code = fields.at(0, 0xFFFF'FFFF);
        modifier = fields.at(1, 0xFFFF);
    } else if (final == '~') {
        // The first field is the text "27" itself.
        if (fields.count != 3 || fields.digits[0] != 2 || fields.value[0] != 27) return std::nullopt;
        modifier = fields.at(1, 0xFFFF);
        code = fields.at(2, 0xFFFF'FFFF);
    } else {
        auto cursor = key_from_modified_cursor_terminator(final);
        if (!cursor || fields.count != 2 || !fields.at(0, 0xFFFF)) return std::nullopt;
        modifier = fields.at(1, 0xFFFF);
        key = *cursor;
        code = 0;
    }
    if (!code || !modifier) return std::nullopt;
    if (final == 'u' || final == '~') {
        if (backspace && *code == *backspace) {
            key = kBSpace;
        } else if (*code >= 128 && !is_scalar(*code)) {
            return std::nullopt;
        } else {
            key = *code;
        }
    }
    key = with_modifier_parameter(key, *modifier);
    if ((key & keys::kKeyMask) == kTab && (key & keys::kShift)) {
        key = keys::special_key(SpecialKey::BTab) | (key & ~keys::kKeyMask & ~keys::kShift);
    }
    // Shift alone says nothing a character does not already say; a shifted
    // space keeps it.
    const KeyCode base = key & keys::kKeyMask;
    const bool character = (base >= 0x21 && base <= 0x7e) || (base >= 0x80 && base < keys::kUserBase);
    if (character && (key & keys::kModifierMask) == keys::kShift) key &= ~keys::kShift;
    return key;
}

// The key of every byte that is a key by itself, 0 for none (ESC is read
// apart): printable characters as themselves, DEL as BSpace, HT as Tab, CR
// as Enter, the other C0 bytes up to SUB as Ctrl letters (BS is C-h
// unless the terminal's backspace byte is BS; LF is C-j, which a terminal's
// Enter key never sends and programs bind apart), and the bytes a terminal
// sends for Ctrl with Space, backslash, ], ^ and / (NUL and 0x1c to 0x1f)
// as those keys.
constexpr std::array<KeyCode, 256> kSingleByteKeys = [] {
    std::array<KeyCode, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        if (b == 0x00) {
            table[b] = keys::kCtrl | ' ';
        } else if (is_printable(static_cast<unsigned char>(b))) {
            table[b] = b;
        } else if (b == 0x7f) {
            table[b] = kBSpace;
        } else if (b == 0x09) {
            table[b] = kTab;
        } else if (b == 0x0d) {
            table[b] = kEnter;
        } else if (b >= 0x01 && b <= 0x1a) {
            table[b] = keys::kCtrl | (b | 0x60u);
        } else if (b >= 0x1c && b <= 0x1e) {
            table[b] = keys::kCtrl | (b | 0x40u);
        } else if (b == 0x1f) {
            table[b] = keys::kCtrl | '/';
        }
    }
    return table;
}();

// Whether some more parameter bytes and a final byte can still make the
// unfinished `params` a key. Each shape of a live prefix has a completion
// among these endings: a digit for an empty last field, "0" to move a field
// out of the surrogate range, ";1" for a missing modifier.
bool can_become_key(std::string_view params, std::optional<std::uint8_t> backspace) {
    static constexpr std::string_view kEndings[] = {"", "0", "1", ";1"};
    std::array<char, kMaxParameterBytes + 2> text{};
    for (std::string_view ending : kEndings) {
        if (params.size() + ending.size() > kMaxParameterBytes) continue;
        std::size_t n = params.copy(text.data(), params.size());
        n += ending.copy(text.data() + n, ending.size());
        for (char final : {'A', 'u', '~'}) {
            if (extended_key_of(Fields::of(std::string_view(text.data(), n)), final, backspace)) return true;
        }
    }
    return false;
}

// The digits that, typed after `typed` (the modifier field so far), make a
// modifier without Meta (bits 2 and 8 of m - 1 clear, or m = 0) within 16
// bits: the fewest that do, at most `room`; none when no digits can.
std::optional<std::string> digits_for_modifier_without_meta(std::string_view typed, std::size_t room) {
    std::uint64_t value = 0;
    for (char c : typed) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 0xFFFF) return std::nullopt;
    }
    const auto without_meta = [](std::uint64_t m) { return m == 0 || ((m - 1) & (2 | 8)) == 0; };
    std::uint64_t scale = 1;
    for (std::size_t added = 0; added <= std::min<std::size_t>(room, 5); ++added, scale *= 10) {
        // An empty field is no modifier.
        if (added == 0 && typed.empty()) continue;
        const std::uint64_t first = value * scale;
        if (first > 0xFFFF) break;
        const std::uint64_t last = std::min<std::uint64_t>(first + scale - 1, 0xFFFF);
        for (std::uint64_t m = first; m <= last; ++m) {
            if (!without_meta(m)) continue;
            if (added == 0) return std::string();
            const std::string digits = std::to_string(m - first);
            return std::string(added - digits.size(), '0') + digits;
        }
    }
    return std::nullopt;
}

// The editing and function keys in the forms terminals send for them:
// CSI N ~ and CSI N ; m ~ (Home, Insert, Delete, End, PageUp, PageDown, F1 to
// F12), SS3 P to S and CSI 1 ; m P to S (F1 to F4), CSI Z (BTab), and CSI or
// SS3 H and F (Home, End). None for anything else.
std::optional<KeyDecodeResult> terminal_key(std::string_view bytes) {
    if (bytes.size() < 3 || bytes[0] != kEsc || (bytes[1] != '[' && bytes[1] != 'O')) return std::nullopt;
    const auto special = [](SpecialKey key) { return keys::special_key(key); };
    if (bytes[1] == '[' && bytes[2] == 'Z') return KeyDecodeResult::key_of(3, special(SpecialKey::BTab));
    if (bytes[1] == 'O' || bytes[2] == 'H' || bytes[2] == 'F') {
        switch (bytes[2]) {
            case 'H': return KeyDecodeResult::key_of(3, special(SpecialKey::Home));
            case 'F': return KeyDecodeResult::key_of(3, special(SpecialKey::End));
            default: break;
        }
        if (bytes[1] == 'O' && bytes[2] >= 'P' && bytes[2] <= 'S') {
            return KeyDecodeResult::key_of(3, special(SpecialKey::F1) + static_cast<KeyCode>(bytes[2] - 'P'));
        }
        return std::nullopt;
    }
    std::size_t at = 2;
    while (at < bytes.size() && is_parameter(bytes[at]) && at - 2 <= kMaxParameterBytes) ++at;
    if (at == bytes.size()) return std::nullopt;
    const Fields fields = Fields::of(bytes.substr(2, at - 2));
    if (bytes[at] >= 'P' && bytes[at] <= 'S') {
        // F1 to F4 with modifiers: the modifier after a first field of 1.
        if (fields.count != 2 || fields.at(0, 1) != 1u) return std::nullopt;
        const auto modifier = fields.at(1, 0xFFFF);
        if (!modifier) return std::nullopt;
        const KeyCode key = special(SpecialKey::F1) + static_cast<KeyCode>(bytes[at] - 'P');
        return KeyDecodeResult::key_of(at + 1, with_modifier_parameter(key, *modifier));
    }
    if (bytes[at] != '~') return std::nullopt;
    if (fields.count < 1 || fields.count > 2) return std::nullopt;
    const auto number = fields.at(0, 99);
    const std::optional<std::uint64_t> modifier = fields.count == 2 ? fields.at(1, 0xFFFF) : std::uint64_t{1};
    if (!number || !modifier) return std::nullopt;
    KeyCode key = 0;
    switch (*number) {
        case 1: case 7: key = special(SpecialKey::Home); break;
        case 2: key = special(SpecialKey::IC); break;
        case 3: key = special(SpecialKey::DC); break;
        case 4: case 8: key = special(SpecialKey::End); break;
        case 5: key = special(SpecialKey::PPage); break;
        case 6: key = special(SpecialKey::NPage); break;
        case 11: case 12: case 13: case 14: case 15:
            key = special(SpecialKey::F1) + static_cast<KeyCode>(*number - 11);
            break;
        case 17: case 18: case 19: case 20: case 21:
            key = special(SpecialKey::F1) + static_cast<KeyCode>(*number - 12);
            break;
        case 23: case 24: key = special(SpecialKey::F1) + static_cast<KeyCode>(*number - 13); break;
        default: return std::nullopt;
    }
    return KeyDecodeResult::key_of(at + 1, with_modifier_parameter(key, *modifier));
}

}  // namespace key_decode_detail

using namespace key_decode_detail;

namespace key_decode_detail {

// Whether ESC [ `params` can still become a key without Meta in at most
// kMaxAltParameterBytes parameter bytes (so that with the ESC before it it
// is at most 64 bytes long): some completion that decode_attached_key reads
// so is tried. While the modifier (the second field) is being typed, only
// the digits that keep Meta out of it can; the endings of can_become_key
// complete everything else.
bool can_become_key_without_meta(std::string_view params, std::optional<std::uint8_t> backspace) {
    constexpr std::size_t kMaxAltParameterBytes = kMaxParameterBytes - 1;
    if (params.size() > kMaxAltParameterBytes) return false;
    const Fields fields = Fields::of(params);
    std::vector<std::string> endings;
    if (fields.count == 2) {
        const std::string_view modifier = params.substr(params.rfind(';') + 1);
        auto digits = digits_for_modifier_without_meta(modifier, kMaxAltParameterBytes - params.size());
        if (!digits) return false;
        endings = {*digits, *digits + ";1"};
    } else if (fields.count <= 3) {
        endings = {"", "0", "1", ";1", "0;1"};
    }
    for (const std::string& ending : endings) {
        if (params.size() + ending.size() > kMaxAltParameterBytes) continue;
        for (char final : {'A', 'P', 'u', '~'}) {
            const std::string key = "\x1b[" + std::string(params) + ending + final;
            const KeyDecodeResult decoded = decode_attached_key(key, backspace);
            if (decoded.kind == KeyDecodeResult::Kind::Key && decoded.consumed == key.size() &&
                (decoded.key & keys::kMeta) == 0) {
                return true;
            }
        }
    }
    return false;
}

KeyDecodeResult alt_prefixed_key(std::string_view bytes, std::optional<std::uint8_t> backspace) {
    const std::string_view rest = bytes.substr(1);
    // Cut short, perhaps by the terminal's read: ESC alone may still begin
    // ESC [ A, and ESC O (by itself M-O) ESC O A.
    if (rest == "\x1b" || rest == "\x1bO") return KeyDecodeResult::incomplete();
    const KeyDecodeResult inner = decode_attached_key(rest, backspace);
    if (inner.kind == KeyDecodeResult::Kind::Key && (inner.key & keys::kMeta) == 0 && inner.consumed < 64) {
        return KeyDecodeResult::key_of(inner.consumed + 1, inner.key | kMetaBits);
    }
    if (inner.kind == KeyDecodeResult::Kind::Incomplete && rest.starts_with("\x1b[") &&
        can_become_key_without_meta(rest.substr(2), backspace)) {
        return KeyDecodeResult::incomplete();
    }
    return KeyDecodeResult::not_key();
}

}  // namespace key_decode_detail

std::optional<KeyCode> key_from_modified_cursor_terminator(char final) {
    switch (final) {
        case 'A': return keys::flag::kCursor | keys::special_key(SpecialKey::Up);
        case 'B': return keys::flag::kCursor | keys::special_key(SpecialKey::Down);
        case 'C': return keys::flag::kCursor | keys::special_key(SpecialKey::Right);
        case 'D': return keys::flag::kCursor | keys::special_key(SpecialKey::Left);
        case 'F': return keys::special_key(SpecialKey::End);
        case 'H': return keys::special_key(SpecialKey::Home);
        default: return std::nullopt;
    }
}

KeyDecodeResult decode_extended_key(std::string_view bytes, std::optional<std::uint8_t> backspace) {
    if (bytes.empty() || bytes[0] != kEsc) return KeyDecodeResult::not_key();
    if (bytes.size() == 1) return KeyDecodeResult::incomplete();
    if (bytes[1] != '[') return KeyDecodeResult::not_key();
    if (bytes.size() == 2) return KeyDecodeResult::incomplete();
    std::size_t at = 2;
    while (at < bytes.size() && is_parameter(bytes[at])) {
        if (at - 2 == kMaxParameterBytes) return KeyDecodeResult::not_key();
        ++at;
    }
    const std::string_view params = bytes.substr(2, at - 2);
    if (at == bytes.size()) {
        return can_become_key(params, backspace) ? KeyDecodeResult::incomplete() : KeyDecodeResult::not_key();
    }
    auto key = extended_key_of(Fields::of(params), bytes[at], backspace);
    if (!key) return KeyDecodeResult::not_key();
    return KeyDecodeResult::key_of(at + 1, *key);
}

KeyDecodeResult decode_attached_key(std::string_view bytes, std::optional<std::uint8_t> backspace) {
    if (bytes.empty()) return KeyDecodeResult::incomplete();
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first != kEsc) {
        // One lookup and no branch on the byte.
        const KeyCode key = first == 0x08 && backspace == 0x08 ? kBSpace : kSingleByteKeys[first];
        const bool known = key != 0;
        return {known ? KeyDecodeResult::Kind::Key : KeyDecodeResult::Kind::NotKey, known ? 1u : 0u, key};
    }
    if (bytes.size() == 1) return KeyDecodeResult::incomplete();
    const auto second = static_cast<unsigned char>(bytes[1]);
    // Only ESC [ followed by a parameter byte (or nothing yet) can start an
    // extended key: with any other third byte its parameter text is empty,
    // which fits no final byte.
    if (second == '[' && (bytes.size() == 2 || is_parameter(bytes[2]))) {
        const KeyDecodeResult extended = decode_extended_key(bytes, backspace);
        if (extended.kind != KeyDecodeResult::Kind::NotKey) return extended;
    }
    if (bytes.size() >= 3 && (second == 'O' || second == '[') && bytes[2] >= 'A' && bytes[2] <= 'D') {
        return KeyDecodeResult::key_of(3, *key_from_modified_cursor_terminator(bytes[2]));
    }
    if (auto key = terminal_key(bytes)) return *key;
    // ESC before the sequence of a key without Meta is that key with Meta:
    // terminals that send Alt as an ESC prefix send Alt and an arrow or a
    // function key so, as does a multiplexer around this one.
    if (second == kEsc) return alt_prefixed_key(bytes, backspace);
    // ESC and a character is that character with Meta. ESC followed by a
    // byte that is no key is no key, however many bytes follow, so it is not
    // held as incomplete either.
    if (is_printable(second)) return KeyDecodeResult::key_of(2, second | kMetaBits);
    // ESC before a byte that is a key by itself (Enter, Tab, Backspace, a
    // Ctrl letter) is that key with Meta: a terminal that sends Alt as an
    // ESC prefix sends Alt-Enter so.
    const KeyCode single = second == 0x08 && backspace == 0x08 ? kBSpace : kSingleByteKeys[second];
    if (single != 0) return KeyDecodeResult::key_of(2, single | kMetaBits);
    return KeyDecodeResult::not_key();
}

}  // namespace zenk::core::input_keys
