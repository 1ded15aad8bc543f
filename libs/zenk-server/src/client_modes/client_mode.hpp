// A client mode: something open on one attached client that is drawn over
// its frames or owns its keyboard (a prompt, a tree chooser, a menu or popup,
// display-panes labels, a pane's clock). The drawing code (views/) and the
// input routing (attach/) reach the modes only through this interface: they
// walk the registered modes (registered_client_modes) in order, and each
// mode answers from its own folder whether it is open on the client and what
// it does with a frame, a message, a key or a mouse event. A mode's timers
// (the clock's second, display-panes' time-out, a transient overlay's
// restore) are its own tasks; nothing outside the mode drives them. What a
// mode keeps of a client is a struct of its folder, held in a slot of the
// client's record (clients/client_mode_slots.hpp).
//
// A new mode is a ClientMode in its own folder and one line of the list in
// attach/client_mode_registry.cpp.
//
// The registered order is the stack of a client's modes: the first mode
// that owns the input takes it, and over a new frame the modes draw
// themselves in that order (client_mode_stack.hpp walks them).
//
// Thread-safety: the synchronous members run under the attach registry's
// lock (REQUIRES noted on each); the coroutines run on the server's runtime
// and take the locks they need one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/keys/key_code.hpp"
#include "zenk/core/mouse/mouse_event.hpp"
#include "zenk/ipc/io_error.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/render/renderer/status.hpp"

namespace zenk::server {

class ServerContext;
struct ActiveAttach;

namespace client_modes {

// A frame that went out, for the modes drawn over frames.
struct FrameSent {
    enum class Kind : std::uint8_t {
        // Full frames to the session's attached clients (`clients`).
        Session,
        // A full frame to one client (`clients` holds it).
        Client,
        // A frame to one client whose caller draws its menu or popup itself.
        ClientBase,
        // The client switched to `session`: a new frame of it.
        Switch,
        // An overlay drawn over the client's modes (display-panes labels) was
        // taken off: the modes that keep an overlay over every frame put it
        // back (`session` is not used).
        Uncovered,
    };
    Kind kind = Kind::Session;
    proto::SessionName session;
    std::vector<std::uint32_t> clients;
};

// Offers a key to the key tables first (the client's input pane as the
// commands' target); true when a binding took it.
using BoundKey = std::function<boost::asio::awaitable<proto::Result<bool>>(core::keys::KeyCode)>;

// Routes input again from the top, as a new message of the client, with
// `kept` as the buffer of what it leaves unfinished; true when a pane or a
// binding took some of it.
using Reroute = std::function<boost::asio::awaitable<ipc::IoResult<bool>>(std::string& kept, std::string)>;

// What the input routing lends the mode that owns the keyboard.
struct ModeInput {
    std::uint32_t client = 0;
    // Input kept from earlier messages (an unfinished key or sequence).
    std::string& pending;
    // This message; left as it is when the mode declines it.
    std::string& bytes;
    // A trailing ESC is the Escape key: no more input came in time.
    bool escape_final = false;
    Reroute reroute;
    // Goes on routing input the mode let through, as typed after what it
    // took (`escape_final` as above).
    std::function<boost::asio::awaitable<ipc::IoResult<bool>>(std::string, bool)> continue_routing;
    BoundKey bound_key;
    // Whether the mode still owns the keyboard: the input is not held and no
    // mode above it opened.
    std::function<boost::asio::awaitable<bool>()> still_owner;
};

// The client's input pane, looked up once for the modes that ask.
class InputQuery {
public:
    InputQuery(const ServerContext& server, std::uint32_t client) : server_(server), client_(client) {}
    std::uint32_t client() const { return client_; }
    boost::asio::awaitable<proto::Result<proto::PaneTarget>> input_target();

private:
    const ServerContext& server_;
    std::uint32_t client_;
    std::optional<proto::Result<proto::PaneTarget>> target_;
};

class ClientMode {
public:
    virtual ~ClientMode() = default;

