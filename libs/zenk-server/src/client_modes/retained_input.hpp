// The bound on input a handler keeps between an attached client's messages
// while it waits for the rest of an escape sequence, a UTF-8 character or a
// bracketed paste. Every owner of the client's keyboard applies it.
//
// Thread-safety: plain functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zenk/ipc/io_error.hpp"

namespace zenk::server::pane_attached_input {

// The most bytes of an incomplete sequence a handler may keep.
inline constexpr std::size_t kMaxRetainedAttachedInput = 1048576;

// Nothing when `pending` holds at most the maximum; otherwise empties it
// and fails (invalid data) with "{label} retained {n} bytes of partial
// attached control input; maximum is 1048576".
ipc::IoResult<void> retain_partial_attached_control_input(std::string_view label, std::string& pending);

}  // namespace zenk::server::pane_attached_input
