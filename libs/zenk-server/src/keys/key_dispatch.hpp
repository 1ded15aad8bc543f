// What a key typed by (or replayed for) an attached client does: the pane's
// copy mode or clock mode may take it first, then the client's key table
// decides — a binding runs its commands, the prefix keys move the client
// into the prefix table, an unbound key goes back to the caller to be
// written to the pane.
//
// Thread-safety: coroutines on the server's runtime; they take the attach
// registry's lock and the state lock one after the other, never together.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/core/keys/key_code.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {
class ServerContext;
class ServerState;
}

namespace zenk::server::key_dispatch {

// True when the key was consumed (by a mode, a binding, a table move or a
// drop); false when nothing took it and the caller writes it to
// `input_target`. `command_target` and `mouse_target` are what the
// binding's commands act on; `copy_mode_client` is the client whose copy
// mode the pane shows. With `report_errors` a failing binding is shown on
// the client's status line and the key counts as consumed; without it the
// error is returned.
boost::asio::awaitable<proto::Result<bool>> dispatch_attached_key_inner(
    const ServerContext& server, proto::PaneTarget input_target, std::optional<proto::Target> command_target,
    std::optional<proto::Target> mouse_target, core::keys::KeyCode key, std::uint32_t client,
    std::uint32_t copy_mode_client, bool report_errors);

// Whether a prefix key of `session` (prefix or prefix2) is a printable
// character, so that text typed in the session is read key by key (called
// under the state lock).
bool prefix_is_typed_text(const ServerState& state, const proto::SessionName& session);

// A typed key: commands act on `input_target` and errors are reported.
boost::asio::awaitable<proto::Result<bool>> dispatch_attached_key(const ServerContext& server,
                                                                  proto::PaneTarget input_target,
                                                                  core::keys::KeyCode key, std::uint32_t client,
                                                                  std::uint32_t copy_mode_client);

// A binding that is one `send-keys -X` (or `send -X`) command: the copy-mode
// command it names, run directly rather than through the command queue.
struct DirectCopyModeCommand {
    std::string name;
    std::vector<std::string> words;
    std::uint64_t repeat = 1;

    friend bool operator==(const DirectCopyModeCommand&, const DirectCopyModeCommand&) = default;
};

// The direct form of a binding's list, when it has one: a single send-keys
// whose plain-word arguments are -X, -N count (or -N3), "--" and command
// words. Any other flag, a block argument or a malformed count: none.
std::optional<DirectCopyModeCommand> direct_copy_mode_command(const core::command_parser::ParsedCommands& commands);

// ---- The key-table rules, apart from the server ----

using Instant = std::chrono::steady_clock::time_point;

// A client's key-table state as its registry entry keeps it.
struct ClientKeyState {
    std::optional<std::string> key_table;
    std::optional<Instant> entered_at;
    std::optional<Instant> repeat_deadline;
    bool repeat_active = false;
    std::optional<core::keys::KeyCode> last_binding_key;
};

// The options the key tables go by, for one session.
struct KeyTableSettings {
    std::optional<core::keys::KeyCode> prefix;
    std::optional<core::keys::KeyCode> prefix2;
    std::uint64_t prefix_timeout_ms = 0;
    std::uint64_t repeat_time_ms = 500;
    std::uint64_t initial_repeat_time_ms = 0;
};

// A millisecond option: an unsigned decimal with an optional leading "+";
// unset, empty, malformed or too large: 0.
std::uint64_t option_millis(std::optional<std::string_view> value);

// Keys compare on their low 48 bits (flags aside).
bool same_key(core::keys::KeyCode a, core::keys::KeyCode b);

// The table a key is looked up in, and whether the client's stay ended
// (its repeat window passed, or the prefix table timed out) so that it goes
// back to its default table.
struct ActiveTable {
    std::string name;
    bool reset = false;
    friend bool operator==(const ActiveTable&, const ActiveTable&) = default;
};
ActiveTable active_key_table(const ClientKeyState& client, std::string_view default_table,
                             const KeyTableSettings& settings, Instant now);

// The repeat window a repeatable binding of `key` opens now: `repeat-time`
// when the same key repeats, else `initial-repeat-time` (when not 0); at
// least 1 ms.
std::chrono::milliseconds repeat_window(const ClientKeyState& client, core::keys::KeyCode key,
                                        const KeyTableSettings& settings);

}  // namespace zenk::server::key_dispatch
