// Holding an attached client's input while a key binding's list that waits
// for an answer starts on a thread of its own. The keys typed after the
// binding (often in the same read: a paste, a fast typist, a script) are
// meant for the prompt or display-panes that list opens, which exists only
// once the thread has got that far; until then they wait, in order, in the
// client's registry entry, while its attach task goes on drawing and reading. The
// hold ends when the list opens a prompt or display-panes on the client, or
// when the list ends, whichever comes first; the attach task is then told
// to route what waited.
//
// Thread-safety: the coroutines take the attach registry lock for one step;
// `release_input_hold` runs under it, held by its caller.
#pragma once

#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>

namespace zenk::server {

class ServerContext;
struct ActiveAttach;

namespace input_hold {

// Holds the client's input from now on: the hold's number, none for a
// client that is not attached.
boost::asio::awaitable<std::optional<std::uint64_t>> hold_input(const ServerContext& server, std::uint32_t client);

// Ends the hold `hold` when it is still the client's (a later one is left
// alone) and tells its attach task.
boost::asio::awaitable<void> release_input(const ServerContext& server, std::uint32_t client, std::uint64_t hold);

// Ends whatever hold the client has and tells its attach task: what the
// held keys were for is open now.
void release_input_hold(ActiveAttach& client);

// Whether the client's input waits.
boost::asio::awaitable<bool> input_held(const ServerContext& server, std::uint32_t client);

// Routing `pending` and then `bytes`: while the hold is on, both are kept
// with what it holds (`pending` emptied) and the answer is true. Otherwise
// what an ended hold kept goes in front of `pending` and the answer is
// false.
boost::asio::awaitable<bool> keep_while_held(const ServerContext& server, std::uint32_t client, std::string& pending,
                                             std::string& bytes);

// Takes what the ended hold kept (empty when the hold is still on).
boost::asio::awaitable<std::string> take_held_input(const ServerContext& server, std::uint32_t client);

}  // namespace input_hold
}  // namespace zenk::server
