// Shared by list-panes, display-message and the handlers that expand a
// format for one pane (send-keys -F): the runtime format context of a
// target, with the texts of a missing session, window or pane.
//
// Thread-safety: call with the state lock held.
#pragma once

#include <string>
#include <vector>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "format_runtime/runtime_format_context.hpp"

namespace zenk::server::pane_inspection {

// A session target means its current window and that window's active pane,
// a window target that window and its active pane. With no client attached
// and a window of one pane, geometry is the stored one.
proto::Result<RuntimeFormatContext> display_message_context(const ServerState& state, const proto::Target& target,
                                                            const FormatRequester& requester);

// No lines: "". Otherwise each line followed by a line feed.
std::string command_output_from_lines(const std::vector<std::string>& lines);

}  // namespace zenk::server::pane_inspection
