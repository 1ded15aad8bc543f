// new-session, has-session, kill-session, list-sessions and rename-session.
#include <algorithm>
#include <cctype>

#include "commands/exit_empty.hpp"
#include "handling/road.hpp"
#include "zenk/core/formats/expand.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/proto/request_payload.hpp"
#include "sdk/pane_output_subscriptions.hpp"
#include "clients/client_registries.hpp"
#include "clients/client_runtime.hpp"
#include "handling/client_detach.hpp"
#include "format_runtime/answer_budget.hpp"
#include "format_runtime/attached_counts.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "hooks/hook_runtime.hpp"
#include "state/pane_spawning.hpp"
#include "state/target_support.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "sdk/session_leases.hpp"
#include "control/control_registry.hpp"
#include "alerts/silence_timers.hpp"
#include "commands/pane_exit.hpp"
#include "commands/pane_snapshot.hpp"
#include "views/attach_sending.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::Response;
using proto::SessionName;
using proto::ZenkError;
using road::error_response;

namespace {

// Runs the session commands against the shared server state. Each handler resolves or checks its
// target under the state lock, changes the state there, and carries names, pane ids and events out
// as copies. The slower follow-up work, such as emitting events, refreshing clients and dropping
// leases, comes after the lock is released, so a handler that takes the lock again must expect the
// session to have gone. Listing is the exception: it sorts and renders under a single hold of the
// lock.
constexpr std::string_view kListSessionsTemplate =
    "#{session_name}: #{session_windows} windows (created #{t:session_created})#{?session_grouped, (group "
    "#{session_group}),}#{?session_attached, (attached),}";
// Used when the caller asks for session info without a format of its own; a session called web
// prints as "web:".
constexpr std::string_view kNewSessionPrintFormat = "#{session_name}:";
// Stands in when the request gives no size.
constexpr TerminalSize kDefaultSessionSize{80, 24};

// One row of list-sessions, holding just the sort keys and the name that finds the session again
// for rendering.
struct ListSessionSnapshot {
    SessionName name;
    std::int64_t created = 0;
    std::int64_t activity = 0;
    std::uint32_t id = 0;
};

// Invalid is a parse result and not an order: list_sessions turns it into an error before any
// sorting.
enum class ListSessionSortOrder { Index, Name, Activity, Creation, Invalid };

// Trims surrounding whitespace and ignores case, so " Creation " reads as Creation. The casts to
// unsigned char matter because the cctype functions are undefined for negative char values.
ListSessionSortOrder parse_list_session_sort_order(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "key" || lower == "index") return ListSessionSortOrder::Index;
    // The rows hold no size or modification key, so these words are accepted and sort by name
    // instead of being refused.
    if (lower == "name" || lower == "title" || lower == "modified" || lower == "order" || lower == "size") {
        return ListSessionSortOrder::Name;
    }
    if (lower == "activity") return ListSessionSortOrder::Activity;
    if (lower == "creation") return ListSessionSortOrder::Creation;
    return ListSessionSortOrder::Invalid;
}

// Negative, zero or positive as `a` sorts before, with or after `b` by key.
int compare_by(ListSessionSortOrder order, const ListSessionSnapshot& a, const ListSessionSnapshot& b) {
    // Compares instead of subtracting, because the ids are unsigned and 1 - 2 would wrap to a
    // large positive number.
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (order) {
        case ListSessionSortOrder::Index: return cmp(a.id, b.id);
        // The arguments are swapped to put the latest activity first: with a at 200 and b at 100
        // this is cmp(100, 200), which is -1, so a leads. Creation below is not swapped and puts
        // the oldest first.
        case ListSessionSortOrder::Activity: return cmp(b.activity, a.activity);
        case ListSessionSortOrder::Creation: return cmp(a.created, b.created);
        default: return cmp(a.name.str(), b.name.str());
    }
}

