// Cutting an attached client's input bytes into editing events, one at a
// time from the front, for the prompt, display-panes labels, the tree
// chooser and menus. A result of none means the bytes do not yet hold a
// whole event (an unfinished escape sequence, mouse report or UTF-8
// character): the caller keeps them and waits for more. A lone ESC is never
// unfinished here; it is Escape at once.
//
// The small pieces are shared with the live input scan: one strict UTF-8
// character and the test for the start of a parameterised key sequence.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "client_modes/prompt_input_event.hpp"

namespace zenk::server::pane_prompt_input {

struct DecodedPromptInput {
    PromptInputEvent event;
    std::size_t length = 0;  // bytes the event consumes, at least 1

    friend bool operator==(const DecodedPromptInput&, const DecodedPromptInput&) = default;
};

struct DecodedCharacter {
    char32_t character = 0;
    std::size_t length = 0;

    friend bool operator==(const DecodedCharacter&, const DecodedCharacter&) = default;
};

// The character at the front of `bytes` when its lead byte announces a
// length that is present and the bytes are valid UTF-8 (no overlong form,
// no surrogate, nothing above U+10FFFF); none otherwise.
std::optional<DecodedCharacter> decode_utf8_char(std::string_view bytes);

// The length of the CSI sequence at the front of `bytes`, which begin
// ESC "[" and hold at least three bytes. A sequence that has not ended yet
// counts 3; a byte that cannot belong to one ends it before that byte.
std::size_t csi_sequence_length(std::string_view bytes);

// ESC "[" followed by an ASCII digit: the start of a parameterised key.
bool is_extended_key_prefix(std::string_view bytes);

std::optional<DecodedPromptInput> decode_prompt_input_event(std::string_view bytes);

}  // namespace zenk::server::pane_prompt_input
