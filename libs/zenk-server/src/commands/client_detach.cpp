// detach-client and suspend-client, and the detach of one attached client
// that attach-session and new-session share.
#include <string>
#include <utility>
#include <vector>

#include "handling/road.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/proto/request_payload.hpp"
#include "client_modes/client_departure.hpp"
#include "clients/attach_registry.hpp"
#include "clients/client_registries.hpp"
#include "clients/client_runtime.hpp"
#include "hooks/hook_runtime.hpp"
#include "clients/client_access.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "handling/client_detach.hpp"
#include "views/attach_sending.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace client_detach_impl {

// Puts the command's name in front, as in "suspend-client requires an attached client".
proto::ZenkError requires_attached(std::string_view command) {
    return proto::ZenkError::server(std::string(command) + " requires an attached client");
}

// Announces a detach with the session left and the client id as decimal text. Callers use it only
// after the detach succeeded and once their registry lock is released.
asio::awaitable<void> emit_detached(const ServerContext& handler, proto::SessionName session, std::uint32_t client,
                                    const HookRuntime& hooks) {
    core::LifecycleEvent event = core::lifecycle::ClientDetached{std::move(session), std::to_string(client)};
    co_await emit(handler, std::move(event), hooks);
}

}  // namespace client_detach_impl

// Sends one attached client the control message that detaches it. On success it returns a session
// name, which most callers put into the detach event. No event is raised here, so that stays the
// caller's job.
asio::awaitable<proto::Result<proto::SessionName>> detach_attach_client_with_mode(
    const ServerContext& server, std::optional<std::string> shell_command, std::string_view command,
    std::uint32_t client, bool kill, std::optional<std::uint32_t> requester_user) {
    // The plain path needs no requester user, which is why attach-session can leave it out. kill
    // counts only here: with a shell command, detach_exec is sent whatever kill says.
    if (!shell_command) {
        AttachControl control = kill ? AttachControl::detach_kill() : AttachControl::detach();
        control.command = std::string(command);
        co_return co_await send_attach_control(server, client, std::move(control), std::nullopt, command);
    }
    // The name is copied out because the entry may be used only under the lock, and the lock has
    // to end before the shell command is prepared and the message sent.
    std::optional<proto::SessionName> session;
    {
        auto attached = co_await server.attached_clients().lock();
        const ActiveAttach* found = attached->find(client);
        if (found == nullptr) co_return std::unexpected(client_detach_impl::requires_attached(command));
        // The command runs as the client's own user, in its terminal: only
        // that user may choose it.
        if (!requester_user || *requester_user != found->uid) {
            // An unknown requester user is refused just like a different one, so a caller that
            // passes a shell command must also pass the user.
            co_return std::unexpected(
                proto::ZenkError::server(std::string(command) + " -E cannot run a command for another user's client"));
        }
        session = found->session_name;
    }
    auto shell = co_await attach_shell_command_for_session(server, *session, std::move(*shell_command));
    if (!shell) co_return std::unexpected(std::move(shell).error());
    AttachControl control = AttachControl::detach_exec(std::move(*shell));
    control.command = std::string(command);
    co_return co_await send_attach_control(server, client, std::move(control), std::nullopt, command);
}

// Detaches the session's attached clients except keep, one after another, with an event for each
// that succeeds.
asio::awaitable<void> detach_other_attach_clients_for_session(const ServerContext& server,
                                                              const proto::SessionName& session, std::uint32_t keep,
                                                              bool kill, HookRuntime hooks) {
    // The ids are collected first so that the registry lock is not held while clients are detached
    // and hooks run.
    std::vector<std::uint32_t> others;
    {
        auto attached = co_await server.attached_clients().lock();
        others = attach_registry::attached_client_pids_for_session(*attached, session, keep);
    }
    for (std::uint32_t client : others) {
        auto detached = co_await detach_attach_client_with_mode(server, std::nullopt, "attach-session", client, kill);
        // A client that left after the ids were read gives an error here. It gets no event, and
        // the loop goes on with the rest.
        if (detached) co_await client_detach_impl::emit_detached(server, std::move(*detached), client, hooks);
    }
}

asio::awaitable<HandleOutcome> commands::detach_client(const ServerContext& server, proto::NoPayload,
                                                       const RequestOrigin& origin) {
    // An empty request names no session or client, so the extended form works from the requester's
    // own id.
    proto::DetachClientExtRequest request;
    co_return co_await detach_client_ext(server, std::move(request), origin);
}

