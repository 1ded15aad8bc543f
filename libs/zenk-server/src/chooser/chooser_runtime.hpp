// The tree chooser at run time: opening one for a chooser command, storing a
// changed state on every client of its session, rebuilding and redrawing it
// from the live server, its help line, and closing it (one client's chooser,
// or every chooser of a session that is going away).
//
// A chooser lives in the attach registry: each client of the session that
// shows it holds a copy of the state and a chooser revision. Every open,
// store and close advances the revision of the clients it reaches (and
// publishes it to their attach tasks as the overlay floor); a redraw is
// installed only on clients whose revision is the one it was built from.
//
// Thread-safety: coroutines on the server's runtime. Locks are taken one at
// a time (server state, attach registry, control registry) around
// synchronous work only; call with no lock held.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "chooser/mode_tree_build.hpp"
#include "mode_tree/mode_tree_state.hpp"
#include "queue/mode_openers.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerContext;
class HookRuntime;

namespace mode_tree_runtime {

// One snapshot per attached client, in client order, all taken at one time.
boost::asio::awaitable<std::vector<ClientSnapshot>> mode_tree_clients_snapshot(const ServerContext& server);

// Rebuilds the chooser described by `chooser` for `client` (settling its
// selection, scroll and list height); the state is not stored. The rows
// have their texts with RowTexts::All (for searching).
boost::asio::awaitable<ModeTreeBuild> build_mode_tree(const ServerContext& server, ModeTreeClientState& chooser,
                                                      std::uint32_t client, mode_tree_build::RowTexts texts);

// The attached client shows a chooser.
boost::asio::awaitable<bool> mode_tree_active(const ServerContext& server, std::uint32_t client);

// Stores `chooser` on every client of its session that shows a chooser;
// "attached client disappeared" when `client` is not attached.
boost::asio::awaitable<proto::Result<void>> store_mode_tree_state(const ServerContext& server, std::uint32_t client,
                                                                  ModeTreeClientState chooser);

// Rebuilds and redraws the client's chooser on every client of the session
// sharing its revision; nothing for a client without one.
boost::asio::awaitable<proto::Result<void>> refresh_mode_tree_overlay_if_active(const ServerContext& server,
                                                                                std::uint32_t client);

// Puts the choosers of the session's clients back on top after a redraw.
boost::asio::awaitable<void> refresh_session_mode_trees(const ServerContext& server, const proto::SessionName& session);

// The paste buffers changed: every buffer chooser is rebuilt and drawn
// again, so that what it lists (and what Enter on a row acts on) is what
// there is, not what there was when it was last drawn.
boost::asio::awaitable<void> refresh_buffer_choosers(const ServerContext& server);

// Sessions, windows or panes changed: every tree and client chooser is
// rebuilt and drawn again. A client's own session redraws its chooser
// anyway; this reaches the choosers of clients in other sessions, whose
// rows would otherwise keep what was killed, renamed or moved, and whose
// Enter or kill key would act on whatever now has that name or index.
boost::asio::awaitable<void> refresh_tree_choosers(const ServerContext& server);

// The chooser's help on the status line of every client of the session.
boost::asio::awaitable<proto::Result<void>> show_mode_tree_help(const ServerContext& server, std::uint32_t client);

// Closes the chooser on every client of its session, puts the origin pane
// back to no mode and undoes the chooser's zoom; the sessions to redraw. A
// pane or zoom that has gone meanwhile is nothing to undo.
boost::asio::awaitable<proto::Result<std::vector<proto::SessionName>>> dismiss_mode_tree(const ServerContext& server,
                                                                                         std::uint32_t client);
// The same, then the client and those sessions redrawn.
boost::asio::awaitable<proto::Result<void>> dismiss_mode_tree_with_refresh(const ServerContext& server,
                                                                           std::uint32_t client);

// The client leaves the chooser it shows (it detaches, exits or is moved to
// another session): takes the client's chooser away, nothing when it shows
// none. REQUIRES: the attach registry's lock held.
std::optional<ModeTreeClientState> take_departing_chooser(ActiveAttach& client);
// Once the lock is released: when no client of the chooser's session shows
// a chooser any more, the origin pane leaves its mode, the chooser's zoom
// is undone and the session is redrawn.
boost::asio::awaitable<void> release_departed_chooser(const ServerContext& server, ModeTreeClientState left);

// The session is going away: every chooser that belongs to it is closed.
boost::asio::awaitable<void> dismiss_mode_tree_for_session(const ServerContext& server,
                                                           const proto::SessionName& session);

}  // namespace mode_tree_runtime
}  // namespace zenk::server
