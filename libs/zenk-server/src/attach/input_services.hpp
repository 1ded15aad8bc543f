// The writes the handlers of an attached client's input share: bytes to the
// client's input pane, and the line typed before Enter. Each takes the
// attach registry's lock or the state's, one at a time, and writes to a
// pane only with both released.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/ipc/io_error.hpp"

namespace zenk::server {
class ServerContext;
}

namespace zenk::server::attached_input {

// The bytes as they are (no key encoding, no paste brackets) to the
// client's input target. Dropped without an error for a client that may
// not write and for a pane whose program has exited.
boost::asio::awaitable<ipc::IoResult<void>> write_attached_bytes(const ServerContext& server, std::uint32_t client,
                                                                 std::string bytes);
// Typed text or keys for the client's pane: as `write_attached_bytes`,
// except that a write the pane refuses, or gives up on because its program
// stopped reading, drops the input with a diagnostic rather than failing.
boost::asio::awaitable<ipc::IoResult<void>> write_typed_bytes(const ServerContext& server, std::uint32_t client,
                                                              std::string bytes);
// Text the client's terminal pasted (between its paste markers, without
// them) for the client's pane: as `write_typed_bytes`, wrapped in the paste
// markers again only when the pane's program turned bracketed paste on; a
// program that did not gets the text alone.
boost::asio::awaitable<ipc::IoResult<void>> write_pasted_text(const ServerContext& server, std::uint32_t client,
                                                              std::string text);
// A focus report of the client's terminal (ESC [ I or ESC [ O) for the
// client's pane: written as `write_typed_bytes` does, but only when the
// pane's program turned focus reports on.
boost::asio::awaitable<ipc::IoResult<void>> write_focus_report(const ServerContext& server, std::uint32_t client,
                                                               std::string report);
// Records the line typed before Enter for the client's input target
// (nothing for no bytes).
boost::asio::awaitable<ipc::IoResult<void>> record_attached_submitted_text(const ServerContext& server,
                                                                           std::uint32_t client, std::string bytes);

}  // namespace zenk::server::attached_input
