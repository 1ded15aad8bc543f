// Prompt delivery into an agent the user runs by hand in a zenk pane: the
// prompt is loaded into a named paste buffer, pasted into the target pane
// (bracketed when the program there asked for it), submitted with Enter, and
// the buffer deleted. Without a target the prompt is printed on standard
// output instead.
//
// Blocks until every zenk command it starts has exited. Safe from any
// thread that does not change the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"

namespace corvane::inbox {

// Runs the zenk program (`zenk_program`). Failures: the OS error of the
// temporary file or of starting zenk, "zenk load-buffer failed", "zenk
// paste-buffer failed for target {target}" or "zenk send-keys Enter failed
// for target {target}". A failure stops the delivery (a buffer pasted
// already stays loaded); the temporary file is removed on every path.
Result<void> deliver_prompt(const std::optional<std::string>& target, std::string_view prompt);

// "corvane-inbox-" and a fresh random UUID as 32 hexadecimal digits.
std::string paste_buffer_name();

}  // namespace corvane::inbox
