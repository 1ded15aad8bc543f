// server-access: lists the access list, or adds, changes or removes a user.
#include "commands/server_access.hpp"

#include <string>
#include <utility>
#include <vector>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/server_context.hpp"
#include "access/server_access.hpp"
#include "handling/error_response.hpp"
#include "handling/commands.hpp"
#include "handling/handle_outcome.hpp"
#include "clients/client_access.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "hooks/hook_runtime.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"

namespace zenk::server {

namespace {

// Handles one access request from validation to answer: a list request is rendered at once, while
// any other resolves the named user to a uid and refuses uid 0 and the server's owner before it
// touches the store. For a denied user, disconnect_clients_by_uid ends the live clients and the
// uid then leaves the store. Other changes go into the store first and are then passed on to
// clients that are already connected. The store and the two client registries are visited
// separately, with whatever is needed later copied out.
proto::Response output_response(std::string_view text) {
    proto::ServerAccessResponse response;
    response.output.stdout.assign(text.begin(), text.end());
    return proto::Response::from(std::move(response));
}

}  // namespace

// Works in two rounds, attached clients and then control clients. Each round copies what it needs
// inside a block that holds the registry's lock and acts after the block ends, so this function
// holds no registry lock while an event is emitted.
boost::asio::awaitable<void> disconnect_clients_by_uid(const ServerContext& server, std::uint32_t uid) {
    std::vector<std::pair<std::uint32_t, proto::SessionName>> attached_of_user;
    std::vector<async::Sender<AttachControl>> senders;
    {
        auto attached = co_await server.attached_clients().lock();
        for (const auto& [pid, client] : attached->clients()) {
            if (client.uid != uid) continue;
            attached_of_user.emplace_back(pid, client.session_name);
            // Pushed in step with attached_of_user, so index i means the same client in both
            // vectors.
            senders.push_back(client.control);
        }
    }
    for (std::size_t i = 0; i < attached_of_user.size(); ++i) {
        // The event follows only a send that succeeded; a client that could not be told to detach
        // is passed over.
        if (senders[i].send(AttachControl{AttachControl::Kind::Detach, "server-access"})) {
            const auto& [pid, session] = attached_of_user[i];
            // Awaited from a local: GCC 12 destroys a converted temporary
            // argument of an awaited call twice.
            core::LifecycleEvent event = core::lifecycle::ClientDetached{session, std::to_string(pid)};
            co_await emit(server, std::move(event), HookRuntime{});
        }
    }

    std::vector<std::uint32_t> control_of_user;
    {
        auto control = co_await server.control_clients().lock();
        for (const auto& [pid, client] : control->clients()) {
            if (client.uid == uid) control_of_user.push_back(pid);
        }
    }
    for (std::uint32_t pid : control_of_user) {
        std::string reason = "access not allowed";
        auto ended = co_await exit_control_client(server, pid, std::move(reason));
        // The first test asks whether the call succeeded, the second whether it returned a session
        // name. The event needs that name, so a pid that lacks either gets none.
        if (ended && *ended) {
            core::LifecycleEvent event = core::lifecycle::ClientDetached{**ended, std::to_string(pid)};
            co_await emit(server, std::move(event), HookRuntime{});
        }
    }
}

boost::asio::awaitable<HandleOutcome> commands::server_access(const ServerContext& server, proto::ServerAccessRequest request,
                                                       const RequestOrigin&) {
    if (auto valid = validate_server_access_request(request); !valid) {
        co_return error_response(std::move(valid).error());
    }
    auto& access = server.server_access();
    if (request.list) {
        co_return output_response(access.with([](const ServerAccessStore& store) { return store.render_list(); }));
    }
    // Without list the request has to name a user; this dereference relies on the validation above
    // for that.
    auto resolved = resolve_user(*request.user);
    if (!resolved) {
        co_return error_response(std::move(resolved).error());
    }
    const auto& [name, uid] = *resolved;
    const auto [owner_uid, owner_identity] = access.with([](const ServerAccessStore& store) {
        return std::pair{store.owner_uid(), store.owner_identity()};
    });
    // Refused for every kind of change, deny included, so that root and the owner can be neither
    // removed nor narrowed to read-only.
    if (uid == 0 || uid == owner_uid || uid == owner_identity) {
        co_return error_response(proto::ZenkError::server(name + " owns the server, can't change access"));
    }

    if (request.deny) {
        // Checked before anything is disconnected, so denying a user who is not listed ends no
        // client.
        if (!access.with([uid](const ServerAccessStore& store) { return store.contains(uid); })) {
            co_return error_response(proto::ZenkError::server("user " + name + " not found"));
        }
        // Plain connections of this user check their mode before every
        // request; attached and control clients are ended here.
        co_await disconnect_clients_by_uid(server, uid);
        if (auto removed = access.with([uid](ServerAccessStore& store) { return store.remove(uid); }); !removed) {
            co_return error_response(std::move(removed).error());
        }
        co_return output_response("");
    }

    auto changed = access.with([&](ServerAccessStore& store) -> std::expected<void, proto::ZenkError> {
        const bool listed = store.contains(uid);
        if (request.add && listed) {
            return std::unexpected(proto::ZenkError::server("user " + name + " is already added"));
        }
        // An unlisted user is entered as read-write first, and a flag then settles the mode.
        // Adding with read_only writes ReadWrite and then ReadOnly; a listed user given only
        // read_only skips this step and goes straight to ReadOnly.
        if (request.add || (!listed && (request.read_only || request.write))) {
            if (auto set = store.set_mode(uid, AccessMode::ReadWrite); !set) {
                return set;
            }
        }
        if (request.write) {
            if (auto set = store.set_mode(uid, AccessMode::ReadWrite); !set) {
                return set;
            }
        }
        if (request.read_only) {
            if (auto set = store.set_mode(uid, AccessMode::ReadOnly); !set) {
                return set;
            }
        }
        return {};
    });
    if (!changed) {
        co_return error_response(std::move(changed).error());
    }
    // A plain add sets neither flag and so leaves live clients alone.
    if (request.write) {
        co_await update_live_access_mode(server, uid, AccessMode::ReadWrite);
    } else if (request.read_only) {
        co_await update_live_access_mode(server, uid, AccessMode::ReadOnly);
    }
    co_return output_response("");
}

}  // namespace zenk::server