// Accepts decimal digits with one optional leading plus, and leaves value untouched when it
// returns false. "+5" gives 5, while "+", "-1" and " 5" are refused.
bool global_base_index_reads(std::string_view text, std::uint32_t& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    std::uint64_t total = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        total = total * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit total cannot overflow however long the text is:
        // the most that can be carried forward is 4294967295, and times ten plus nine that still
        // fits. 4294967295 itself is accepted, 4294967296 is not.
        if (total > 4294967295ULL) return false;
    }
    value = static_cast<std::uint32_t>(total);
    return true;
}

// An option that is unset or does not read as a 32-bit number counts as 0, so a bad value never
// stops a session from being created.
std::uint32_t global_base_index(const ServerState& state) {
    auto text = state.options.resolve_global(proto::OptionName::BaseIndex);
    std::uint32_t value = 0;
    if (!text || !global_base_index_reads(*text, value)) return 0;
    return value;
}

}  // namespace

asio::awaitable<HandleOutcome> commands::new_session(const ServerContext& server, proto::NewSessionRequest request,
                                                     const RequestOrigin& origin) {
    // The plain request is carried over into the extended one, so both share a single creation
    // path. Fields that only the extended request has keep their defaults.
    proto::NewSessionExtRequest ext;
    ext.session_name = std::move(request.session_name);
    ext.detached = request.detached;
    ext.size = request.size;
    ext.environment = std::move(request.environment);
    auto response = co_await new_session_ext(server, std::move(ext), origin);
    co_return response;
}

