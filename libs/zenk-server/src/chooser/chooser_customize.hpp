// What the keys of a customize chooser do to the option or binding of the
// selected row: "s" and Enter ask for a new value ("value ") or a new
// command ("command ") through the chooser's prompts; "u" unsets an option
// or removes a binding; C-x unsets an option or puts a key's default
// binding back.
//
// Every change goes through the request its own command would send, with
// the chooser client's access mode applied first, so a read-only client is
// refused ("client is read-only") like the rest of its requests; the reset
// of a binding, which has no request, is refused the same way.
//
// Thread-safety: coroutines on the server's runtime; call with no lock
// held. Locks are taken one at a time around synchronous work.
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"

namespace zenk::server {
class ServerContext;
}

namespace zenk::server::mode_tree_customize {

// The prompt of the first selected row: "value " for an option, "command "
// for a binding; nothing for a header or an empty selection.
boost::asio::awaitable<proto::Result<void>> start_customize_set_prompt(const ServerContext& server,
                                                                       std::uint32_t client);

// "u" (`reset` false) and C-x (`reset` true) on the first selected row; the
// chooser is redrawn unless the change failed.
boost::asio::awaitable<proto::Result<void>> perform_customize_unset(const ServerContext& server, std::uint32_t client,
                                                                    bool reset);

}  // namespace zenk::server::mode_tree_customize
