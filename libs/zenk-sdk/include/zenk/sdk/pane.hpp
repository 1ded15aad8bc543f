// Pane: the client library's handle on one pane of a session, and what it
// does with it: type text and keys, set its title, resize it (one step, or
// to a wanted size), and read whether it exists, its records and its screen.
//
// A handle addresses its pane by slot (session name, window index, pane
// index: `PaneRef`) or by the server's pane id (with the session's name);
// `Session::pane` makes a slot handle and `by_id` the same pane by id, which
// follows the pane when it moves to another slot. By-id operations first
// require the server's "sdk.pane.by_id" capability. Each operation is one or
// a few requests on the handle's connection.
//
// The reads (`id`, `info`, `snapshot`) report a pane, window or session that
// has gone as an ordinary answer (absent, fewer records, the empty screen);
// the operations that change a pane return the server's error. An answer of
// the right command but another variant is the `Protocol` error "zenk daemon
// sent `{}` response for `{}` request".
//
// Thread-safety: a handle is a cheap value owning nothing on the server;
// copies may be used from several threads at once. Each operation copies
// what it needs, so the handle may go before the operation ends.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/proto/identity.hpp"
#include "zenk/sdk/error.hpp"
#include "zenk/sdk/info.hpp"
#include "zenk/sdk/pane_ref.hpp"
#include "zenk/sdk/snapshot.hpp"
#include "zenk/sdk/transport.hpp"
#include "zenk/sdk/zenk.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::sdk {

// The server's target for a slot.
proto::PaneTarget to_pane_target(const PaneRef& pane);

// Whether an InvalidTarget error (its target text and reason) says that this
// pane, or its window, is gone: the reason is "pane index does not exist in
// session" or "window index does not exist in session" and the target is
// the pane's ("s:1.2") or its window's ("s:1").
bool matches_invalid_target(const PaneRef& pane, std::string_view target, std::string_view reason);

// Whether `error` says that `pane` is gone: the session not found (exactly
// the pane's session) or an InvalidTarget that `matches_invalid_target`.
bool is_gone_error(const Error& error, const PaneRef& pane);

class Pane {
public:
    // A handle on the pane in `slot`, addressed by slot.
    Pane(PaneRef slot, TransportClient transport, std::optional<ZenkEndpoint> endpoint = std::nullopt,
         std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

    // This handle addressed by the pane id `id` instead (its session name is
    // kept; its slot is only a hint).
    Pane by_id(proto::PaneId id) const;

    const PaneRef& pane_ref() const { return slot_; }
    // The id the handle is addressed by, if it is.
    const std::optional<proto::PaneId>& addressed_id() const { return id_; }
    const TransportClient& transport() const { return transport_; }
    const std::optional<ZenkEndpoint>& endpoint() const { return endpoint_; }
    const std::optional<std::chrono::nanoseconds>& timeout() const { return timeout_; }

    // `Id` with the session name and pane id when addressed by id, else
    // `Slot` with the pane's target.
    proto::PaneTargetRef proto_target_ref() const;

    // The pane's id, absent when it is gone.
    boost::asio::awaitable<Result<std::optional<proto::PaneId>>> id() const;
    // The session, window and pane records.
    boost::asio::awaitable<Result<InfoSnapshot>> info() const;
    // The visible screen (the empty snapshot when the pane is gone).
    boost::asio::awaitable<Result<PaneSnapshot>> snapshot() const;

    // Types `text` as it is (nothing split, escaped or appended).
    boost::asio::awaitable<Result<void>> send_text(std::string text) const;
    // Sends one key by name ("Enter", "C-c").
    boost::asio::awaitable<Result<void>> send_key(std::string key) const;
    boost::asio::awaitable<Result<void>> set_title(std::string title) const;
    // One `resize-pane` with `adjustment`.
    boost::asio::awaitable<Result<void>> request_resize_pane(proto::ResizePaneAdjustment adjustment) const;
    // Brings the pane to `size`: the width request, then the height
    // request, each only when that side differs (one no-change request when
    // neither does). A pane alone in its window fills it, so its window is
    // resized to `size` instead (one `resize-window`).
    boost::asio::awaitable<Result<void>> resize_to_size(TerminalSize size) const;

private:
    PaneRef slot_;
    std::optional<proto::PaneId> id_;
    TransportClient transport_;
    std::optional<ZenkEndpoint> endpoint_;
    std::optional<std::chrono::nanoseconds> timeout_;
};

}  // namespace zenk::sdk