// Either answers for a session that already exists or creates one. Creation, first pane and
// rollback happen in one hold of the state lock; detaching other clients, the silence timer, the
// created event and the optional printed line follow once the session is in place.
asio::awaitable<HandleOutcome> commands::new_session_ext(const ServerContext& server,
                                                         proto::NewSessionExtRequest request,
                                                         const RequestOrigin& origin) {
    if (request.group_target && (request.window_name || request.command)) {
        co_return error_response(ZenkError::server("command or window name given with target"));
    }
    // With attach_if_exists a name already in use is a success and not a duplicate error. This
    // path returns early, so it starts no pane and emits no created event.
    if (!request.group_target && request.attach_if_exists && request.session_name) {
        bool exists = co_await road::under_state_lock(
            server, [&](ServerState& state) { return state.sessions.contains_session(*request.session_name); });
        if (exists) {
            // Reattaching from a new login brings that login's DISPLAY,
            // SSH_AUTH_SOCK and the like, as attach-session does.
            if (auto environment = client_environment_snapshot(origin.client_id)) {
                co_await road::under_state_lock(server, [&](ServerState& state) {
                    update_environment_from_client(state, *request.session_name, *environment);
                });
            }
            // A detached request attaches nobody, so it has no reason to push other clients off
            // the session.
            if (!request.detached && (request.detach_other_clients || request.kill_other_clients)) {
                co_await detach_other_attach_clients_for_session(server, *request.session_name, origin.client_id,
                                                                 request.kill_other_clients, origin.hooks);
            }
            co_return Response::from(proto::NewSessionResponse{*request.session_name, request.detached, std::nullopt});
        }
    }
    const TerminalSize size = request.size.value_or(kDefaultSessionSize);
    // The structured command wins when both forms are given; the legacy one is converted only in
    // its absence.
    std::optional<proto::ProcessCommand> command =
        request.process_command ? request.process_command : proto::ProcessCommand::from_legacy_command(request.command);
    // Refused before the state is touched, so there is no session to roll back.
    if (command && process_command_is_empty(*command)) co_return error_response(ZenkError::empty_process_command());
    const std::string socket = server.socket_path();
    const std::optional<ClientEnvironment> environment = client_environment_snapshot(origin.client_id);

    // Four ways to create, by whether a name and a group target are given, lead to the same steps
    // afterwards. They set name, and for groups start_pane too. An error returned here becomes the
    // command's answer.
    auto created = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<SessionName> {
        const std::uint32_t base_index = global_base_index(state);
        SessionName name;
        bool start_pane = true;
        if (request.session_name && !request.group_target) {
            auto made = state.sessions.create_session_with_base_index(*request.session_name, size, base_index);
            if (!made) return std::unexpected(made.error());
            name = *request.session_name;
        } else if (request.session_name) {
            auto made = state.sessions.create_grouped_session_with_base_index(*request.session_name, size, base_index,
                                                                              *request.group_target);
            if (!made) return std::unexpected(made.error());
            name = made->session_name;
            // A grouped session with a template session starts no pane of its own. Without one, it
            // gets a first pane just as an ungrouped session does.
            start_pane = !made->template_session.has_value();
        } else if (!request.group_target) {
            auto made = state.sessions.create_auto_named_session_with_base_index(size, base_index);
            if (!made) return std::unexpected(made.error());
            name = *made;
        } else {
            auto made =
                state.sessions.create_auto_grouped_session_with_base_index(size, base_index, *request.group_target);
            if (!made) return std::unexpected(made.error());
            name = made->session_name;
            start_pane = !made->template_session.has_value();
        }
        core::Session* session = state.sessions.session_mut(name);
        // The result is dropped on purpose: a window name that is refused does not fail the whole
        // creation.
        if (request.window_name) (void)session->rename_window(session->active_window, *request.window_name);
        // Before the first pane starts, so that it sees the client's
        // DISPLAY, SSH_AUTH_SOCK and the like.
        if (environment) update_environment_from_client(state, name, *environment);
        // The directory is itself a format, rendered against the new session, which is why the
        // session has to exist first. "/srv/#{session_name}" for a session called web gives
        // "/srv/web". An empty result leaves the session with no directory set.
        if (request.working_directory) {
            std::string cwd = format_runtime::render_runtime_template(
                *request.working_directory, RuntimeFormatContext::for_session(state, name), false);
            session->set_cwd(cwd.empty() ? std::nullopt : std::optional(cwd));
        }
        if (start_pane) {
            PaneSpawnRequest spawn{socket, request.environment, command, std::nullopt, pane_callbacks(server, state)};
            // When the first pane cannot start, everything stored so far under this name is taken
            // out again. Otherwise the caller would get an error while a session without a
            // terminal stayed behind, and a later session of the same name would find the old
            // options and environment.
            if (auto started = state.insert_initial_session_terminal(name, spawn); !started) {
                (void)state.sessions.remove_session(name);
                state.options.remove_session(name);
                state.environment.remove_session(name);
                // Window slots refer to the session by name, so they too would carry over to a
                // later session with that name.
                std::erase_if(state.auto_named_windows, [&](const WindowSlot& slot) { return slot.session == name; });
                return std::unexpected(started.error());
            }
        }
        return name;
    });
    if (!created) co_return error_response(created.error());
    const SessionName name = *created;
    // The server is no longer empty: a shutdown waiting for the last
    // session's retained output to go would take this one with it.
    server.cancel_exit_empty_shutdown();
    if (!request.detached && (request.detach_other_clients || request.kill_other_clients)) {
        co_await detach_other_attach_clients_for_session(server, name, origin.client_id, request.kill_other_clients,
                                                         origin.hooks);
    }

    // Needs the session to exist, so it comes after creation has succeeded.
    alerts::schedule_silence_timer_sync(server, name);
    // Awaited from a local: GCC 12 destroys a converted temporary argument
    // of an awaited call twice.
    core::LifecycleEvent created_event = core::lifecycle::SessionCreated{name};
    co_await emit(server, std::move(created_event), origin.hooks);
    proto::NewSessionResponse answer{name, request.detached, std::nullopt};
    if (request.print_session_info) {
        // Collected before the state lock is taken, in the same order as in list_sessions.
        const SessionAttachedCounts counts = co_await format_runtime::collect_attached_counts(server);
        auto printed = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<std::string> {
            // The lock was released after creation and the event has been emitted since, so the
            // session may already have been killed or renamed.
            if (!state.sessions.session(name)) return std::unexpected(ZenkError::session_not_found(name.str()));
            // Holds a pointer to counts, which therefore has to stay alive until rendering is
            // done.
            const FormatRequester requester{.attached = &counts};
            // The session's first window and pane are in the context too: a
            // script learns the new pane's id from `-F '#{pane_id}'`.
            return format_runtime::render_runtime_template(
                       request.print_format.value_or(std::string(kNewSessionPrintFormat)),
                       RuntimeFormatContext::for_target(state, proto::Target{name}, requester), false) +
                   "\n";
        });
        if (!printed) co_return error_response(printed.error());
        answer.output = proto::CommandOutput{std::vector<std::uint8_t>(printed->begin(), printed->end())};
    }
    co_return Response::from(std::move(answer));
}

