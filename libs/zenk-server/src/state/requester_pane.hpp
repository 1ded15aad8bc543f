// The pane a requesting process runs in: the one its ZENK_PANE names, as
// every pane's children inherit it. A command typed in a pane acts on that
// pane (and its window and session) when it names none.
//
// Thread-safety: reads the session store (the caller holds the state lock)
// and the process's environment.
#pragma once

#include <cstdint>
#include <optional>

#include "zenk/proto/identity.hpp"

namespace zenk::core {
class SessionStore;
}

namespace zenk::server {

// Nothing for the server itself, a process without ZENK_PANE (or one that
// is not "%" and a number), or a pane this store does not hold.
std::optional<proto::Target> requester_pane_target(const core::SessionStore& sessions, std::uint32_t pid);

}  // namespace zenk::server
