// Target conversions used by the per-command parsers (temporary local copy
// until the queue's own target module lands).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zenk/core/session/session_store.hpp"
#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/server/queue/command_tokens.hpp"

namespace zenk::server::queue {

// Accepts whatever kind of target the text parses to and wraps a failure with the label and the
// text, as in "invalid source target 'x': ..." for the label "source".
inline proto::Result<proto::Target> parse_target_arg(std::string_view label, std::string_view text) {
    auto target = proto::Target::parse(text);
    if (!target) {
        return proto::fail(proto::ZenkError::server("invalid " + std::string(label) + " target '" + std::string(text) +
                                                    "': " + target.error().message()));
    }
    return target;
}

// Widens a less exact target to a pane by filling in index 0: "work:2" becomes pane 0 of window 2,
// and "work" becomes pane 0 of window 0. These are fixed indexes, not the active window or pane,
// since no session store is consulted. The label is ignored, and a parse error is returned as it
// is.
inline proto::Result<proto::PaneTarget> parse_pane_target(std::string_view, std::string_view text) {
    auto target = proto::Target::parse(text);
    if (!target) return proto::fail(target.error());
    if (auto* pane = std::get_if<proto::PaneTarget>(&target->value)) return *pane;
    if (auto* window = std::get_if<proto::WindowTarget>(&target->value)) {
        return proto::PaneTarget{window->session_name, window->window_index, 0};
    }
    // std::get throws if the value is not a session name, so a further kind of target would need
    // its own branch above.
    return proto::PaneTarget{std::get<proto::SessionName>(target->value), 0, 0};
}

// Takes the whole text as a name without going through Target::parse. No session store is
// involved, so a valid result does not mean that the session exists.
inline proto::Result<proto::SessionName> parse_session_name(std::string_view text) {
    return proto::SessionName::make(text);
}

// Unlike parse_pane_target, this fills in nothing: a session or a pane is refused. The label
// appears in that refusal only; text that does not parse keeps the parser's own error.
inline proto::Result<proto::WindowTarget> parse_window_target(std::string_view label, std::string_view text) {
    auto target = proto::Target::parse(text);
    if (!target) return proto::fail(target.error());
    if (auto* window = std::get_if<proto::WindowTarget>(&target->value)) return *window;
    return proto::fail(proto::ZenkError::server(std::string(label) + " target must match 'session:window'"));
}

// A window or a bare session is accepted and keeps its kind inside MoveWindowTarget, so the
// receiver can tell the two apart. A pane parses as a target but is refused here.
inline proto::Result<proto::MoveWindowTarget> parse_move_window_target(std::string_view text) {
    auto target = proto::Target::parse(text);
    if (!target) return proto::fail(target.error());
    if (auto* window = std::get_if<proto::WindowTarget>(&target->value)) return proto::MoveWindowTarget{*window};
    if (auto* session = std::get_if<proto::SessionName>(&target->value)) return proto::MoveWindowTarget{*session};
    return proto::fail(proto::ZenkError::server("invalid move-window target '" + std::string(text) +
                                                "': move-window target must match 'session' or 'session:window'"));
}

// Here it is the window that is refused: "work:2" fails, while "work" and a pane target pass. A
// session is kept as a session and not turned into a pane, which leaves the choice of window to
// whoever handles the target.
inline proto::Result<proto::SplitWindowTarget> parse_split_window_target(std::string_view text) {
    auto target = proto::Target::parse(text);
    if (!target) return proto::fail(target.error());
    if (auto* pane = std::get_if<proto::PaneTarget>(&target->value)) return proto::SplitWindowTarget{*pane};
    if (auto* session = std::get_if<proto::SessionName>(&target->value)) return proto::SplitWindowTarget{*session};
    return proto::fail(proto::ZenkError::server("invalid split-window target '" + std::string(text) +
                                                "': split-window requires a session or pane target"));
}

// Accepts the same two kinds as parse_move_window_target, window and session, but wraps them in
// its own type and names select-layout in the refusal of a pane.
inline proto::Result<proto::SelectLayoutTarget> parse_select_layout_target(std::string_view text) {
    auto target = proto::Target::parse(text);
    if (!target) return proto::fail(target.error());
    if (auto* window = std::get_if<proto::WindowTarget>(&target->value)) return proto::SelectLayoutTarget{*window};
    if (auto* session = std::get_if<proto::SessionName>(&target->value)) return proto::SelectLayoutTarget{*session};
    return proto::fail(proto::ZenkError::server("invalid select-layout target '" + std::string(text) +
                                                "': select-layout requires a session or window target"));
}

inline proto::Result<proto::Target> implicit_target_for_type(const core::SessionStore& sessions,
                                                             const core::target_find::TargetFindContext& context,
                                                             core::target_find::TargetType type,
                                                             std::string_view command) {
    // Passing no target text makes the resolver work from the context alone. Its own error is
    // dropped on failure: the user gets a missing "-t target" message for the command, since
    // naming a target is what would help.
    auto target = core::target_find::resolve_unresolved_target(sessions, std::nullopt, type, 0, context);
    if (!target) return proto::fail(missing_argument(command, "-t target"));
    return target;
}

// Resolves with the Session type and keeps just the name; a failure already carries the
// missing-argument error from implicit_target_for_type and is passed on.
inline proto::Result<proto::SessionName> implicit_session_name(const core::SessionStore& sessions,
                                                               const core::target_find::TargetFindContext& context,
                                                               std::string_view command) {
    auto target = implicit_target_for_type(sessions, context, core::target_find::TargetType::Session, command);
    if (!target) return proto::fail(target.error());
    return target->session_name();
}

}  // namespace zenk::server::queue
