// The bytes a pane's program receives for a key, given the pane's terminal
// modes (the `core::mode` bits of its screen): cursor keys and keypad in
// normal or application form, bracketed-paste and focus markers, modifiers
// in the xterm parameter form, and keys that have no plain form (C-Enter,
// C-1, C-S-a ...) as extended keys once the program asked for them, in
// xterm's "CSI 27 ; m ; k ~" form or, with `csi_u`, as "CSI k ; m u".
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zenk/core/keys/key_code.hpp"

namespace zenk::core::input_keys {

// The bytes for `key`; none when the key has no encoding for a pane (mouse
// keys, user keys, unknown codes). Keys the modes switch off (paste markers
// without bracketed paste, focus keys without focus events) encode as
// nothing: an empty text.
std::optional<std::string> encode_key(std::uint32_t modes, bool csi_u, keys::KeyCode key);

}  // namespace zenk::core::input_keys
