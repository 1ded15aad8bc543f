// Windows that a client's terminal resized (its resize, or its attach to
// or switch into the session): control clients are told the windows' new
// layouts, as after a layout command.
//
// Thread-safety: `session_window_sizes` under the state lock; the
// announcement on the server's runtime with no lock held.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::server {

class ServerContext;
class ServerState;

struct WindowSize {
    std::uint32_t index = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The size of every window of the session, in index order; empty when the
// session is gone.
std::vector<WindowSize> session_window_sizes(const ServerState& state, const proto::SessionName& session);

// window-layout-changed for each window of the session whose size is not
// the one in `before`. Published for its control notifications only: the
// terminal's size is not a command of the user's, and runs no hook.
boost::asio::awaitable<void> announce_resized_windows(const ServerContext& server, const proto::SessionName& session,
                                                      const std::vector<WindowSize>& before);

// The session fitted to a client of `size` that attaches to it or switches
// into it (resize_session_for_attach_client), then the windows that changed
// size announced.
boost::asio::awaitable<proto::Result<void>> resize_session_for_client_and_announce(const ServerContext& server,
                                                                                  const proto::SessionName& session,
                                                                                  std::optional<TerminalSize> size);

}  // namespace zenk::server