// A missing session is a normal answer of false and not an error. It can show up in two ways: as a
// lookup that succeeds with an empty value, or as an InvalidTarget error.
asio::awaitable<HandleOutcome> commands::has_session(const ServerContext& server, SessionName target,
                                                     const RequestOrigin&) {
    auto found = co_await road::under_state_lock(server, [&](ServerState& state) {
        return target_support::resolve_session_lookup(state.sessions, "has-session", target);
    });
    if (found) co_return Response::from(proto::HasSessionResponse{found->has_value()});
    const ZenkError& error = found.error();
    // Matches on the wording of the message, so changing that text where the lookup produces it
    // would turn a plain "no" into a failed command. Other invalid targets are still reported as
    // errors.
    if (error.kind() == ZenkError::Kind::InvalidTarget && error.reason().starts_with("can't find session: ")) {
        co_return Response::from(proto::HasSessionResponse{false});
    }
    co_return error_response(error);
}

// Covers three requests: clearing a session's alerts, killing one session, and killing all but
// one. Both kinds of killing first build a list of doomed sessions and then share the same steps:
// send clients away, remove state under the lock, then clean up from the ids collected there.
asio::awaitable<HandleOutcome> commands::kill_session(const ServerContext& server, proto::KillSessionRequest request,
                                                      const RequestOrigin& origin) {
    auto resolved = co_await road::under_state_lock(server, [&](ServerState& state) {
        return target_support::resolve_existing_session_target(state.sessions, "kill-session", request.target);
    });
    if (!resolved) co_return error_response(resolved.error());
    const SessionName name = *resolved;

    // This branch returns on its own and kills nothing, even if the request also asks to kill the
    // other sessions.
    if (request.clear_alerts) {
        auto cleared = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<void> {
            core::Session* session = state.sessions.session_mut(name);
            // Looked up again because the lock was released after the target was resolved.
            if (!session) return std::unexpected(ZenkError::session_not_found(name.str()));
            for (auto& [index, window] : session->windows) {
                // The ~ operator widens to int, so the cast brings the mask back to the width of
                // the flags. Bits outside the mask are kept.
                window.alert_flags &= static_cast<std::uint8_t>(~core::kAlertMask);
                // Alerts are also recorded per window link in the session, so clearing the
                // window's own flags is not enough.
                session->clear_all_winlink_alert_flags(index);
            }
            return {};
        });
        if (!cleared) co_return error_response(cleared.error());
        co_await refresh_attached_session(server, name);
        co_await control::refresh_control_session(server, name);
        co_return Response::from(proto::KillSessionResponse{true});
    }

    auto listed =
        co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<std::vector<SessionName>> {
            if (!state.sessions.contains_session(name))
                return std::unexpected(ZenkError::session_not_found(name.str()));
            // When all others are to go and the target is the only session, the list is empty: the
            // loops below do nothing and the command still succeeds.
            if (!request.kill_all_except_target) return std::vector<SessionName>{name};
            std::vector<SessionName> others;
            for (const auto& [other, session] : state.sessions.iter()) {
                if (other != name) others.push_back(other);
            }
            // Sorting by name fixes the order in which clients are sent away and closing events
            // are emitted, whatever order the session table iterates in.
            std::sort(others.begin(), others.end(),
                      [](const SessionName& a, const SessionName& b) { return a.str() < b.str(); });
            return others;
        });
    if (!listed) co_return error_response(listed.error());
    for (const SessionName& doomed : *listed) {
        co_await exit_attached_session(server, doomed);
        // Stops timers that would otherwise fire for a session that is gone.
        alerts::cancel_silence_timers_of(server, doomed);
    }

    // Filled under the lock and used after it, when the removed sessions can no longer be looked
    // up.
    std::vector<proto::PaneId> panes;
    std::vector<core::events::PaneOutputSubscriptionKey> subscribed_panes;
    std::vector<core::LifecycleEvent> events;
    auto removed = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<void> {
        // A first pass checks every session before the second removes any, so missing terminals on
        // the third of three sessions leave the first two in the state as well.
        for (const SessionName& doomed : *listed) {
            // A session that went away after the list was built is skipped, as its removal is
            // already done.
            if (!state.sessions.contains_session(doomed)) continue;
            // Only a session that is its own runtime owner must have terminals; one whose runtime
            // belongs to another session passes. With no owner recorded, the session counts as its
            // own.
            if (state.sessions.runtime_owner(doomed).value_or(doomed) == doomed &&
                !state.contains_session_terminals(doomed)) {
                return std::unexpected(ZenkError::server("missing pane terminals for session " + doomed.str()));
            }
        }
        for (const SessionName& doomed : *listed) {
            if (!state.sessions.contains_session(doomed)) continue;
            // Read before the removal, because the subscription keys below need the owner and the
            // session is gone afterwards.
            auto owner = state.sessions.runtime_owner(doomed);
            auto gone = state.remove_session_with_state(doomed);
            if (!gone) return std::unexpected(gone.error());
            // The id comes from the removed session object, since the state no longer holds it.
            events.push_back(core::lifecycle::SessionClosed{doomed, gone->id.value});
            // A pane another session still shows (a group member's, a
            // linked window's) keeps running, with its snapshots and
            // subscriptions.
            for (const auto& [index, window] : gone->windows) {
                for (const core::Pane& pane : window.panes) {
                    if (state.pane_lifecycles.contains(pane.id)) continue;
                    panes.push_back(pane.id);
                    // Subscriptions are keyed by the runtime owner, which for a grouped session
                    // may be a different session from the one being killed.
                    subscribed_panes.push_back({owner.value_or(doomed), pane.id.value});
                    // Keeps the mark from pointing at a pane that no longer exists.
                    if (state.marked_pane == pane.id) state.marked_pane.reset();
                }
            }
        }
        return {};
    });
    if (!removed) co_return error_response(removed.error());
    forget_pane_snapshot_coalescers(server, panes);
    control::cleanup_pane_output_subscriptions(server, subscribed_panes);
    for (auto& event : events) co_await emit(server, std::move(event), origin.hooks);
    // Takes the whole list, including sessions that had already vanished before the removal.
    remove_session_leases(server, *listed);
    // Comes last, after the events have been emitted, and is the counterpart of the cancel call in
    // new_session_ext.
    co_await queue_shutdown_if_server_empty(server);
    co_return Response::from(proto::KillSessionResponse{true});
}

