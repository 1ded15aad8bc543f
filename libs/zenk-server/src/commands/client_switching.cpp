// switch-client: moves an attached or control client to another session,
// or changes its key table or read-only flag. attach-session reuses the
// target resolution and the move.
//
// Nothing here holds two of the state, attach-registry and control-registry
// locks at once; the client is looked up again at every step, so a client
// that leaves in between is reported instead of raced.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "handling/road.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/request_payload.hpp"
#include "clients/attach_registry.hpp"
#include "views/attach_target_composition.hpp"
#include "keys/client_key_tables.hpp"
#include "clients/client_registries.hpp"
#include "clients/client_runtime.hpp"
#include "control/control_registry.hpp"
#include "hooks/hook_runtime.hpp"
#include "hooks/layout_notices.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "handling/client_switching.hpp"
#include "views/attach_sending.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace client_switching_impl {

// Moves a client to another session and can change its key table or read-only flag. The older
// request forms are converted to the newest one, whose handler resolves the client, works out a
// destination, makes the move, and then applies the table and the flag. Attached clients get a
// composed view sent to their terminal, while control clients only have their session changed in
// the control registry. Both end in the same lifecycle event. Values needed later are copied out
// before a lock is released, and each step that finds the client gone returns an error.
constexpr std::string_view kCommand = "switch-client";

// Shared by the steps that look the client up again, so a client that left is reported in the same
// words wherever that is noticed.
proto::ZenkError requires_attached() { return proto::ZenkError::server("switch-client requires an attached client"); }

// The kind of this response is also the sign of success: switch_client_ext3 compares it to tell a
// completed move from an error response.
proto::Response switched(proto::SessionName session) {
    return proto::Response::from(proto::SwitchClientResponse{std::move(session)});
}

// A prefix-timeout text as milliseconds: decimal digits after an optional
// "+"; anything else, or a value past 64 bits, is 0.
std::uint64_t prefix_timeout_ms(std::optional<std::string_view> text) {
    // 0 stands for "no timeout" to the caller, so absent or malformed text simply means that no
    // timer is started.
    if (!text) return 0;
    std::string_view digits = *text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With value 1844674407370955161, digit 5 passes,
        // as (UINT64_MAX - 5) / 10 is that same number, and the result is UINT64_MAX. Digit 6
        // makes the limit one smaller, so the text gives 0.
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

// What the sort needs from a session, copied under the state lock so that the sorted names outlive
// it.
struct SessionListEntry {
    proto::SessionName name;
    std::uint64_t created = 0;
    std::uint64_t activity = 0;
    std::uint16_t width = 0;
    proto::SessionId id;
};

// Ascending by the order's key, then by session id.
bool entry_before(SessionSortOrder order, const SessionListEntry& a, const SessionListEntry& b) {
    auto key = [&](const auto& left, const auto& right) -> std::strong_ordering { return left <=> right; };
    std::strong_ordering by = std::strong_ordering::equal;
    switch (order) {
        case SessionSortOrder::Index: by = key(a.id, b.id); break;
        case SessionSortOrder::Activity: by = key(a.activity, b.activity); break;
        case SessionSortOrder::Creation: by = key(a.created, b.created); break;
        // Size means the width of the session's window alone; height plays no part.
        case SessionSortOrder::Size: by = key(a.width, b.width); break;
        case SessionSortOrder::Name:
        case SessionSortOrder::Modifier:
        case SessionSortOrder::Order:
        // Also the order used when none was asked for. The int from compare is turned into an
        // ordering by comparing it with 0.
        case SessionSortOrder::None: by = a.name.str().compare(b.name.str()) <=> 0; break;
    }
    // Equal keys fall back to the id, so the neighbours of a session don't depend on how the
    // sessions are stored. Two sessions of width 80 with ids 1 and 4 are listed in that order.
    if (by != 0) return by < 0;
    return a.id < b.id;
}

}  // namespace client_switching_impl

