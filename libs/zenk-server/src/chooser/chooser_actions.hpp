// The chooser's built-in actions on its rows: killing sessions, windows and
// panes, pasting and deleting paste buffers, detaching clients.
//
// Every request an action makes is checked against the chooser client's
// access mode first, as the client's own request would be: a read-only
// client that opened a chooser may look but not kill, paste or delete
// ("client is read-only"), and the action stops there.
//
// Thread-safety: coroutines on the server's runtime in the task that called
// them; no lock is held while a request's handler runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"
#include "mode_tree/mode_tree_state.hpp"
#include "access/server_access.hpp"

namespace zenk::server {
class ServerContext;
}

namespace zenk::server::mode_tree_actions {

// An open chooser as an action starts from: the client's state, rebuilt,
// and the items its selection holds (tags in key order, else the selected
// row), in that order.
struct ChooserSelection {
    ModeTreeClientState chooser;
    std::vector<ModeTreeItem> items;
};

// "attached client disappeared", "mode-tree is not active".
boost::asio::awaitable<proto::Result<ChooserSelection>> chooser_selection(const ServerContext& server,
                                                                          std::uint32_t client);

// Panes first, then windows, then sessions, then anything else; the order
// within each is kept.
std::vector<ModeTreeAction> kill_order(std::vector<ModeTreeAction> actions);

// The request a kill of the row makes; none for a row that names nothing to kill.
std::optional<proto::Request> kill_request(const ModeTreeAction& action);

// Runs one request of an action for the client, with its access mode
// applied; the handler's error answer is the error.
boost::asio::awaitable<proto::Result<void>> run_action_request(const ServerContext& server, std::uint32_t client,
                                                               proto::Request request);

// Kills in kill order, stopping at the first failure; the chooser is
// redrawn when the client still shows one.
boost::asio::awaitable<proto::Result<void>> perform_tree_kill_actions(const ServerContext& server,
                                                                      std::vector<ModeTreeAction> actions,
                                                                      std::uint32_t client);

// Pastes the selected buffers, unbracketed, into the pane active in the
// chooser's session now, then closes the chooser; `delete_after` deletes
// each buffer after its paste.
boost::asio::awaitable<proto::Result<void>> perform_buffer_paste(const ServerContext& server, std::uint32_t client,
                                                                 bool delete_after);

// Deletes the selected buffers; the chooser stays open and is redrawn.
boost::asio::awaitable<proto::Result<void>> perform_buffer_delete(const ServerContext& server, std::uint32_t client);

// Detaches the selected clients, the chooser's own client last and then
// without redrawing the chooser. A client gone meanwhile is skipped.
boost::asio::awaitable<proto::Result<void>> perform_client_detach(const ServerContext& server, std::uint32_t client);

}  // namespace zenk::server::mode_tree_actions
