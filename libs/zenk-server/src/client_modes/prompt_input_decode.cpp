#include "client_modes/prompt_input_decode.hpp"

#include <algorithm>
#include <cstdint>

#include "client_modes/prompt_key.hpp"
#include "zenk/core/input/key_decode.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::server::pane_prompt_input {

namespace {

using Kind = PromptInputEvent::Kind;

constexpr char kEsc = '\x1b';

std::uint8_t byte_at(std::string_view bytes, std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); }

// The length a UTF-8 lead byte announces: 0 for a byte that leads nothing.
std::size_t announced_utf8_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    return 0;
}

bool is_csi_final(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool is_csi_parameter_or_intermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool is_ascii_digit(char byte) { return byte >= '0' && byte <= '9'; }

DecodedPromptInput prompt_event(PromptInputEvent event, std::size_t length) { return {std::move(event), length}; }

// ESC followed by "[" and at least one more byte: the cursor keys, DC, and
// any other CSI sequence swallowed whole as Escape.
DecodedPromptInput decode_escape_sequence(std::string_view bytes) {
    switch (bytes[2]) {
    case 'A': return prompt_event(PromptInputEvent::of(Kind::Up), 3);
    case 'B': return prompt_event(PromptInputEvent::of(Kind::Down), 3);
    case 'C': return prompt_event(PromptInputEvent::of(Kind::Right), 3);
    case 'D': return prompt_event(PromptInputEvent::of(Kind::Left), 3);
    case 'H': return prompt_event(PromptInputEvent::of(Kind::Home), 3);
    case 'F': return prompt_event(PromptInputEvent::of(Kind::End), 3);
    default: break;
    }
    if (bytes[2] == '3' && bytes.size() >= 4 && bytes[3] == '~') return prompt_event(PromptInputEvent::of(Kind::DC), 4);
    return prompt_event(PromptInputEvent::of(Kind::Escape), csi_sequence_length(bytes));
}

// A key in a form terminals send it (ESC "O" H, ESC "[" 1 "~", the
// function keys) is that key, decoded as the live input decodes it, so that
// Home in application mode moves in the prompt instead of closing it and
// leaving "OH" to be typed.
std::optional<DecodedPromptInput> terminal_key_event(std::string_view bytes) {
    if (bytes.size() < 3 || (bytes[1] != 'O' && bytes[1] != '[')) return std::nullopt;
    using Result = core::input_keys::KeyDecodeResult;
    const Result decoded = core::input_keys::decode_attached_key(bytes, std::uint8_t{0x7F});
    if (decoded.kind != Result::Kind::Key || decoded.consumed < 3) return std::nullopt;
    return prompt_event(prompt_keys::decode_prompt_key(decoded.key), decoded.consumed);
}

// ESC and a key that came with it: the key pressed with Alt, as the live
// input reads it. It is not Escape and then the key: that would close the
// prompt and send the key on to the pane.
std::optional<DecodedPromptInput> meta_key_event(std::string_view bytes) {
    if (bytes.size() < 2 || bytes[1] == '[' || bytes[1] == kEsc) return std::nullopt;
    using Result = core::input_keys::KeyDecodeResult;
    const Result decoded = core::input_keys::decode_attached_key(bytes, std::uint8_t{0x7F});
    if (decoded.kind != Result::Kind::Key || (decoded.key & core::keys::kMeta) == 0) return std::nullopt;
    return prompt_event(PromptInputEvent::named(core::keys::key_string_lookup_key(decoded.key, false)),
                        decoded.consumed);
}

}  // namespace

std::optional<DecodedCharacter> decode_utf8_char(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    const std::size_t length = announced_utf8_length(byte_at(bytes, 0));
    if (length == 0 || bytes.size() < length) return std::nullopt;
    auto decoded = text::decode_scalar(bytes.substr(0, length), 0);
    if (!decoded || decoded->length != length) return std::nullopt;
    return DecodedCharacter{decoded->scalar, length};
}

std::size_t csi_sequence_length(std::string_view bytes) {
    const std::uint8_t third = byte_at(bytes, 2);
    if (is_csi_final(third)) return 3;
    if (!is_csi_parameter_or_intermediate(third)) return 2;
    for (std::size_t index = 3; index < bytes.size(); ++index) {
        const std::uint8_t byte = byte_at(bytes, index);
        if (is_csi_final(byte)) return index + 1;
        if (!is_csi_parameter_or_intermediate(byte)) return index;
    }
    return 3;
}

bool is_extended_key_prefix(std::string_view bytes) {
    return bytes.size() >= 3 && bytes[0] == kEsc && bytes[1] == '[' && is_ascii_digit(bytes[2]);
}

std::optional<DecodedPromptInput> decode_prompt_input_event(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    // A mouse report in the extended form is one event up to its final
    // "M" or "m", whatever it reports.
    if (bytes.size() >= 3 && bytes.starts_with("\x1b[<")) {
        const std::size_t end = bytes.find_first_of("Mm");
        if (end == std::string_view::npos) return std::nullopt;
        return prompt_event(PromptInputEvent::named("Mouse"), end + 1);
    }
    if (is_extended_key_prefix(bytes)) {
        using Result = core::input_keys::KeyDecodeResult;
        const Result decoded = core::input_keys::decode_extended_key(bytes, std::uint8_t{0x7F});
        if (decoded.kind == Result::Kind::Key) {
            return prompt_event(prompt_keys::decode_prompt_key(decoded.key), decoded.consumed);
        }
        if (decoded.kind == Result::Kind::Incomplete) return std::nullopt;
        // Parameters alone may still grow into a key.
        const std::string_view parameters = bytes.substr(2);
        if (std::ranges::all_of(parameters, [](char c) { return is_ascii_digit(c) || c == ';'; })) {
            return std::nullopt;
        }
    }
    const std::uint8_t first = byte_at(bytes, 0);
    switch (first) {
    case 0x08:
    case 0x7F: return prompt_event(PromptInputEvent::of(Kind::BSpace), 1);
    case 0x09: return prompt_event(PromptInputEvent::of(Kind::Tab), 1);
    case 0x0A:
    case 0x0D: return prompt_event(PromptInputEvent::of(Kind::Enter), 1);
    case 0x1B:
        if (auto key = terminal_key_event(bytes)) return *key;
        if (auto key = meta_key_event(bytes)) return *key;
        if (bytes.size() <= 2 || bytes[1] != '[') return prompt_event(PromptInputEvent::of(Kind::Escape), 1);
        return decode_escape_sequence(bytes);
    default: break;
    }
    if (first >= 0x01 && first <= 0x1A) return prompt_event(PromptInputEvent::ctrl(static_cast<char>(first + 0x60)), 1);
    if (first >= 0x80) {
        if (auto character = decode_utf8_char(bytes)) {
            return prompt_event(PromptInputEvent::character_key(character->character), character->length);
        }
        const std::size_t announced = announced_utf8_length(first);
        if (first >= 0xC0 && bytes.size() < announced) return std::nullopt;
        return prompt_event(PromptInputEvent::named("Invalid"), 1);
    }
    return prompt_event(PromptInputEvent::character_key(first), 1);
}

}  // namespace zenk::server::pane_prompt_input