// The simplest form: only a target is set, and the other fields keep the defaults of the newest
// request.
asio::awaitable<HandleOutcome> commands::switch_client(const ServerContext& server, proto::SessionName target,
                                                       const RequestOrigin& origin) {
    proto::SwitchClientExt3Request request;
    request.target = target.str();
    co_return co_await switch_client_ext3(server, std::move(request), origin);
}

asio::awaitable<HandleOutcome> commands::switch_client_ext(const ServerContext& server,
                                                           proto::SwitchClientExtRequest request,
                                                           const RequestOrigin& origin) {
    proto::SwitchClientExt3Request full;
    // The session name goes back to text, and apply_switch_target resolves it like a target the
    // user typed.
    if (request.target) full.target = request.target->str();
    full.key_table = std::move(request.key_table);
    co_return co_await switch_client_ext3(server, std::move(full), origin);
}

// Carries over the direction options, sorting and read-only toggle as well. The target client and
// zoom are not set here and keep their defaults.
asio::awaitable<HandleOutcome> commands::switch_client_ext2(const ServerContext& server,
                                                            proto::SwitchClientExt2Request request,
                                                            const RequestOrigin& origin) {
    proto::SwitchClientExt3Request full;
    if (request.target) full.target = request.target->str();
    full.key_table = std::move(request.key_table);
    full.last_session = request.last_session;
    full.next_session = request.next_session;
    full.previous_session = request.previous_session;
    full.toggle_read_only = request.toggle_read_only;
    full.sort_order = std::move(request.sort_order);
    full.skip_environment_update = request.skip_environment_update;
    co_return co_await switch_client_ext3(server, std::move(full), origin);
}

