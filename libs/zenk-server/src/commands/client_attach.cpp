// attach-session: chooses and prepares a session, then answers a new
// client with the attach upgrade, or moves a requester that is already a
// client to the session.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "zenk/types/terminal_size_limit.hpp"
#include "handling/road.hpp"
#include "zenk/os/process.hpp"
#include "zenk/proto/request_payload.hpp"
#include "clients/attach_registry.hpp"
#include "views/attach_target_composition.hpp"
#include "clients/client_registries.hpp"
#include "clients/client_runtime.hpp"
#include "control/control_registry.hpp"
#include "hooks/layout_notices.hpp"
#include "handling/dispatch.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "hooks/hook_runtime.hpp"
#include "handling/client_detach.hpp"
#include "handling/client_switching.hpp"
#include "handling/client_attach.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace client_attach_impl {

// Facts about one session, copied out under the state lock so that preferred_session_name can
// count clients and rank the sessions after the lock is gone.
struct SessionCandidate {
    proto::SessionName name;
    proto::SessionId id;
    // Stays false unless the active window exists and its active pane has a pid whose process is
    // running.
    bool live = false;
    // An empty optional compares less than one with a value, so ranks_below needs no extra case
    // for a session that was never attached.
    std::optional<std::uint64_t> last_attached;
    std::uint64_t activity = 0;
    std::uint64_t created = 0;
};

// True when `a` ranks below `b`: attached longer ago (never attached lowest),
// then less active, older, a smaller id; all equal, the greater name.
bool ranks_below(const SessionCandidate& a, const SessionCandidate& b) {
    // Each key decides only when the two values differ; equal values fall through to the next key.
    // With last_attached 50 against 40 the session at 50 ranks higher, however active the other
    // one is. std::max_element needs this to stay a strict ordering, so use < and never <=.
    if (a.last_attached != b.last_attached) return a.last_attached < b.last_attached;
    if (a.activity != b.activity) return a.activity < b.activity;
    if (a.created != b.created) return a.created < b.created;
    if (a.id != b.id) return a.id < b.id;
    // The comparison is reversed here so that the alphabetically first name wins a full tie: "b" >
    // "a" puts "b" below "a", and max_element returns "a".
    return a.name.str() > b.name.str();
}

HandleOutcome answer(proto::Response response) { return HandleOutcome{std::move(response)}; }

// Ends a request with an error response and no attach upgrade, so the requester does not become an
// attached client.
HandleOutcome failed(proto::ZenkError error) { return answer(road::error_response(std::move(error))); }

}  // namespace client_attach_impl

asio::awaitable<HandleOutcome> commands::attach_session(const ServerContext& server, proto::SessionName target,
                                                        const RequestOrigin& origin) {
    proto::AttachSessionExtRequest request;
    request.target = std::move(target);
    co_return co_await attach_session_ext(server, std::move(request), origin);
}

asio::awaitable<HandleOutcome> commands::attach_session_ext(const ServerContext& server,
                                                            proto::AttachSessionExtRequest request,
                                                            const RequestOrigin& origin) {
    proto::AttachSessionExt2Request wide;
    // The text must be copied before the next line moves the name away. With both fields set,
    // attach_session_ext2 starts from the name and then replaces it with what apply_switch_target
    // returns for the text. With no target both stay empty and the preferred session is used.
    if (request.target) wide.target_spec = request.target->str();
    wide.target = std::move(request.target);
    wide.detach_other_clients = request.detach_other_clients;
    wide.kill_other_clients = request.kill_other_clients;
    wide.read_only = request.read_only;
    wide.skip_environment_update = request.skip_environment_update;
    wide.flags = std::move(request.flags);
    // The client size, client terminal and working directory are not set by this narrower form and
    // keep their defaults.
    co_return co_await attach_session_ext2(server, std::move(wide), origin);
}

