// The traits of every request kind, generated from its row in routes.def:
// what a peer with read-only access may send, whether the answer may wait for
// ever, the after-hook a successful answer fires, and which field of the
// request names the target of its hooks. The access policy, the connection's
// watch on its peer and the request hooks read them here.
//
// Thread-safety: constant data and pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "zenk/proto/names.hpp"
#include "zenk/proto/request.hpp"

namespace zenk::server {

// What a peer with read-only access may send.
enum class ReadOnlyPeer : std::uint8_t {
    allowed,              // it only looks, or moves the peer's own client
    refused,              // answered "client is read-only"
    own_clients,          // allowed while every client it acts on is of the peer's user
    when_printing,        // only when it prints (capture-pane -p), never storing a buffer
    when_listing,         // only when it lists (server-access -l)
    as_read_only_attach,  // carried out as a read-only attach
};

// Whether the answer may take for ever; such a request is abandoned when its
// client goes away while it runs.
enum class WaitsForEver : std::uint8_t {
    never,
    always,             // an output wait; a buffer file, which may be a FIFO never opened at its other end
    while_blocked,      // a wait on a channel or for its lock, not a signal or an unlock
    in_foreground,      // a shell command without -b, ended with its client
    copy_mode_command,  // send-keys -X: a copy-mode command waits for the shell command it pipes to
    // A command list: not abandoned (a command cut off halfway would stay
    // so), but told when its client goes, so that it stops before its next
    // command and abandons one that is abandoned when sent alone.
    in_its_commands,
};

// The field of the request that names the target its hooks run for when the
// answer names none; with none the client's current target is taken.
enum class HookTarget : std::uint8_t { none, payload, target, session_name, new_name, scope };

struct RouteTraits {
    ReadOnlyPeer read_only = ReadOnlyPeer::refused;
    WaitsForEver waits = WaitsForEver::never;
    std::optional<proto::HookName> after_hook;
    HookTarget hook_target = HookTarget::none;

    friend constexpr bool operator==(const RouteTraits&, const RouteTraits&) = default;
};

namespace detail {

// The after_hook column: `none` or a hook's name.
namespace after_hook_column {
using enum proto::HookName;
inline constexpr std::optional<proto::HookName> none;
}  // namespace after_hook_column

struct RouteTable {
    std::array<RouteTraits, proto::kRequestKindCount> traits{};
    std::array<int, proto::kRequestKindCount> rows{};

    constexpr void add(proto::RequestKind kind, RouteTraits row) {
        const auto tag = static_cast<std::size_t>(kind);
        traits[tag] = row;
        ++rows[tag];
    }
};

constexpr RouteTable make_route_table() {
    RouteTable table;
#define ZENK_ANSWERED_BY_DISPATCH(Kind, read_only, waits, after_hook, hook_target)                      \
    table.add(proto::RequestKind::Kind, {ReadOnlyPeer::read_only, WaitsForEver::waits,                 \
                                         std::optional<proto::HookName>(after_hook_column::after_hook), \
                                         HookTarget::hook_target});
#define ZENK_ROUTE(Kind, function, ...) ZENK_ANSWERED_BY_DISPATCH(Kind, __VA_ARGS__)
#include "requests/routes.def"
    return table;
}

inline constexpr RouteTable kRouteTable = make_route_table();

constexpr bool every_kind_has_one_row() {
    for (int rows : kRouteTable.rows) {
        if (rows != 1) return false;
    }
    return true;
}
static_assert(every_kind_has_one_row(), "every request kind needs exactly one row in routes.def");

}  // namespace detail

// The row's traits; the defaults (refused, never, no hook, no target) for a
// number that is no kind.
constexpr RouteTraits route_traits(proto::RequestKind kind) {
    const auto tag = static_cast<std::size_t>(kind);
    return tag < detail::kRouteTable.traits.size() ? detail::kRouteTable.traits[tag] : RouteTraits{};
}

// The waits trait applied to this request's payload.
bool may_wait_for_ever(const proto::Request& request);

// A command list, whose connection tells it when its client goes instead
// of abandoning it.
constexpr bool waits_in_its_commands(proto::RequestKind kind) {
    return route_traits(kind).waits == WaitsForEver::in_its_commands;
}

}  // namespace zenk::server