asio::awaitable<HandleOutcome> commands::list_sessions(const ServerContext& server, proto::ListSessionsRequest request,
                                                       const RequestOrigin&) {
    // Counted before the state lock: the client registries come first in the
    // lock order.
    const SessionAttachedCounts counts = co_await format_runtime::collect_attached_counts(server);
    // Held until the answer is built and nothing is awaited from here on, so the rows, their order
    // and the rendered lines all describe the same state.
    auto state = co_await server.state().lock();
    ListSessionSortOrder order = ListSessionSortOrder::Name;
    if (request.sort_order) {
        order = parse_list_session_sort_order(*request.sort_order);
        if (order == ListSessionSortOrder::Invalid) {
            co_return error_response(ZenkError::server("invalid sort order: " + *request.sort_order));
        }
    }
    std::vector<ListSessionSnapshot> rows;
    for (const auto& [name, session] : state->sessions.iter()) {
        rows.push_back(ListSessionSnapshot{name, static_cast<std::int64_t>(session.created),
                                           static_cast<std::int64_t>(session.activity), session.id.value});
    }
    // Reversing negates the key comparison but not the tie-break. Two sessions created in the same
    // second, alpha and beta, come out as alpha, beta in both directions; when sorting by name the
    // name is the key, so there the order does turn round.
    std::stable_sort(rows.begin(), rows.end(), [&](const ListSessionSnapshot& a, const ListSessionSnapshot& b) {
        int by_key = compare_by(order, a, b);
        if (request.reversed) by_key = -by_key;
        if (by_key != 0) return by_key < 0;
        return a.name.str() < b.name.str();
    });
    // Anyone allowed to connect may list sessions, read-only peers too, and
    // the handler does not know which one asks: the server's environment
    // stays out of these formats.
    const FormatRequester requester{.attached = &counts, .read_only = true};
    std::string text;
    AnswerBudget budget;
    for (const ListSessionSnapshot& row : rows) {
        if (!state->sessions.session(row.name)) continue;
        const RuntimeFormatContext context = RuntimeFormatContext::for_session(*state, row.name, requester);
        if (request.filter) {
            std::string keep = format_runtime::render_runtime_template(*request.filter, context, false);
            // A row is dropped when its filter renders to nothing or to exactly "0"; other text,
            // "00" included, keeps it.
            if (keep.empty() || keep == "0") continue;
        }
        // With the default template, an attached session web with two windows and no group reads
        // "web: 2 windows (created ...) (attached)"; the group part renders to nothing.
        const std::string line = format_runtime::render_runtime_template(
            request.format ? std::string_view(*request.format) : kListSessionsTemplate, context, false);
        // Going over the budget refuses the whole answer, so a caller never takes a cut-off list
        // for a complete one. Rows the filter dropped do not count.
        if (!budget.add(line)) co_return error_response(AnswerBudget::error());
        text += line;
        text += "\n";
    }
    co_return Response::from(
        proto::ListSessionsResponse{proto::CommandOutput{std::vector<std::uint8_t>(text.begin(), text.end())}});
}

