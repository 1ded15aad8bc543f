// The descriptor limit of a long-running process and of the children it
// starts.
//
// A server holds one descriptor per client and several per pane, so it raises
// its soft limit on open descriptors to the hard limit when it starts. The
// programs it runs expect the usual limit (some still use select(), whose sets
// stop at 1024), so every child started through this library afterwards gets
// the limit the process had before.
//
// Call once at start-up, before any thread starts children.
#pragma once

#include <cstdint>
#include <expected>

#include "zenk/pty/pty_error.hpp"

namespace zenk::pty {

// Raises the soft limit to the hard one; the new soft limit.
std::expected<std::uint64_t, IoError> raise_descriptor_limit();

}  // namespace zenk::pty
