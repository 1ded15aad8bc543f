// Copy-mode jumps: the cursor to a character of its own line, onto it or
// just before or after it, and the last jump again in either direction.
//
// Thread-safety: none; they change the state they are given.
#pragma once

#include "copy_mode/copy_mode_data.hpp"

namespace zenk::server::copy_jump {

// Remembers the jump as the last one and makes it.
void jump(CopyModeData& d, CopyJumpKind kind, char32_t character);
// The last jump again, or in the other direction; nothing without one.
void jump_again(CopyModeData& d);
void jump_reverse(CopyModeData& d);

}  // namespace zenk::server::copy_jump