    // --- Drawing ---
    // The prompt the client's status line shows, if this mode shows one.
    // REQUIRES: the attach registry's lock held.
    virtual std::optional<render::RenderedPrompt> status_prompt(const ActiveAttach&) const { return std::nullopt; }
    // The generation of the mode's overlay that a frame queued now keeps
    // drawn until the mode draws itself again; none when the mode is closed.
    // REQUIRES: the attach registry's lock held.
    virtual std::optional<std::uint64_t> kept_over_frame(const ActiveAttach&) const { return std::nullopt; }
    // Draws the mode again over frames that went out.
    virtual boost::asio::awaitable<void> draw_over(const ServerContext&, const FrameSent&) const { co_return; }
    // Whether the mode, open, covers the client's whole view (a tree
    // chooser): no clock is drawn and no menu or popup opens over it.
    // REQUIRES: the attach registry's lock held.
    virtual bool covers_view(const ActiveAttach&) const { return false; }
    // Whether the mode, open, keeps an overlay drawn over every frame (a
    // tree chooser, a menu or popup): a transient overlay goes over it alone.
    // REQUIRES: the attach registry's lock held.
    virtual bool persistent_overlay(const ActiveAttach&) const { return false; }

    // --- The client or its session going ---
    // How the client goes: it leaves its view (detached, exited, moved to
    // another session) or pauses with it (locked, suspended).
    enum class Departure : std::uint8_t { Leaves, Pauses };
    // The client goes: the mode lets go of it; what is left to do once the
    // lock is released comes back. Every road out of the registry leaves
    // this way (client_departure.hpp), after whatever the client was told.
    // REQUIRES: the attach registry's lock held, or the entry taken out of
    // the registry and the caller's alone.
    using Ending = std::function<boost::asio::awaitable<void>(const ServerContext&)>;
    virtual Ending end_for_departure(ActiveAttach&, Departure) const { return {}; }
    // The session is being removed; its clients are still registered.
    virtual boost::asio::awaitable<void> session_ending(const ServerContext&, const proto::SessionName&) const {
        co_return;
    }
    // A command the client answered in a prompt is about to kill a pane that
    // the mode may have been opened from: the mode closes first.
    virtual boost::asio::awaitable<void> close_before_pane_kill(const ServerContext&, std::uint32_t) const {
        co_return;
    }

    // --- Input ---
    // Whether the mode is open on the client, from the client's record: the
    // mode then owns the client's input.
    // REQUIRES: the attach registry's lock held.
    virtual bool open_on(const ActiveAttach&) const { return false; }
    // For a mode held by the client's input pane rather than by the client:
    // whether it owns the client's input.
    virtual boost::asio::awaitable<proto::Result<bool>> owns_input(const ServerContext&, InputQuery&) const {
        co_return false;
    }
    // A message while the mode owns the input: none when it declines it (the
    // routing goes on with `bytes` unchanged); else whether a pane took some.
    virtual boost::asio::awaitable<std::optional<ipc::IoResult<bool>>> take_input(const ServerContext&,
                                                                                  ModeInput&) const {
        co_return std::nullopt;
    }
    // One decoded key of the client's input scan: none when the mode is not
    // open or lets it pass; else whether it was consumed.
    virtual boost::asio::awaitable<std::optional<proto::Result<bool>>> take_key(const ServerContext&, std::uint32_t,
                                                                                core::keys::KeyCode,
                                                                                const BoundKey&) const {
        co_return std::nullopt;
    }
    // One mouse event: none when the mode is not open or lets it pass.
    virtual boost::asio::awaitable<std::optional<proto::Result<void>>> take_mouse(const ServerContext&, std::uint32_t,
                                                                                  core::mouse::MouseEvent) const {
        co_return std::nullopt;
    }
};

using ClientModeList = std::span<const ClientMode* const>;

// The registered modes, top of the stack first (client_mode_registry.cpp).
ClientModeList registered_client_modes();

}  // namespace client_modes
}  // namespace zenk::server