// The common path of the four request forms. At most one option may choose a session; a key table
// and the read-only toggle can accompany it or stand alone. The order matters: the destination is
// found first, then the client is moved, and only then are the table and the flag applied, using
// the session the client has ended up on.
asio::awaitable<HandleOutcome> commands::switch_client_ext3(const ServerContext& server,
                                                            proto::SwitchClientExt3Request request,
                                                            const RequestOrigin& origin) {
    using road::error_response;
    using namespace client_switching_impl;
    std::optional<std::string_view> target_client;
    if (request.target_client) target_client = *request.target_client;
    // Resolved before the options are checked, so an unknown client is reported ahead of a bad
    // combination of options.
    auto resolved = co_await resolve_target_managed_client(server, kCommand, target_client, origin.client_id);
    if (!resolved) co_return error_response(std::move(resolved).error());
    const ManagedClient client = *resolved;
    const bool attached = client.kind == ManagedClient::Kind::Attached;

    // The four ways to choose a session, each counted as 0 or 1. Zero is allowed only together
    // with a key table or the read-only toggle, as the second check enforces.
    const int choices = static_cast<int>(request.target.has_value()) + static_cast<int>(request.last_session) +
                        static_cast<int>(request.next_session) + static_cast<int>(request.previous_session);
    if (choices > 1) {
        co_return error_response(proto::ZenkError::server("switch-client accepts only one of -t, -l, -n, or -p"));
    }
    if (choices == 0 && !request.key_table && !request.toggle_read_only) {
        co_return error_response(
            proto::ZenkError::server("switch-client requires -t target, -T key-table, -l, -n, -p, or -r"));
    }

    if (attached) {
        // Without a new table the client is given none, with no start time, so an earlier table
        // does not carry over. This happens before the destination is resolved, and therefore also
        // when that fails later. The result is ignored because a client that has gone is noticed
        // below.
        if (!request.key_table) (void)co_await set_attached_key_table(server, client.id, std::nullopt, std::nullopt);
        auto registry = co_await server.attached_clients().lock();
        if (ActiveAttach* entry = registry->find_mut(client.id)) {
            // Forgets a key repeat in progress, so that the next key is not taken as part of a
            // repeat begun before the command.
            entry->repeat_deadline.reset();
            entry->repeating = false;
            entry->last_repeat_key.reset();
        }
    }

    std::optional<proto::SessionName> current;
    // Failing to find the present session matters only when no option chooses a new one. Otherwise
    // the destination replaces it, or the check after the move reports it.
    if (auto found = co_await current_managed_session_name(server, client)) {
        current = std::move(*found);
    } else if (choices == 0) {
        co_return error_response(std::move(found).error());
    }

    std::optional<proto::SessionName> destination;
    if (request.target) {
        // Selects the window or pane named by the target before the client moves, so the view
        // composed for the client already shows it.
        auto named = co_await apply_switch_target(server, *request.target, request.zoom);
        if (!named) co_return error_response(std::move(named).error());
        destination = std::move(*named);
    } else if (request.last_session && attached) {
        auto registry = co_await server.attached_clients().lock();
        auto last = attach_registry::last_session_for_client(*registry, client.id);
        if (!last) co_return error_response(std::move(last).error());
        destination = std::move(*last);
    } else if (request.last_session) {
        auto registry = co_await server.control_clients().lock();
        if (const ActiveControl* entry = registry->find(client.id)) destination = entry->last_session_name;
    } else if (request.next_session || request.previous_session) {
        // If the present session is unknown, the neighbour is counted from the first session of
        // the sorted list.
        auto adjacent = co_await adjacent_session_name(server, current, request.sort_order, request.next_session);
        if (!adjacent) co_return error_response(std::move(adjacent).error());
        destination = std::move(*adjacent);
    }

    if (destination) {
        proto::Response moved = co_await switch_managed_client_to_session(
            server, client, *destination, origin.client_id, request.skip_environment_update, origin.hooks);
        // Another kind of response is an error from the move. It is handed on unchanged, and the
        // key table and read-only steps are skipped.
        if (moved.kind() != proto::ResponseKind::SwitchClient) co_return moved;
        // From here on the new session is the current one, so the prefix timeout is read from its
        // options and the answer names it.
        current = std::move(*destination);
    }
    // Still empty only when the lookup above failed and the chosen option gave no destination
    // either.
    if (!current) co_return error_response(requires_attached());

    if (request.key_table) {
        if (!attached) {
            co_return error_response(proto::ZenkError::server("switch-client -T is not available for control clients"));
        }
        // Comes after the move because the timeout of the prefix table depends on the session
        // passed here.
        auto applied = co_await apply_attached_key_table(server, client.id, *request.key_table, *current);
        if (!applied) co_return error_response(std::move(applied).error());
    }
    if (request.toggle_read_only) {
        if (!attached) {
            co_return error_response(proto::ZenkError::server("switch-client -r is not available for control clients"));
        }
        // The lock is held until the block ends, so the flag is read and reversed in one step.
        auto registry = co_await server.attached_clients().lock();
        if (auto toggled = attach_registry::toggle_read_only(*registry, client.id); !toggled) {
            co_return error_response(std::move(toggled).error());
        }
    }
    co_return switched(std::move(*current));
}

// Reads the session from the registry that owns this kind of client. The answer is a copy and may
// be out of date once the lock is released, so callers must be ready for the client to have gone
// or moved.
asio::awaitable<proto::Result<proto::SessionName>> current_managed_session_name(const ServerContext& server,
                                                                                ManagedClient client) {
    if (client.kind == ManagedClient::Kind::Attached) {
        auto registry = co_await server.attached_clients().lock();
        if (const ActiveAttach* entry = registry->find(client.id)) co_return entry->session_name;
        co_return std::unexpected(client_switching_impl::requires_attached());
    }
    auto session = co_await control::control_session_name(server, client.id);
    if (!session) co_return std::unexpected(client_switching_impl::requires_attached());
    co_return std::move(*session);
}

