// The last step of send-keys and of the commands that type into a pane the
// same way: a prepared write joins the pane's input queue.
//
// Thread-safety: runs on the server's runtime with no lock held.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/response.hpp"
#include "panes/pane_input.hpp"

namespace zenk::server {

class ServerContext;

// Writes a prepared write and answers send-keys with `key_count`.
boost::asio::awaitable<proto::Response> write_bytes_to_target(const ServerContext& server, PaneInputWrite write,
                                                              std::string bytes, std::uint64_t key_count);

}  // namespace zenk::server