// Handles three forms in order: all clients of one session, all clients but one, or a single
// client. The group forms answer with success even if some detaches fail, while the single form
// returns its error.
asio::awaitable<HandleOutcome> commands::detach_client_ext(const ServerContext& server,
                                                           proto::DetachClientExtRequest request,
                                                           const RequestOrigin& origin) {
    using road::error_response;
    constexpr std::string_view kCommand = "detach-client";
    std::optional<std::uint32_t> requester_user;
    // Looked up only for a shell command, the one case in which the detach helper compares users.
    if (request.exec_command) requester_user = co_await requester_user_id(server, origin.client_id);

    if (request.target_session) {
        // Checked before any client is detached, so a contradictory request changes nothing.
        if (request.target_client) {
            co_return error_response(proto::ZenkError::server("detach-client accepts -t or -s, not both"));
        }
        // Collected under a lock that ends before the loop, since the detach helper takes this
        // same registry lock itself when there is a shell command.
        std::vector<std::uint32_t> clients;
        {
            auto attached = co_await server.attached_clients().lock();
            clients =
                attach_registry::attached_client_pids_for_session(*attached, *request.target_session, std::nullopt);
        }
        for (std::uint32_t client : clients) {
            // The shell command is copied for each client, because the helper consumes its
            // argument and the next round needs it again.
            auto detached = co_await detach_attach_client_with_mode(server, request.exec_command, kCommand, client,
                                                                    request.kill_on_detach, requester_user);
            // With three clients of which one has just left, two events are raised and the request
            // still succeeds.
            if (detached)
                co_await client_detach_impl::emit_detached(server, *request.target_session, client, origin.hooks);
        }
        co_return proto::Response::from(proto::DetachClientResponse{});
    }

    // A view into the request, which this coroutine holds by value, so the text stays valid across
    // the awaits below.
    std::optional<std::string_view> target;
    if (request.target_client) target = *request.target_client;

    // Here the target names the client to keep. With clients 11, 12 and 13 and a target that
    // resolves to 12, clients 11 and 13 are detached, whichever sessions they are on. A target
    // that can't be resolved fails before anyone is detached.
    if (request.all_other_clients) {
        auto keep = co_await resolve_target_attach_client_pid(server, kCommand, target, origin.client_id);
        if (!keep) co_return error_response(std::move(keep).error());
        std::vector<std::uint32_t> clients;
        {
            auto attached = co_await server.attached_clients().lock();
            clients = attach_registry::attached_client_pids_except(*attached, *keep);
        }
        for (std::uint32_t client : clients) {
            auto detached = co_await detach_attach_client_with_mode(server, request.exec_command, kCommand, client,
                                                                    request.kill_on_detach, requester_user);
            if (detached)
                co_await client_detach_impl::emit_detached(server, std::move(*detached), client, origin.hooks);
        }
        co_return proto::Response::from(proto::DetachClientResponse{});
    }

    auto client = co_await resolve_target_managed_client(server, kCommand, target, origin.client_id);
    if (!client) co_return error_response(std::move(client).error());
    // Control clients are not in the attached registry, so they are ended through their own call
    // and not through the detach helper.
    if (client->kind == ManagedClient::Kind::Control) {
        auto ended = co_await exit_control_client(server, client->id, std::string());
        if (!ended) co_return error_response(std::move(ended).error());
        // Two layers are unwrapped here: the outer result is an error or success, and the inner
        // optional may be empty, in which case the request succeeds without an event.
        if (*ended) co_await client_detach_impl::emit_detached(server, std::move(**ended), client->id, origin.hooks);
        co_return proto::Response::from(proto::DetachClientResponse{});
    }
    auto detached = co_await detach_attach_client_with_mode(server, request.exec_command, kCommand, client->id,
                                                            request.kill_on_detach, requester_user);
    // With a single client the failure is the whole outcome, so it goes back to the requester.
    if (!detached) co_return error_response(std::move(detached).error());
    co_await client_detach_impl::emit_detached(server, std::move(*detached), client->id, origin.hooks);
    co_return proto::Response::from(proto::DetachClientResponse{});
}

// Marks the client as suspended and sends it the suspend message. The answer names the client even
// when the message could not be delivered and its entry was removed.
asio::awaitable<HandleOutcome> commands::suspend_client(const ServerContext& server, std::optional<std::string> target,
                                                        const RequestOrigin& origin) {
    std::optional<std::string_view> written;
    if (target) written = *target;
    auto client = co_await resolve_target_attach_client_pid(server, "suspend-client", written, origin.client_id);
    if (!client) co_return road::error_response(std::move(client).error());
    // Carries a removed entry out of the locked block, so that the departure step runs after the
    // registry lock is released. It stays empty when the message was delivered.
    std::optional<ActiveAttach> gone;
    {
        auto attached = co_await server.attached_clients().lock();
        ActiveAttach* found = attached->find_mut(*client);
        // The client was resolved in an earlier step, so it may have left before this lock was
        // taken.
        if (found == nullptr) {
            co_return road::error_response(client_detach_impl::requires_attached("suspend-client"));
        }
        // The mark and the message are made under one lock, so no other holder of the registry
        // lock sees one without the other.
        found->suspended = true;
        if (!found->control.send(AttachControl::suspend())) gone = attached->remove(*client);
    }
    // A client whose task has gone leaves the registry here.
    co_await client_modes::client_departed(server, std::move(gone));
    co_return proto::Response::from(proto::SuspendClientResponse{std::to_string(*client)});
}

}  // namespace zenk::server