asio::awaitable<HandleOutcome> commands::attach_session_ext2(const ServerContext& server,
                                                             proto::AttachSessionExt2Request request,
                                                             const RequestOrigin& origin) {
    using client_attach_impl::failed;
    // A client's terminal larger than the largest window is shown as much of
    // it as fits: the window is fitted to that, never to the size asked.
    if (request.client_size) request.client_size = clamp_terminal_size(*request.client_size);
    proto::SessionName session;
    // The session is settled in two steps: the given name or else the preferred session, then the
    // target spec, whose result overrides either.
    if (request.target) {
        session = *request.target;
    } else {
        auto preferred = co_await preferred_session_name(server);
        if (!preferred) co_return failed(std::move(preferred).error());
        session = std::move(*preferred);
    }
    if (request.target_spec) {
        auto chosen = co_await apply_switch_target(server, *request.target_spec, false);
        if (!chosen) co_return failed(std::move(chosen).error());
        session = std::move(*chosen);
    }

    ClientFlags flags;
    // An unknown flag name ends the request here, before the working directory, the environment or
    // other clients are touched.
    if (request.flags) {
        auto named = ClientFlags::from_flag_names(*request.flags);
        if (!named) co_return failed(std::move(named).error());
        flags = *named;
    }
    // This has to follow the parsing above, which assigns the whole flag set and would wipe these
    // two bits. A read-only client also ignores size, whatever flags were named.
    if (request.read_only) {
        flags.set(ClientFlags::kReadOnly, true);
        flags.set(ClientFlags::kIgnoreSize, true);
    }

    if (request.working_directory) {
        if (auto set = co_await update_session_cwd_from_template(server, session, *request.working_directory); !set) {
            co_return failed(std::move(set).error());
        }
    }

    // The snapshot can be absent. The two terminal helpers then get a null pointer, and the
    // session environment below is left as it is.
    const std::optional<ClientEnvironment> environment = client_environment_snapshot(origin.client_id);
    const proto::ClientTerminalContext effective =
        effective_client_terminal_context(environment ? &*environment : nullptr, request.client_terminal);
    // Used only for a new client, in the composed target and in the upgrade; the switch paths
    // below do not take it.
    const render::OuterTerminalContext terminal =
        render::OuterTerminalContext::from_environment(environment ? &*environment : nullptr)
            .with_client_terminal(effective);

    // The block ends the state lock before the detach and resize steps, which are awaited and must
    // be free to take locks of their own.
    if (environment && !request.skip_environment_update) {
        auto state = co_await server.state().lock();
        update_environment_from_client(*state, session, *environment);
    }

    // The requester's id is the one to keep, so a client that attaches again to its own session
    // does not detach itself. When both options are set, kill wins, because only
    // kill_other_clients is passed on. A client that can't be detached does not stop the attach.
    if (request.detach_other_clients || request.kill_other_clients) {
        co_await detach_other_attach_clients_for_session(server, session, origin.client_id, request.kill_other_clients,
                                                         origin.hooks);
    }

    auto resized = co_await resize_session_for_client_and_announce(server, session, request.client_size);
    if (!resized) {
        co_return failed(std::move(resized).error());
    }

    // These decide between three endings: switch an attached client, switch a control client, or
    // upgrade a new one. The control registry is read only when the first lookup finds nothing,
    // and each lock is released before the next is taken.
    bool is_attached = false;
    bool is_control = false;
    bool control_read_only = false;
    {
        auto registry = co_await server.attached_clients().lock();
        is_attached = registry->find(origin.client_id) != nullptr;
    }
    if (!is_attached) {
        auto registry = co_await server.control_clients().lock();
        if (const ActiveControl* control = registry->find(origin.client_id)) {
            is_control = true;
            // Copied out because the entry pointer may be used only while the registry lock is
            // held.
            control_read_only = control->access_mode == AccessMode::ReadOnly;
        }
    }

    if (is_attached) {
        // The flags replace the client's whole set. An attach that names no flags and is not
        // read-only therefore resets the client to the default set, apart from the bits its access
        // mode forces. They are stored before the switch, and a client that has left meanwhile
        // ends the request here.
        if (auto set = co_await set_attached_client_flags(server, origin.client_id, flags); !set)
            co_return failed(std::move(set).error());
        co_return client_attach_impl::answer(co_await switch_managed_client_to_session(
            server, ManagedClient{ManagedClient::Kind::Attached, origin.client_id}, session, origin.client_id,
            request.skip_environment_update, origin.hooks));
    }
    if (is_control) {
        // A read-only peer's attach carries the read-only flag the access
        // policy gave it: its control client is read-only already, and
        // attaches as such.
        if ((request.read_only && !control_read_only) || request.flags) {
            // A request reaches this when it asks for read-only on a control client that can
            // write, or when it carries a flag list at all, even beside an allowed read-only.
            co_return failed(
                proto::ZenkError::server("attach-session client flags are not available for control clients"));
        }
        co_return client_attach_impl::answer(co_await switch_managed_client_to_session(
            server, ManagedClient{ManagedClient::Kind::Control, origin.client_id}, session, origin.client_id,
            request.skip_environment_update, origin.hooks));
    }

    // Clients on the session from both registries, each read under its own lock, so the sum is a
    // close snapshot and not one atomic count.
    std::uint64_t count = 0;
    {
        auto registry = co_await server.attached_clients().lock();
        count = attach_registry::attached_count(*registry, session);
    }
    {
        auto registry = co_await server.control_clients().lock();
        count += control::control_attached_count(*registry, session);
    }
    // The new client is in neither registry yet, so it is added by hand: two attached and one
    // control client give 4. At the maximum the count stays put instead of wrapping to 0.
    if (count < std::numeric_limits<std::uint64_t>::max()) ++count;
    // Declared outside the block so the result outlives the state lock; the error is only a
    // starting value that the block overwrites.
    proto::Result<AttachTarget> target = std::unexpected(proto::ZenkError::server("no target"));
    {
        auto state = co_await server.state().lock();
        target = attach_target_for_session_with_prompt(*state, session, count, std::nullopt, terminal);
    }
    if (!target) co_return failed(std::move(target).error());
    // Both ends are moved into the upgrade. Nothing here sends or receives; that falls to whoever
    // takes the upgrade over.
    auto [sender, receiver] = async::unbounded_channel<AttachControl>();
    // Stays empty when the client gave no size; otherwise it is the size already clamped at the
    // start.
    std::optional<ClientSize> size;
    if (request.client_size) size = ClientSize{request.client_size->cols, request.client_size->rows};
    AttachSessionUpgrade upgrade{session,
                                 terminal,
                                 std::move(sender),
                                 std::move(receiver),
                                 AttachSharedCells{},
                                 size,
                                 flags,
                                 std::make_unique<AttachTarget>(std::move(*target))};
    HandleOutcome outcome{proto::Response::from(proto::AttachSessionResponse{session})};
    // Only this path fills in attach. Switches and errors answer with a bare response.
    outcome.attach.emplace(std::move(upgrade));
    co_return outcome;
}

