// Target resolution: turns a target string, or none, into a session, window
// or pane of the session store, in the shape the command expects.
//
// The string is split into parts (target_syntax.hpp); the session part is
// matched by id, exact name, unique prefix or unique glob pattern; the window
// part by id, offset, special token, index or name; the pane part by the pane
// lookup of one window. Omitted parts come from the context's current target
// or, without one, from the most recently active session.
//
// Reads the store only; keeps no state. Callers hold the server-state lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zenk/core/session/session_store.hpp"
#include "zenk/core/target_find/target_syntax.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::core::target_find {

// What a target is resolved against.
struct TargetFindContext {
    std::optional<proto::Target> current;  // the command's current target
    std::optional<proto::Target> mouse;    // the target of the starting mouse event
    std::optional<proto::Target> marked;   // the server's marked pane ("~", "{marked}")

    TargetFindContext with_mouse_target(std::optional<proto::Target> target) const {
        TargetFindContext copy = *this;
        copy.mouse = std::move(target);
        return copy;
    }
};

// A session, window index and pane index (0 for a window-level result).
struct ResolvedParts {
    proto::SessionName session;
    std::uint32_t window_index = 0;
    std::uint32_t pane_index = 0;

    friend bool operator==(const ResolvedParts&, const ResolvedParts&) = default;
};

// The entry point: a target string (or none) resolved for the type and flags.
proto::Result<proto::Target> resolve_unresolved_target(const SessionStore& store,
                                                       std::optional<std::string_view> text,
                                                       TargetType type, LookupFlags flags,
                                                       const TargetFindContext& context);

// The context's current target, or the default session's current pane.
proto::Result<proto::Target> current_target_for_type(const SessionStore& store, TargetType type,
                                                     LookupFlags flags,
                                                     const TargetFindContext& context);

// Checks a target against the store and completes it down to a pane.
proto::Result<ResolvedParts> parts_for_target(const SessionStore& store, const proto::Target& target);

// The session used when there is no current one: the most recently active
// (never-attached ones first with kPreferUnattached).
proto::Result<proto::SessionName> default_session_name(const SessionStore& store, LookupFlags flags);

proto::Result<proto::SessionName> resolve_session_part(const SessionStore& store,
                                                       std::string_view text, LookupFlags flags);

proto::Result<std::uint32_t> resolve_window_in_session(const SessionStore& store,
                                                       std::string_view target_text,
                                                       const proto::SessionName& session,
                                                       std::string_view window_text,
                                                       LookupFlags flags);

proto::Result<ResolvedParts> resolve_pane_in_window(const SessionStore& store,
                                                    std::string_view target_text,
                                                    const proto::SessionName& session,
                                                    std::uint32_t window_index,
                                                    std::string_view pane_text);

// "+", "-", "+N", "-N": the offset; any other text: none.
proto::Result<std::optional<std::int32_t>> parse_offset(std::string_view text);

// `prefix` followed by an unsigned 32-bit decimal ("$3", "@7", "%12").
proto::Result<std::uint32_t> parse_required_prefixed_id(std::string_view text, char prefix);

}  // namespace zenk::core::target_find