// Turns target text into a session name and, on the way, selects the window or pane it names. The
// state lock is held throughout, so the session found can't vanish before the selection is made.
asio::awaitable<proto::Result<proto::SessionName>> apply_switch_target(const ServerContext& server, std::string target,
                                                                       bool zoom) {
    auto parsed = proto::Target::parse(target);
    auto state = co_await server.state().lock();
    // An exact session name wins; the wider search runs only when the text does not parse or names
    // no existing session. A session named "dev" is thus chosen over "dev2" for the text "dev".
    if (!parsed || !state->sessions.contains_session(parsed->session_name())) {
        // Not a session by its name: a prefix of one, "$" and an id, "="
        // and a name, as in any target. A lone word is a session; what
        // nothing finds fails as before.
        const auto type = target.find(':') == std::string::npos ? core::target_find::TargetType::Session
                                                                 : core::target_find::TargetType::Pane;
        // If this search fails too, parsed keeps its first result, and the error below is about
        // the text as it was given.
        if (auto found = core::target_find::resolve_unresolved_target(state->sessions, target, type, 0, {})) {
            parsed = std::move(*found);
        }
    }
    if (!parsed) co_return std::unexpected(std::move(parsed).error());
    const auto missing = [](const proto::SessionName& name) { return proto::ZenkError::session_not_found(name.str()); };
    // A bare session selects nothing. Its existence is tested again because the wider search may
    // have failed and left a name that no session has.
    if (const auto* session = std::get_if<proto::SessionName>(&parsed->value)) {
        if (!state->sessions.contains_session(*session)) co_return std::unexpected(missing(*session));
        co_return *session;
    }
    // Makes the window the session's selected one. The selection belongs to the session, not to
    // the one client being moved.
    if (const auto* window = std::get_if<proto::WindowTarget>(&parsed->value)) {
        core::Session* session = state->sessions.session_mut(window->session_name);
        if (session == nullptr) co_return std::unexpected(missing(window->session_name));
        if (auto selected = session->select_window(window->window_index); !selected) {
            co_return std::unexpected(std::move(selected).error());
        }
        co_return window->session_name;
    }
    // What is neither a session nor a window is taken to be a pane; std::get would throw for
    // anything else.
    const auto& pane = std::get<proto::PaneTarget>(parsed->value);
    core::Session* session = state->sessions.session_mut(pane.session_name);
    if (session == nullptr) co_return std::unexpected(missing(pane.session_name));
    const core::Window* window = session->window_at(pane.window_index);
    if (window == nullptr) {
        co_return std::unexpected(
            proto::ZenkError::invalid_target(proto::to_string(pane), "window index does not exist in session"));
    }
    // Read before anything changes, because the toggle below alters the window's zoomed state. A
    // window that was not zoomed stays that way even when zoom is asked for.
    const bool keep_zoomed = zoom && window->zoomed;
    if (keep_zoomed) {
        // Zoom is taken off the old pane and put on the new one, with the selection in between.
        // With window 2 zoomed on pane 0 and pane 1 as target: pane 0 is unzoomed, window 2 and
        // pane 1 are selected, then pane 1 is zoomed. Each step returns its own error, and the
        // steps before it are not undone.
        if (auto unzoomed = session->toggle_zoom_in_window(pane.window_index, window->active_pane); !unzoomed) {
            co_return std::unexpected(std::move(unzoomed).error());
        }
    }
    if (auto selected = session->select_window(pane.window_index); !selected) {
        co_return std::unexpected(std::move(selected).error());
    }
    if (auto selected = session->select_pane_in_window(pane.window_index, pane.pane_index); !selected) {
        co_return std::unexpected(std::move(selected).error());
    }
    if (keep_zoomed) {
        if (auto zoomed = session->toggle_zoom_in_window(pane.window_index, pane.pane_index); !zoomed) {
            co_return std::unexpected(std::move(zoomed).error());
        }
    }
    co_return pane.session_name;
}

