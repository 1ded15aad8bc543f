// server-access: lists the access list, or adds, changes or removes a user.
#include <utility>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/server_context.hpp"
#include "access/server_access.hpp"
#include "handling/error_response.hpp"
#include "handling/commands.hpp"
#include "handling/handle_outcome.hpp"
#include "clients/client_access.hpp"

namespace zenk::server {

namespace {

proto::Response output_response(std::string_view text) {
    proto::ServerAccessResponse response;
    response.output.stdout.assign(text.begin(), text.end());
    return proto::Response::from(std::move(response));
}

}  // namespace

boost::asio::awaitable<HandleOutcome> commands::server_access(const ServerContext& server, proto::ServerAccessRequest request,
                                                       const RequestOrigin&) {
    if (auto valid = validate_server_access_request(request); !valid) {
        co_return error_response(std::move(valid).error());
    }
    auto& access = server.server_access();
    if (request.list) {
        co_return output_response(access.with([](const ServerAccessStore& store) { return store.render_list(); }));
    }
    auto resolved = resolve_user(*request.user);
    if (!resolved) {
        co_return error_response(std::move(resolved).error());
    }
    const auto& [name, uid] = *resolved;
    const auto [owner_uid, owner_identity] = access.with([](const ServerAccessStore& store) {
        return std::pair{store.owner_uid(), store.owner_identity()};
    });
    if (uid == 0 || uid == owner_uid || uid == owner_identity) {
        co_return error_response(proto::ZenkError::server(name + " owns the server, can't change access"));
    }

    if (request.deny) {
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
    if (request.write) {
        co_await update_live_access_mode(server, uid, AccessMode::ReadWrite);
    } else if (request.read_only) {
        co_await update_live_access_mode(server, uid, AccessMode::ReadOnly);
    }
    co_return output_response("");
}

}  // namespace zenk::server
