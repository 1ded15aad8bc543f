/*
 * Turns the client a command names into a client id, and uses that same lookup to decide whether a
 * read-only peer's request may go on. The request check starts from the traits of the request
 * kind, locks both registries, collects the ids the request would reach and compares the user of
 * each with the peer's. The lookup itself takes no lock: it reads registries that its caller has
 * already locked. The overlay check makes the same user comparison for one client id that is
 * already known, so it needs only the attach registry.
 */
#include "clients/client_targets.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "zenk/os/process.hpp"
#include "zenk/proto/request_payload.hpp"
#include "context/async_guarded.hpp"
#include "clients/client_registries.hpp"
#include "requests/request_traits.hpp"

namespace zenk::server {

namespace {

using proto::RequestKind;

// Parses a decimal client id with an optional leading "+", so "+12" gives 12. Empty text, a lone
// "+" or any other character gives nothing, and the caller then tries the text as a terminal path.
std::optional<std::uint32_t> client_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t start = text[0] == '+' ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Tested after each digit, so the value is at most 4294967295 before the next
        // multiplication and the 64-bit sum cannot wrap. "4294967296" gives nothing.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Compares the normalized spelling without reading the file system: "/dev//pts/3" equals
// "/dev/pts/3", but a symbolic link does not equal the path it points to.
bool same_path(std::string_view a, std::string_view b) {
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

// Who a request that acts on clients would reach; nothing to check when the
// handler will find no client.
std::vector<std::uint32_t> affected_clients(const ActiveAttachState& attached, const ActiveControlState& control,
                                            const proto::Request& request, std::uint32_t requester) {
    std::vector<std::uint32_t> affected;
    auto add = [&](std::optional<std::uint32_t> pid) {
        if (pid) affected.push_back(*pid);
    };
    switch (request.kind()) {
        case RequestKind::DetachClient: add(resolve_target_client(attached, control, std::nullopt, requester)); break;
        case RequestKind::SuspendClient: {
            const auto& target = request.get<RequestKind::SuspendClient>();
            add(resolve_target_client(attached, control,
                                      target ? std::optional<std::string_view>(*target) : std::nullopt, requester));
            break;
        }
        case RequestKind::DetachClientExt: {
            const auto& detach = request.get<RequestKind::DetachClientExt>();
            auto named = resolve_target_client(
                attached, control,
                detach.target_client ? std::optional<std::string_view>(*detach.target_client) : std::nullopt,
                requester);
            // A target session takes precedence over all_other_clients, and the single named
            // client counts only when neither is set.
            if (detach.target_session) {
                for (const auto& [pid, client] : attached.clients()) {
                    if (client.session_name == *detach.target_session) affected.push_back(pid);
                }
            } else if (detach.all_other_clients) {
                for (const auto& [pid, client] : attached.clients()) {
                    // When no client was resolved there is none to spare, so every attached client
                    // is added.
                    if (!named || pid != *named) affected.push_back(pid);
                }
            } else {
                add(named);
            }
            break;
        }
        case RequestKind::SwitchClientExt3: {
            const auto& target = request.get<RequestKind::SwitchClientExt3>().target_client;
            add(resolve_target_client(attached, control,
                                      target ? std::optional<std::string_view>(*target) : std::nullopt, requester));
            break;
        }
        case RequestKind::SwitchClient:
        case RequestKind::SwitchClientExt:
        case RequestKind::SwitchClientExt2:
            add(resolve_target_client(attached, control, std::nullopt, requester));
            break;
        case RequestKind::RefreshClient: {
            const auto& target = request.get<RequestKind::RefreshClient>().target_client;
            add(resolve_target_client(attached, control,
                                      target ? std::optional<std::string_view>(*target) : std::nullopt, requester));
            break;
        }
        default: break;
    }
    return affected;
}

std::optional<std::uint32_t> uid_of(const ActiveAttachState& attached, const ActiveControlState& control,
                                    std::uint32_t pid) {
    if (const ActiveAttach* client = attached.find(pid)) return client->uid;
    if (const ActiveControl* client = control.find(pid)) return client->uid;
    return std::nullopt;
}

}  // namespace

// Reads the path behind descriptor 0 of the process on each call; a path that cannot be read
// matches nothing.
bool attached_client_matches_target(std::uint32_t pid, std::string_view target) {
    auto path = os::process::fd_path(static_cast<pid_t>(pid), 0);
    if (!path) return false;
    if (same_path(*path, target)) return true;
    std::string_view rest(*path);
    if (!rest.starts_with("/dev")) return false;
    // For "/dev/pts/3" this leaves "/pts/3" and the next line "pts/3", so the target "pts/3"
    // matches while "/pts/3" does not.
    rest.remove_prefix(4);
    if (rest.starts_with('/')) rest.remove_prefix(1);
    return same_path(rest, target);
}

std::optional<std::uint32_t> resolve_target_client(const ActiveAttachState& attached, const ActiveControlState& control,
                                                   std::optional<std::string_view> target, std::uint32_t requester) {
    // Drops one colon only, and does so before the test for "=", so "=:" means the same as "=".
    if (target && target->ends_with(':')) target->remove_suffix(1);
    if (!target || *target == "=") {
        if (attached.find(requester) != nullptr || control.find(requester) != nullptr) return requester;
        // A requester that is no client gets an answer only when the two registries hold one
        // client between them; with none or several the choice would be arbitrary.
        if (attached.size() + control.size() != 1) return std::nullopt;
        return attached.size() == 1 ? attached.clients().begin()->first : control.clients().begin()->first;
    }
    // Text that parses as a number is settled here: an id found in neither registry gives nothing
    // and is not tried as a terminal path.
    if (auto number = client_number(*target)) {
        if (attached.find(*number) != nullptr || control.find(*number) != nullptr) return *number;
        return std::nullopt;
    }
    // Only attached clients are matched by terminal, so a control client can be reached by its
    // number or as the default, not by a path.
    for (const auto& [pid, client] : attached.clients()) {
        if (attached_client_matches_target(pid, *target)) return pid;
    }
    return std::nullopt;
}

boost::asio::awaitable<proto::Result<void>> check_read_only_client_targets(const ServerContext& handler,
                                                                           const proto::Request& request,
                                                                           const ipc::PeerIdentity& peer) {
    // Request kinds without the own_clients trait pass before any lock is taken.
    if (route_traits(request.kind()).read_only != ReadOnlyPeer::own_clients) co_return proto::Result<void>{};
    // Both registries are read together so that the answer is consistent;
    // the lock order is attach, then control.
    auto attached = co_await handler.attached_clients().lock();
    auto control = co_await handler.control_clients().lock();
    for (std::uint32_t pid : affected_clients(*attached, *control, request, peer.pid)) {
        auto uid = uid_of(*attached, *control, pid);
        // One client of another user refuses the whole request, even if the others belong to the
        // peer. An empty list passes.
        if (uid && *uid != peer.uid) {
            co_return std::unexpected(proto::ZenkError::server("client is read-only"));
        }
    }
    co_return proto::Result<void>{};
}

boost::asio::awaitable<proto::Result<void>> check_read_only_overlay_client(
    const ServerContext& handler, std::uint32_t client, std::optional<std::uint32_t> read_only_user) {
    // No value means the requester is not read-only, so the registry need not be locked.
    if (!read_only_user) co_return proto::Result<void>{};
    auto attached = co_await handler.attached_clients().lock();
    const ActiveAttach* found = attached->find(client);
    if (found != nullptr && found->uid != *read_only_user) {
        co_return std::unexpected(proto::ZenkError::server("client is read-only"));
    }
    co_return proto::Result<void>{};
}

}  // namespace zenk::server
