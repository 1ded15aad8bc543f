// Reading keys from an attached client's input bytes.
#include "zenk/core/input/key_decode.hpp"

#include <array>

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

bool is_printable(unsigned char c) { return c >= 0x20 && c <= 0x7e; }
bool is_parameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }
bool is_scalar(std::uint64_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

// The fields of a parameter text: at most three unsigned decimal numbers
// (a number past 32 bits is kept as kTooLarge).
struct Fields {
    static constexpr std::uint64_t kTooLarge = ~0ull;
    std::array<std::uint64_t, 3> value{};
    std::array<std::size_t, 3> digits{};
    std::size_t count = 0;  // 4 means more than three

    static Fields of(std::string_view params) {
        Fields f;
        f.count = 1;
        for (char c : params) {
            if (c == ';') {
                if (++f.count > 3) return f;
                continue;
            }
            std::uint64_t& v = f.value[f.count - 1];
            ++f.digits[f.count - 1];
            if (v != kTooLarge) {
                v = v * 10 + static_cast<unsigned>(c - '0');
                if (v > 0xFFFF'FFFF) v = kTooLarge;
            }
        }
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
std::optional<KeyCode> extended_key_of(std::string_view params, char final, std::optional<std::uint8_t> backspace) {
    const Fields fields = Fields::of(params);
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
            if (extended_key_of(std::string_view(text.data(), n), final, backspace)) return true;
        }
    }
    return false;
}

}  // namespace key_decode_detail

using namespace key_decode_detail;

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
    auto key = extended_key_of(params, bytes[at], backspace);
    if (!key) return KeyDecodeResult::not_key();
    return KeyDecodeResult::key_of(at + 1, *key);
}

KeyDecodeResult decode_attached_key(std::string_view bytes, std::optional<std::uint8_t> backspace) {
    if (bytes.empty()) return KeyDecodeResult::incomplete();
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first != kEsc) {
        if (is_printable(first)) return KeyDecodeResult::key_of(1, first);
        if (first == 0x08 || first == 0x7f) return KeyDecodeResult::key_of(1, kBSpace);
        if (first == 0x09) return KeyDecodeResult::key_of(1, kTab);
        if (first == 0x0a || first == 0x0d) return KeyDecodeResult::key_of(1, kEnter);
        if (first >= 0x01 && first <= 0x1a) return KeyDecodeResult::key_of(1, keys::kCtrl | (first | 0x60u));
        return KeyDecodeResult::not_key();
    }
    const KeyDecodeResult extended = decode_extended_key(bytes, backspace);
    if (extended.kind != KeyDecodeResult::Kind::NotKey) return extended;
    if (bytes.size() == 1) return KeyDecodeResult::incomplete();
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (bytes.size() >= 3 && (second == 'O' || second == '[')) {
        if (auto arrow = key_from_modified_cursor_terminator(bytes[2]); arrow && bytes[2] >= 'A' && bytes[2] <= 'D') {
            return KeyDecodeResult::key_of(3, *arrow);
        }
    }
    // ESC and a character is that character with Meta. ESC followed by
    // anything else is no key, however many bytes follow, so it is not held
    // as incomplete either.
    if (is_printable(second)) return KeyDecodeResult::key_of(2, second | kMetaBits);
    return KeyDecodeResult::not_key();
}

}  // namespace zenk::core::input_keys
