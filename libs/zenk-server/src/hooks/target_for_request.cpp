// The target a finished request's hook runs for: the answer decides first,
// then the request, then the fallback current target.
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "state/server_state.hpp"
#include "state/target_support.hpp"
#include "requests/request_traits.hpp"

namespace zenk::server::target_support {

namespace {

using proto::RequestKind;
using proto::ResponseKind;

using Found = std::optional<proto::Target>;

// Wraps the pane as it stands, with no look-up in the state, so the result is never empty.
Found pane_target(const proto::PaneTarget& pane) { return proto::Target{pane}; }

// Reads the target out of the answer. Sessions and windows are looked up in the state as passed
// in, panes are taken directly. An answer kind without a case gives nothing, which sends
// target_for_request_response on to the request.
Found from_response(const ServerState& state, const proto::Response& response) {
    const auto& sessions = state.sessions;
    switch (response.kind()) {
        case ResponseKind::NewSession:
            return active_session_target(sessions, response.get<ResponseKind::NewSession>().session_name);
        case ResponseKind::RenameSession:
            return active_session_target(sessions, response.get<ResponseKind::RenameSession>().session_name);
// `Kind` is both the case label and the payload type asked of `get`, so the two cannot drift
// apart: RenameWindow gives `case ResponseKind::RenameWindow` reading the RenameWindow payload.
// Only answers whose `target` is a window belong in this list, since the field goes to
// active_window_target.
#define ZENK_WINDOW_ANSWER(Kind) \
    case ResponseKind::Kind: return active_window_target(sessions, response.get<ResponseKind::Kind>().target);
            ZENK_WINDOW_ANSWER(NewWindow)
            ZENK_WINDOW_ANSWER(SelectWindow)
            ZENK_WINDOW_ANSWER(RenameWindow)
            ZENK_WINDOW_ANSWER(NextWindow)
            ZENK_WINDOW_ANSWER(PreviousWindow)
            ZENK_WINDOW_ANSWER(LastWindow)
            ZENK_WINDOW_ANSWER(RotateWindow)
            ZENK_WINDOW_ANSWER(LinkWindow)
            ZENK_WINDOW_ANSWER(UnlinkWindow)
#undef ZENK_WINDOW_ANSWER
        case ResponseKind::SplitWindow: return pane_target(response.get<ResponseKind::SplitWindow>().pane);
// For answers whose `target` is already a pane, so the state is not consulted.
#define ZENK_PANE_ANSWER(Kind) \
    case ResponseKind::Kind: return pane_target(response.get<ResponseKind::Kind>().target);
            ZENK_PANE_ANSWER(LastPane)
            ZENK_PANE_ANSWER(BreakPane)
            ZENK_PANE_ANSWER(SelectPane)
            ZENK_PANE_ANSWER(MovePane)
            ZENK_PANE_ANSWER(PipePane)
            ZENK_PANE_ANSWER(RespawnPane)
#undef ZENK_PANE_ANSWER
        default: return std::nullopt;
    }
}

// What a field naming a target means for the hook: a session or a window its
// active pane, an absent field nothing (the fallback then decides).
Found named(const ServerState& state, const proto::SessionName& session) {
    return active_session_target(state.sessions, session);
}
Found named(const ServerState& state, const proto::WindowTarget& window) {
    return active_window_target(state.sessions, window);
}
Found named(const ServerState&, const proto::PaneTarget& pane) { return pane_target(pane); }
// The plain overloads must stay declared above the optional ones. Without them `*session` could
// convert back to an optional and this function would call itself.
Found named(const ServerState& state, const std::optional<proto::SessionName>& session) {
    if (!session) return std::nullopt;
    return named(state, *session);
}
Found named(const ServerState& state, const std::optional<proto::PaneTarget>& pane) {
    if (!pane) return std::nullopt;
    return named(state, *pane);
}
// Unpacks the variant: a session or window goes to its own overload above, which looks for the
// active pane.
Found named(const ServerState& state, const std::optional<proto::Target>& target) {
    if (!target) return std::nullopt;
    if (const auto* session = std::get_if<proto::SessionName>(&target->value)) return named(state, *session);
    if (const auto* window = std::get_if<proto::WindowTarget>(&target->value)) return named(state, *window);
    // What is neither a session nor a window is returned unchanged, without a check against the
    // state.
    return target;
}
// Both selector overloads leave the choice to target_support's helpers; an empty result there
// leads to the fallback like any other.
Found named(const ServerState& state, const proto::ScopeSelector& scope) { return target_for_scope_selector(state, scope); }
Found named(const ServerState& state, const proto::OptionScopeSelector& scope) {
    return target_for_option_scope(state, scope);
}

// The target the field of the request's hook_target column names.
template <RequestKind K>
Found from_request(const ServerState& state, const proto::RequestPayload<K>& request) {
    // The column is read at compile time so that the branches not taken are discarded. A payload
    // without a `session_name` field therefore still compiles, as long as its row does not name
    // that field.
    constexpr HookTarget field = route_traits(K).hook_target;
    if constexpr (field == HookTarget::none) {
        return std::nullopt;
    } else if constexpr (field == HookTarget::payload) {
        // Here the payload as a whole is the argument, so it has to fit one of the `named`
        // overloads.
        return named(state, request);
    } else if constexpr (field == HookTarget::target) {
        return named(state, request.target);
    } else if constexpr (field == HookTarget::session_name) {
        return named(state, request.session_name);
    } else if constexpr (field == HookTarget::new_name) {
        return named(state, request.new_name);
    } else {
        // A HookTarget value added later ends up in this branch as soon as a row uses it, and
        // stops the build instead of being read as a scope.
        static_assert(field == HookTarget::scope);
        return named(state, request.scope);
    }
}

// Nothing when the request does not name its own target (the fallback then
// decides).
Found from_request(const ServerState& state, const proto::Request& request) {
    // Turns the kind known at run time into the template argument from_request needs. Each row of
    // the included table expands to one case; both row macros keep only the kind, as the column
    // itself is fetched through route_traits.
    switch (request.kind()) {
#define ZENK_ANSWERED_BY_DISPATCH(Kind, ...) \
    case RequestKind::Kind: return from_request<RequestKind::Kind>(state, request.get<RequestKind::Kind>());
#define ZENK_ROUTE(Kind, function, ...) ZENK_ANSWERED_BY_DISPATCH(Kind)
#include "requests/routes.def"
    }
    // Reached by a kind that has no case above.
    return std::nullopt;
}

}  // namespace

// Each source is asked only when the one before it gave nothing. A SplitWindow answer, for
// example, returns its new pane at the first step and the request is never looked at, while an
// answer kind without a case goes on to the field its request's row names.
std::optional<proto::Target> target_for_request_response(const ServerState& state, const proto::Request& request,
                                                         const proto::Response& response,
                                                         const std::optional<proto::SessionName>& current_session) {
    if (auto target = from_response(state, response)) return target;
    if (auto target = from_request(state, request)) return target;
    return fallback_current_target(state, current_session);
}

}  // namespace zenk::server::target_support