// Finds the session after or before the current one in the requested order, wrapping round at both
// ends. It selects and moves nothing; the caller makes the switch.
asio::awaitable<proto::Result<std::optional<proto::SessionName>>> adjacent_session_name(
    const ServerContext& server, std::optional<proto::SessionName> current, std::optional<std::string> sort_order,
    bool next) {
    using client_switching_impl::SessionListEntry;
    std::vector<proto::SessionName> names;
    {
        // The lock covers only the copying and sorting. The choice below works on names that this
        // coroutine owns.
        auto state = co_await server.state().lock();
        std::vector<SessionListEntry> entries;
        for (const auto& [name, session] : state->sessions.iter()) {
            entries.push_back(
                SessionListEntry{name, session.created, session.activity, session.window().width, session.id});
        }
        const SessionSortOrder order = parse_session_sort_order(sort_order);
        std::stable_sort(entries.begin(), entries.end(), [&](const SessionListEntry& a, const SessionListEntry& b) {
            return client_switching_impl::entry_before(order, a, b);
        });
        for (SessionListEntry& entry : entries) names.push_back(std::move(entry.name));
    }
    // Must come before names.size() - 1, which would wrap for an empty list and lead to an index
    // outside it.
    if (names.empty()) co_return std::unexpected(proto::ZenkError::server("no sessions"));
    // Also the starting point when there is no current session or it is no longer listed. With
    // three sessions, next then gives the second and previous the third.
    std::size_t position = 0;
    if (current) {
        auto found = std::find(names.begin(), names.end(), *current);
        if (found != names.end()) position = static_cast<std::size_t>(found - names.begin());
    }
    const std::size_t last = names.size() - 1;
    // With four names, next from position 3 gives 0 and previous from 0 gives 3, while position 1
    // leads to 2 or 0. With a single session both directions give that session again.
    const std::size_t chosen = next ? (position == last ? 0 : position + 1) : (position == 0 ? last : position - 1);
    co_return std::optional<proto::SessionName>(names[chosen]);
}