// Narrows the sessions in steps: those without clients if there are such, then those with a live
// active pane if there are such, then the highest under ranks_below. The name comes from a
// snapshot, so the session may be gone when the caller uses it, and later steps must still handle
// a missing session.
asio::awaitable<proto::Result<proto::SessionName>> preferred_session_name(const ServerContext& server) {
    using client_attach_impl::SessionCandidate;
    std::vector<SessionCandidate> candidates;
    {
        auto state = co_await server.state().lock();
        for (const auto& [name, session] : state->sessions.iter()) {
            SessionCandidate candidate{name,           session.id, false, session.last_attached, session.activity,
                                       session.created};
            if (const core::Window* window = session.window_at(session.active_window)) {
                auto pid = state->pane_pid_in_window(name, session.active_window, window->active_pane);
                candidate.live = pid && os::process::is_live(static_cast<pid_t>(*pid));
            }
            candidates.push_back(std::move(candidate));
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const SessionCandidate& a, const SessionCandidate& b) { return a.name.str() < b.name.str(); });
    // Must return before the selection below, which dereferences max_element's result and so needs
    // at least one candidate.
    if (candidates.empty()) co_return std::unexpected(proto::ZenkError::server("no sessions"));

    // counts[i] belongs to candidates[i], so the candidates must not be reordered or erased until
    // both have been read together.
    std::vector<std::uint64_t> counts;
    for (const SessionCandidate& candidate : candidates) {
        std::uint64_t count = 0;
        {
            auto registry = co_await server.attached_clients().lock();
            count = attach_registry::attached_count(*registry, candidate.name);
        }
        {
            auto registry = co_await server.control_clients().lock();
            count += control::control_attached_count(*registry, candidate.name);
        }
        counts.push_back(count);
    }
    // Having no clients matters more than being live. If A is live with one client and B is dead
    // with none, only B is kept, and B is chosen.
    std::vector<SessionCandidate> kept;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (counts[i] == 0) kept.push_back(candidates[i]);
    }
    // When every session has a client, all of them compete again.
    if (kept.empty()) kept = candidates;
    // Dead sessions are dropped only if a live one remains, so this can't empty the list.
    if (std::any_of(kept.begin(), kept.end(), [](const SessionCandidate& c) { return c.live; })) {
        std::erase_if(kept, [](const SessionCandidate& c) { return !c.live; });
    }
    co_return std::max_element(kept.begin(), kept.end(), client_attach_impl::ranks_below)->name;
}

// Expands the template under one state lock and stores the result under a second. The session can
// disappear between the two, so it is looked up both times and either miss returns
// session_not_found.
asio::awaitable<proto::Result<void>> update_session_cwd_from_template(const ServerContext& server,
                                                                      const proto::SessionName& session,
                                                                      std::string template_text) {
    std::string expanded;
    {
        auto state = co_await server.state().lock();
        if (!state->sessions.contains_session(session)) {
            co_return std::unexpected(proto::ZenkError::session_not_found(session.str()));
        }
        const RuntimeFormatContext context = RuntimeFormatContext::for_session(*state, session);
        expanded = format_runtime::render_runtime_template(template_text, context, false);
    }
    auto state = co_await server.state().lock();
    core::Session* found = state->sessions.session_mut(session);
    if (found == nullptr) co_return std::unexpected(proto::ZenkError::session_not_found(session.str()));
    // A template that expands to nothing clears the session's directory instead of storing an
    // empty path.
    found->set_cwd(expanded.empty() ? std::nullopt : std::optional<std::string>(std::move(expanded)));
    co_return proto::Result<void>{};
}

asio::awaitable<proto::Result<void>> set_attached_client_flags(const ServerContext& server, std::uint32_t client,
                                                               ClientFlags flags) {
    auto registry = co_await server.attached_clients().lock();
    ActiveAttach* entry = registry->find_mut(client);
    if (entry == nullptr)
        co_return std::unexpected(proto::ZenkError::server("attach-session requires an attached client"));
    // The access mode outranks the requested flags: a client limited to read-only keeps both bits
    // even if it attaches with a list that leaves them out. This must come before the assignment,
    // which overwrites the old set.
    if (entry->access_mode == AccessMode::ReadOnly) {
        flags.set(ClientFlags::kReadOnly, true);
        flags.set(ClientFlags::kIgnoreSize, true);
    }
    entry->flags = flags;
    co_return proto::Result<void>{};
}

}  // namespace zenk::server
