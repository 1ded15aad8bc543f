// The list of a session's windows, each line expanded against the live
// state like every other format (flags, programs, alerts, links).
//
// Thread-safety: call with the state lock held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/response_records.hpp"

namespace zenk::server {
class ServerState;
}  // namespace zenk::server

namespace zenk::server::format_runtime {

// One entry per window in index order, and the rendered lines (each ending
// in a newline; empty when every line is empty); `read_only`: for a
// read-only requester, whose formats see no environment.
proto::Result<std::pair<std::vector<proto::WindowListEntry>, std::string>> list_windows(
    const ServerState& state, const proto::SessionName& session, const std::optional<std::string>& format,
    std::uint64_t attached_clients, bool read_only = false);

}  // namespace zenk::server::format_runtime
