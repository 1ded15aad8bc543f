// Prompt delivery into an agent the user runs by hand in a tmux pane: the
// prompt is loaded into a named paste buffer, pasted into the target pane,
// submitted with Enter, and the buffer deleted. Without a target the prompt
// is printed on standard output instead.
//
// Blocks until every tmux command it starts has exited. Safe from any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"

namespace corvane::inbox {

// Failures: the OS error of the temporary file or of starting tmux, "tmux
// load-buffer failed", "tmux paste-buffer failed for target {target}" or
// "tmux send-keys Enter failed for target {target}". A failure stops the
// delivery (a buffer pasted already stays loaded); the temporary file is
// removed on every path.
Result<void> deliver_prompt(const std::optional<std::string>& target, std::string_view prompt);

// "corvane-inbox-" and a fresh random UUID as 32 hexadecimal digits.
std::string tmux_buffer_name();

}  // namespace corvane::inbox
