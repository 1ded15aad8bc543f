/*
 * Answers what a session, window, pane or scope points at right now, and whether the thing it
 * names exists. Lookups walk the session store from session to window to pane and stop at the
 * first missing step. Scopes are variants, so the scope functions visit them and let an overload
 * set pick the rule for the alternative held, with a template taking the kinds that have no rule
 * of their own. Session names given to commands go through target_find, whose errors are split
 * into "no such session" and real failures. The code reads the state and changes none of it.
 */
#include "state/target_support.hpp"

#include <string>
#include <variant>

#include "zenk/core/session/session_store.hpp"
#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/core/target_find/target_syntax.hpp"
#include "state/server_state.hpp"

namespace zenk::server {

namespace target_support {

bool unresolved_target_needs_current_session(std::string_view text) {
    if (text.empty()) return true;
    if (text.size() == 1 && (text == "." || text == ":")) return true;
    if (text.size() >= 2 && text.front() == ':') return true;
    // The empty case has to return before this point, because front() on an empty view is
    // undefined.
    if (text.front() == '+' || text.front() == '-') return true;
    // A dot without a colon gives a pane but no session: "work.1" yields true, while "work:2.1"
    // and plain "work" yield false.
    return text.find('.') != std::string_view::npos && text.find(':') == std::string_view::npos;
}

proto::ScopeSelector target_to_scope(const proto::Target& target) {
    // Each alternative of the target must be able to build a ScopeSelector, so a new target kind
    // without a matching scope fails to compile here.
    return std::visit([](const auto& value) { return proto::ScopeSelector{value}; }, target.value);
}

std::optional<proto::Target> active_session_target(const core::SessionStore& sessions, const proto::SessionName& name) {
    const core::Session* session = sessions.session(name);
    if (session == nullptr) return std::nullopt;
    // The active window is stored as an index and looked up afresh, so an index with no window
    // behind it ends in nothing instead of a bad target.
    const core::Window* window = session->window_at(session->active_window);
    if (window == nullptr) return std::nullopt;
    const core::Pane* pane = window->pane(window->active_pane);
    if (pane == nullptr) return std::nullopt;
    return proto::Target{proto::PaneTarget{name, session->active_window, pane->index}};
}

std::optional<proto::Target> active_window_target(const core::SessionStore& sessions,
                                                  const proto::WindowTarget& target) {
    const core::Session* session = sessions.session(target.session_name);
    if (session == nullptr) return std::nullopt;
    const core::Window* window = session->window_at(target.window_index);
    if (window == nullptr) return std::nullopt;
    // Unlike active_session_target, a window without an active pane still gives a result here,
    // namely the window itself.
    if (const core::Pane* pane = window->pane(window->active_pane)) {
        return proto::Target{proto::PaneTarget{target.session_name, target.window_index, pane->index}};
    }
    return proto::Target{target};
}

namespace {

// The target_of overloads are chosen by the type held in a scope variant. Both scope functions
// below share them, so a session or window means the same pane in either kind of scope.
std::optional<proto::Target> target_of(const core::SessionStore& sessions, const proto::SessionName& name) {
    return active_session_target(sessions, name);
}
std::optional<proto::Target> target_of(const core::SessionStore& sessions, const proto::WindowTarget& window) {
    return active_window_target(sessions, window);
}
std::optional<proto::Target> target_of(const core::SessionStore&, const proto::PaneTarget& pane) {
    return proto::Target{pane};
}
// The non-template overloads win on an exact match, so this one takes only the remaining
// alternatives. A new scope kind would land here silently and give no target until it gets an
// overload of its own.
template <class Global>
std::optional<proto::Target> target_of(const core::SessionStore&, const Global&) {
    return std::nullopt;
}

}  // namespace

std::optional<proto::Target> target_for_scope_selector(const ServerState& state, const proto::ScopeSelector& scope) {
    return std::visit([&](const auto& value) { return target_of(state.sessions, value); }, scope.value);
}

std::optional<proto::Target> target_for_option_scope(const ServerState& state,
                                                     const proto::OptionScopeSelector& scope) {
    return std::visit([&](const auto& value) { return target_of(state.sessions, value); }, scope.value);
}

std::optional<proto::Target> fallback_current_target(const ServerState& state,
                                                     const std::optional<proto::SessionName>& session) {
    if (session) {
        // A session that is gone, or that has no active pane, does not end the search; control
        // falls through to the choice by name.
        if (auto target = active_session_target(state.sessions, *session)) return target;
    }
    const proto::SessionName* first = nullptr;
    for (const auto& [name, unused] : state.sessions.iter()) {
        // The smallest name is picked by comparing strings, so the answer does not depend on the
        // order in which the store is walked. The comparison is textual: "10" comes before "9".
        if (first == nullptr || name.str() < first->str()) first = &name;
    }
    if (first == nullptr) return std::nullopt;
    return active_session_target(state.sessions, *first);
}

std::expected<std::optional<proto::SessionName>, proto::ZenkError> resolve_session_lookup(
    const core::SessionStore& sessions, std::string_view command_name, const proto::SessionName& name) {
    auto metadata = core::target_find::command_target_metadata(command_name);
    core::target_find::TargetLookupSpec spec;
    // A command without target metadata keeps the default type and flags of the lookup spec.
    if (metadata && metadata->target) spec = *metadata->target;
    auto resolved = core::target_find::resolve_unresolved_target(sessions, name.str(), spec.type, spec.flags, {});
    if (resolved) return resolved->session_name();
    const proto::ZenkError& error = resolved.error();
    // A missing session is told apart from other invalid targets only by the start of its reason
    // text. If that wording changes in the resolver, this test must change with it, or a missing
    // session would come back as an error instead of an empty result.
    if (error.kind() == proto::ZenkError::Kind::InvalidTarget && error.reason().starts_with("can't find session: ")) {
        return std::optional<proto::SessionName>{};
    }
    return std::unexpected(resolved.error());
}

std::expected<proto::SessionName, proto::ZenkError> resolve_existing_session_target(const core::SessionStore& sessions,
                                                                                    std::string_view command_name,
                                                                                    const proto::SessionName& name) {
    auto found = resolve_session_lookup(sessions, command_name, name);
    // The lookup has three outcomes: an error is passed on, an empty success becomes
    // session_not_found with the name as given, and a found name is returned. The double
    // dereference below unwraps the expected and then the optional.
    if (!found) return std::unexpected(std::move(found).error());
    if (!*found) return std::unexpected(proto::ZenkError::session_not_found(name.str()));
    return std::move(**found);
}

}  // namespace target_support

namespace handler_support {

namespace {

constexpr std::string_view kNoWindow = "window index does not exist in session";
constexpr std::string_view kNoPane = "pane index does not exist in session";

std::expected<const core::Session*, proto::ZenkError> existing_session(const ServerState& state,
                                                                       const proto::SessionName& name) {
    const core::Session* session = state.sessions.session(name);
    if (session == nullptr) return std::unexpected(proto::ZenkError::session_not_found(name.str()));
    return session;
}

// Catches the scope alternatives that have no overload below; they name nothing that could be
// missing, so they pass. A new alternative passes unchecked until it gets an overload.
std::expected<void, proto::ZenkError> check(const ServerState&, const auto&) { return {}; }

std::expected<void, proto::ZenkError> check(const ServerState& state, const proto::SessionName& name) {
    auto session = existing_session(state, name);
    if (!session) return std::unexpected(std::move(session).error());
    return {};
}

std::expected<void, proto::ZenkError> check(const ServerState& state, const proto::WindowTarget& target) {
    auto session = existing_session(state, target.session_name);
    if (!session) return std::unexpected(std::move(session).error());
    // The session is tested first, so a missing session is reported as such and not as a missing
    // window.
    if ((*session)->window_at(target.window_index) == nullptr) {
        return std::unexpected(proto::ZenkError::invalid_target(proto::to_string(target), kNoWindow));
    }
    return {};
}

std::expected<void, proto::ZenkError> check(const ServerState& state, const proto::PaneTarget& target) {
    const proto::WindowTarget window{target.session_name, target.window_index};
    if (auto checked = check(state, window); !checked) return checked;
    // The chain needs no null tests because the window check just above has found both the session
    // and the window in the same unchanged state.
    if (state.sessions.session(target.session_name)->window_at(target.window_index)->pane(target.pane_index) ==
        nullptr) {
        return std::unexpected(proto::ZenkError::invalid_target(proto::to_string(target), kNoPane));
    }
    return {};
}

}  // namespace

std::expected<void, proto::ZenkError> ensure_scope_session_exists(const ServerState& state,
                                                                  const proto::ScopeSelector& scope) {
    return std::visit([&](const auto& value) { return check(state, value); }, scope.value);
}

std::expected<void, proto::ZenkError> ensure_option_scope_exists(const ServerState& state,
                                                                 const proto::OptionScopeSelector& scope) {
    return std::visit([&](const auto& value) { return check(state, value); }, scope.value);
}

proto::ZenkError attached_client_required(std::string_view command_name) {
    return proto::ZenkError::server(std::string(command_name) + " requires an attached client");
}

}  // namespace handler_support

}  // namespace zenk::server
