// The runtime format context used by the session and pane commands until
// the server's full runtime format variables exist: the session, window and
// pane values of the format engine plus the session and dead-pane values
// these commands show.
//
// Thread-safety: read under the state lock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/core/formats/context.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::core {
struct Session;
}

namespace zenk::server {

class HandlerState;

core::FormatContext session_format_context(const HandlerState& state, const core::Session& session,
                                           std::optional<std::size_t> attached);
proto::Result<core::FormatContext> pane_format_context(const HandlerState& state, const proto::PaneTarget& target);

// Expands a template against a context; with `expand_time` the template's
// date and time conversions are applied first.
std::string render_runtime_template(std::string_view text, const core::FormatContext& context, bool expand_time);

}  // namespace zenk::server
