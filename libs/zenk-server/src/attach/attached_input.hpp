// What every handler of an attached client's input shares: the bound on the
// input it holds back between messages.
//
// Thread-safety: plain functions on a buffer owned by the client's attach
// task.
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
