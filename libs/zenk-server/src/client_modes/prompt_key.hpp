// The editing event of a decoded key code, for the readers of keys that
// edit or choose rather than bind: the prompt, the tree chooser and copy
// mode's built-in keys. Only the key itself counts (its modifiers are
// dropped): the editing keys become their own kinds, every other key an
// event carrying its name.
//
// Thread-safety: a pure function.
#pragma once

#include "client_modes/prompt_input_event.hpp"
#include "zenk/core/keys/key_code.hpp"

namespace zenk::server::prompt_keys {

PromptInputEvent decode_prompt_key(core::keys::KeyCode key);

}  // namespace zenk::server::prompt_keys