// Makes the move for either kind of client and answers with a switch response or an error. The
// session may disappear between steps, as the state lock is released each time, so it is looked up
// by name whenever it is needed.
asio::awaitable<proto::Response> switch_managed_client_to_session(const ServerContext& server, ManagedClient client,
                                                                  proto::SessionName session, std::uint32_t requester,
                                                                  bool skip_environment_update, HookRuntime hooks) {
    using road::error_response;
    if (!skip_environment_update) {
        // The environment comes from the client that sent the request, which need not be the one
        // being moved. When no snapshot of it can be had, the session's environment stays as it
        // is.
        if (auto environment = client_environment_snapshot(requester)) {
            auto state = co_await server.state().lock();
            update_environment_from_client(*state, session, *environment);
        }
    }
    // Counted as it will be after the move, since the view composed below is built before the
    // client has switched.
    const std::uint64_t count = co_await control::attached_count_after_switch(server, client, session);

    if (client.kind == ManagedClient::Kind::Control) {
        {
            auto state = co_await server.state().lock();
            // Checks that the session exists and marks it as attached under one lock. The lock is
            // released before the control registry is changed.
            core::Session* found = state->sessions.session_mut(session);
            if (found == nullptr) co_return error_response(proto::ZenkError::session_not_found(session.str()));
            found->touch_attached();
        }
        if (auto moved = co_await control::set_control_session(server, client.id, session); !moved) {
            co_return error_response(std::move(moved).error());
        }
    } else {
        std::optional<render::OuterTerminalContext> terminal;
        ClientSize size;
        {
            auto registry = co_await server.attached_clients().lock();
            const ActiveAttach* entry = registry->find(client.id);
            if (entry == nullptr) co_return error_response(client_switching_impl::requires_attached());
            // Terminal and size are copied, because the entry may be gone once the registry lock
            // is released at the end of this block.
            terminal = entry->terminal;
            size = entry->size;
        }
        const TerminalSize fitted{size.columns, size.rows};
        // The session is fitted to the arriving client before its view is composed, so the view is
        // built from the new size.
        if (auto resized = co_await resize_session_for_client_and_announce(server, session, fitted); !resized) {
            co_return error_response(std::move(resized).error());
        }
        // Holds an error only so that the variable can exist outside the lock's block; the block
        // below always assigns it.
        proto::Result<AttachTarget> target = std::unexpected(proto::ZenkError::server("no target"));
        {
            auto state = co_await server.state().lock();
            target = attach_target_for_session_with_prompt(*state, session, count, std::nullopt, *terminal);
        }
        if (!target) co_return error_response(std::move(target).error());
        // Switched to the session it shows already, it is drawn again whole.
        target->whole = true;
        AttachControl control = AttachControl::switch_to(std::move(*target));
        control.command = std::string(client_switching_impl::kCommand);
        // On success the result names the session the client was showing before, which is what the
        // refit below needs.
        auto sent = co_await send_attach_control(server, client.id, std::move(control), session,
                                                        client_switching_impl::kCommand);
        if (!sent) co_return error_response(std::move(sent).error());
        {
            auto state = co_await server.state().lock();
            // Done only once the switch has been sent. If the session has gone meanwhile, the mark
            // is skipped without an error.
            if (core::Session* found = state->sessions.session_mut(session)) found->touch_attached();
        }
        // The session it left is fitted to the clients still on it.
        if (*sent != session) (void)co_await refit_session_to_clients(server, *sent);
    }
    // Takes a copy of the session name, as the name itself is moved into the answer afterwards.
    // Both kinds of client reach this point, and only after a successful move.
    core::LifecycleEvent event = core::lifecycle::ClientSessionChanged{session, std::to_string(client.id)};
    co_await emit(server, std::move(event), hooks);
    co_return client_switching_impl::switched(std::move(session));
}

// Gives an attached client a key table, clears its repeat state and, for the prefix table, starts
// the timeout if one is set. The table is set first, so a failure there returns before anything
// else is touched.
asio::awaitable<proto::Result<void>> apply_attached_key_table(const ServerContext& server, std::uint32_t client,
                                                              std::string table, proto::SessionName current) {
    const auto clock = server.key_table_clock();
    // One reading of the clock serves both the table and its timer, so the two agree on when the
    // prefix began.
    const KeyTableClock::time_point now = clock->now();
    // Must be worked out before the table's name is moved away in the next call.
    const bool prefix = table == "prefix";
    if (auto set = co_await set_attached_key_table(server, client, std::move(table), now); !set) co_return set;
    {
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* entry = registry->find_mut(client);
        if (entry == nullptr) co_return std::unexpected(client_switching_impl::requires_attached());
        // A repeat begun under the earlier table must not be continued under the new one.
        entry->repeat_deadline.reset();
        entry->repeating = false;
        entry->last_repeat_key.reset();
    }
    // Other tables get no timer here and stay set until something else changes them.
    if (!prefix) co_return proto::Result<void>{};
    std::uint64_t timeout = 0;
    {
        auto state = co_await server.state().lock();
        // The option is resolved for the client's current session, and its text is parsed while
        // the state lock is still held, because prefix_timeout_ms takes only a view of it.
        timeout = client_switching_impl::prefix_timeout_ms(
            state->options.resolve(&current, proto::OptionName::PrefixTimeout));
    }
    // An unset, malformed or zero option starts no timer. A text of "500" would schedule one with
    // 500 ms, measured from the instant taken above.
    if (timeout > 0) {
        schedule_attached_prefix_timeout(server, co_await asio::this_coro::executor, client, now, timeout);
    }
    co_return proto::Result<void>{};
}

}  // namespace zenk::server
