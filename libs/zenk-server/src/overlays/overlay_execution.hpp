// Carrying out display-menu and display-popup for the command queue: the
// attached client and the target are picked, the menu or popup is built
// with its geometry and styles, a popup's job is started, and the result is
// installed as the client's overlay (raising its overlay generation) and
// drawn.
//
// A menu opens over nothing or over a popup (once: a menu already open
// stays as it is); a popup opens over nothing or replaces a popup, whose
// job is then hung up as display-popup -C does, never over a menu. Nothing
// opens while the client shows a tree chooser.
//
// Thread-safety: runs in the queue's task; takes the attach registry's lock
// and the state lock one at a time, never both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include <boost/asio/any_io_executor.hpp>

#include "zenk/core/mouse/mouse_classify.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "overlays/overlay_state.hpp"
#include "queue/mode_openers.hpp"
#include "queue/overlay_parsers.hpp"

namespace zenk::server {

class ServerContext;

// Without -c (or with "="), the requester when attached, else the only
// attached client; else the client id given ("+" allowed), which must be
// attached.
boost::asio::awaitable<proto::Result<std::uint32_t>> resolve_overlay_client(const ServerContext& server,
                                                                            std::string_view command,
                                                                            const std::optional<std::string>& text,
                                                                            std::uint32_t requester);

// -t, else the queue's target, else what the mouse event behind the command
// names, else the client's input pane.
boost::asio::awaitable<proto::Result<proto::Target>> resolve_overlay_target(
    const ServerContext& server, const std::optional<proto::PaneTarget>& target,
    const std::optional<proto::Target>& current_target, std::uint32_t client);

// The pane under the mouse; for the status line's left part the session;
// for its window list and other parts the window named, or the session the
// event carries; none elsewhere or without an event.
boost::asio::awaitable<std::optional<proto::Target>> overlay_target_from_mouse(
    const ServerContext& server, const std::optional<core::mouse::MouseClassification>& mouse,
    const proto::SessionName& session);

// A popup as display-popup builds it for `client` over `target`, not yet
// installed: title, styles and border lines for the target, the size and
// place on the client, an empty surface of the inner size and, unless it
// runs without one, its job already started (in `popup.job`). Fails with
// "display-popup requires an attached client" when the client has left,
// "display-popup does not fit in attached client", or the error of the
// format context or of the job's start.
struct BuiltPopup {
    PopupOverlayState popup;
    // Where the job's reader and waiter run (the server's runtime).
    boost::asio::any_io_executor runtime;
    // The client's session when its size was read.
    proto::SessionName session;
};
boost::asio::awaitable<proto::Result<BuiltPopup>> build_display_popup_state(
    const ServerContext& server, const queue::ParsedDisplayPopupCommand& command, const proto::Target& target,
    std::uint32_t client, std::uint32_t requester, bool read_only = false);

// Makes the popup the client's overlay under a raised overlay generation
// (given to `popup` too), dropping whatever overlay the client had (a
// dropped popup's job is hung up). None when the client has left.
struct InstalledPopup {
    std::uint64_t generation = 0;
    bool replaced = false;  // another overlay was dropped for it
};
boost::asio::awaitable<std::optional<InstalledPopup>> install_popup(const ServerContext& server,
                                                                    std::uint32_t client, PopupOverlayState& popup);

// Sends the installed popup to the client: drawn on its own, or with the
// client's whole view when it replaced another overlay.
boost::asio::awaitable<proto::Result<void>> draw_installed_popup(const ServerContext& server, std::uint32_t client,
                                                                 const proto::SessionName& session,
                                                                 const InstalledPopup& installed);

}  // namespace zenk::server
