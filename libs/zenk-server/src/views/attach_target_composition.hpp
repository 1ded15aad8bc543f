// Composing a client's AttachTarget: the whole view of its session's
// current window (prelude, borders, status line or prompt, every pane, the
// copy-mode indicator and the cursor), the outer terminal resolved for the
// client, the active pane's output channel, a line-level renderer of that
// pane when it can be followed line by line, and the cursor style.
//
// Also RuntimeFormatExpander, through which the drawing code expands option
// templates against the live state.
//
// Thread-safety: run with the ServerState lock held; takes only the short
// per-pane transcript locks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zenk/proto/error.hpp"
#include "zenk/render/renderer/format_expander.hpp"
#include "zenk/render/renderer/status.hpp"
#include "clients/attach_target.hpp"

namespace zenk::server {

class ServerState;

// Expands through RuntimeFormatContext: the target's stored values first,
// then the runtime variables, options and environment of the state.
class RuntimeFormatExpander final : public render::FormatExpander {
public:
    explicit RuntimeFormatExpander(const ServerState& state, std::uint64_t attached = 0)
        : state_(&state), attached_(attached) {}
    // `client`: values about the client the drawing is for (client_prefix,
    // client_key_table), borrowed for the expander's life.
    RuntimeFormatExpander(const ServerState& state, std::uint64_t attached,
                          std::span<const std::pair<std::string, std::string>> client)
        : state_(&state), attached_(attached), client_(client) {}
    std::string expand(std::string_view template_text, const render::FormatTarget& target,
                       bool expand_time) const override;

private:
    const ServerState* state_;
    std::uint64_t attached_;
    std::span<const std::pair<std::string, std::string>> client_;
};

// What a client's own status line knows of it: its key table
// (client_key_table, with `key-table` or "root" for the default one) and
// whether that is "prefix" (client_prefix).
std::vector<std::pair<std::string, std::string>> status_client_values(const ServerState& state,
                                                                      const proto::SessionName& session,
                                                                      const std::optional<std::string>& key_table);

// The session as an attached client draws it: a window is the area its
// panes tile, so the current window of the copy also has the rows of the
// status line, which the drawing takes from its bottom (or top).
core::Session session_as_drawn(const ServerState& state, const core::Session& session);

// `client`: the client's values for its status line (status_client_values).
proto::Result<AttachTarget> attach_target_for_session_with_prompt(
    const ServerState& state, const proto::SessionName& session, std::uint64_t attached,
    const std::optional<render::RenderedPrompt>& prompt, const render::OuterTerminalContext& context,
    std::span<const std::pair<std::string, std::string>> client = {});

}  // namespace zenk::server