// Moves everything that refers to the session by name over to the new one: the state, the attached
// clients, the control clients and the silence timers. The event and the refresh then use the new
// name.
asio::awaitable<HandleOutcome> commands::rename_session(const ServerContext& server,
                                                        proto::RenameSessionRequest request,
                                                        const RequestOrigin& origin) {
    auto resolved = co_await road::under_state_lock(server, [&](ServerState& state) {
        return target_support::resolve_existing_session_target(state.sessions, "rename-session", request.target);
    });
    if (!resolved) co_return error_response(resolved.error());
    const SessionName old_name = *resolved;
    const SessionName new_name = request.new_name;
    // Must come before the duplicate check, which would otherwise find the session itself and
    // refuse. Renaming to the same name succeeds and emits no event.
    if (old_name == new_name) co_return Response::from(proto::RenameSessionResponse{new_name});
    {
        auto state = co_await server.state().lock();
        if (state->sessions.contains_session(new_name)) {
            co_return error_response(ZenkError::duplicate_session(new_name.str()));
        }
        if (auto renamed = state->rename_session(old_name, new_name); !renamed) {
            co_return error_response(renamed.error());
        }
        auto attached = co_await server.attached_clients().lock();
        for (auto& [pid, client] : attached->clients_mut()) {
            // Attached clients hold their session by name, so one left with the old name would no
            // longer match its session.
            if (client.session_name == old_name) client.session_name = new_name;
        }
    }
    {
        auto control = co_await server.control_clients().lock();
        control::rename_control_session_in(*control, old_name, new_name);
    }
    // Timers are tied to the session's name, so the old ones are cancelled and new ones set up
    // instead of being carried over.
    alerts::cancel_silence_timers_of(server, old_name);
    alerts::schedule_silence_timer_sync(server, new_name);
    core::LifecycleEvent renamed_event = core::lifecycle::SessionRenamed{new_name};
    co_await emit(server, std::move(renamed_event), origin.hooks);
    // Finds clients by the new name, so it relies on the registry update above.
    co_await refresh_attached_session(server, new_name);
    co_return Response::from(proto::RenameSessionResponse{new_name});
}

}  // namespace zenk::server
