// Client-side target resolution: the exact session, window or pane a
// command's target option (or the current target) names, asked of the
// server on the command's own connection. The client never reads its own
// environment to find the current target: a target-less query lets the
// server decide.
//
// Blocking; each operation uses the caller's connection and leaves it open.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/cli/exit_failure.hpp"
#include "zenk/cli_args/targets.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/request_records_client.hpp"

namespace zenk::client {
class Connection;
}

namespace zenk::cli::target_resolution {

using client::Connection;
using cli_args::TargetSpec;
template <class T>
using Resolved = std::expected<T, ExitFailure>;

Resolved<proto::Target> resolve_target_spec(Connection& connection, const TargetSpec& spec,
                                            proto::ResolveTargetType type, bool window_index,
                                            bool prefer_unattached);
Resolved<proto::PaneTarget> resolve_pane_target_spec(Connection& connection, const TargetSpec& spec);
// A session, window or pane id ("$1", "@3", "%5") given where a target of
// any kind may be reads as a session of that name, which the server does
// not resolve further: `names_by_id` tells such a target, and
// `resolve_id_target` asks the server for the exact session, window or
// pane it names. Any other target comes back unchanged.
bool names_by_id(const std::optional<proto::Target>& target);
Resolved<std::optional<proto::Target>> resolve_id_target(Connection& connection,
                                                         const std::optional<proto::Target>& target);
// The same where only a session may be: a window or pane id gives the
// session that holds it.
Resolved<std::optional<proto::SessionName>> resolve_id_session(Connection& connection,
                                                               const std::optional<proto::SessionName>& session);
// Asks the server, as the pane and session forms do, also for a text of
// the plain form session:index.
Resolved<proto::WindowTarget> resolve_window_target_spec(Connection& connection, const TargetSpec& spec,
                                                         bool window_index);
Resolved<proto::SessionName> resolve_session_target_spec(Connection& connection, const TargetSpec& spec,
                                                         bool prefer_unattached);
Resolved<proto::SessionName> resolve_current_session_target(Connection& connection);
// The pane the client runs in (the server reads its ZENK_PANE), else the
// active pane of the current session's current window.
Resolved<proto::PaneTarget> resolve_current_pane_target(Connection& connection);
Resolved<proto::WindowTarget> resolve_window_target_or_current(Connection& connection,
                                                               const std::optional<TargetSpec>& spec);
// Always asks the server, even for an exact window text.
Resolved<proto::WindowTarget> resolve_existing_window_target_or_current(Connection& connection,
                                                                        const std::optional<TargetSpec>& spec);
Resolved<proto::WindowTarget> resolve_window_index_target_or_current_session(Connection& connection,
                                                                            const std::optional<TargetSpec>& spec);
Resolved<proto::SessionName> resolve_session_listing_target(Connection& connection,
                                                            const std::optional<TargetSpec>& spec);
// Every session's name in the server's order; none is no error.
Resolved<std::vector<proto::SessionName>> list_session_names(Connection& connection);

// Lines of the server's output: invalid UTF-8 replaced, split at line
// feeds, one carriage return before a feed dropped, no empty last line.
std::vector<std::string> output_lines(std::string_view bytes);

// "can't find client: {}" with one trailing colon removed.
ExitFailure display_panes_client_target_error(std::string_view target);
// A failure that holds "can't find session: {}" becomes `templ` with every
// "{}" filled with the session text; any other is returned unchanged.
ExitFailure normalize_session_lookup_error(ExitFailure failure, std::string_view templ);

// The decimal reading of the indexes in the server's output: digits with an
// optional leading plus sign, fitting 32 bits.
std::optional<std::uint32_t> parse_index(std::string_view text);

}  // namespace zenk::cli::target_resolution
