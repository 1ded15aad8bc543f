// Showing the output of a key binding's command list (the key bindings
// listed by list-keys) to the attached client that pressed the key: a
// centred popup 90% wide and 80% high, without a job, holding the text as
// a terminal would show it (long lines wrapped, only the last rows when it
// is longer than the box), closed by the next key.
//
// Nothing is shown, and nothing closed, for an empty text or while the
// client shows a tree chooser, a menu or a popup.
//
// Thread-safety: runs in the client's attach task; takes the attach
// registry's lock and the state lock one at a time, and the popup surface's
// lock only while the text is fed to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server::queue {
struct QueueRunResult;
}

namespace zenk::server {

class ServerContext;

// `target` is the binding's current target (else the client's mouse event
// or input pane names it); `title` the box's title, expanded as a format.
// "attached command output requires an attached client" when the client
// is not (or no longer) attached; the popup's own build errors otherwise.
boost::asio::awaitable<proto::Result<void>> show_command_output_popup(const ServerContext& server,
                                                                      std::uint32_t client,
                                                                      std::optional<proto::Target> target,
                                                                      std::string title, std::string output);

// Shows what a command list run for an attached client produced: its output
// in the popup above titled by the command that printed it (`target` as the
// popup's), its failure on the status line of the session the client shows
// (and in the message log). Nothing for a client that has left.
boost::asio::awaitable<void> show_client_command_results(const ServerContext& server, std::uint32_t client,
                                                         std::optional<proto::Target> target,
                                                         queue::QueueRunResult run);

}  // namespace zenk::server
