// The key binding commands on the client: bind-key, unbind-key, send-keys,
// send-prefix and list-keys. list-keys asks a running server for its list;
// with no server it renders the built-in bindings itself.
//
// Blocking; the client's one thread.
#pragma once

#include <cstddef>
#include <string>

#include "zenk/cli/exit_failure.hpp"
#include "zenk/cli_args/keys.hpp"

namespace zenk::core::keys {
struct KeyBindingDisplay;
}

namespace zenk::cli {

// The column widths of a listing.
struct KeyListWidths {
    std::size_t key_string = 0;
    std::size_t key_table = 0;
};

Outcome run_bind_key(const cli_args::BindKeyArgs& args, const std::string& socket_path);
Outcome run_unbind_key(const cli_args::UnbindKeyArgs& args, const std::string& socket_path);
Outcome run_send_keys(const cli_args::SendKeysArgs& args, const std::string& socket_path);
Outcome run_send_prefix(const cli_args::SendPrefixArgs& args, const std::string& socket_path);
Outcome run_list_keys(const cli_args::ListKeysArgs& args, const std::string& socket_path);

// "bind-key[ -r] -T {table} {key} {command}", the table and key padded to
// the widths: one binding asked for by its key.
std::string render_default_key_filtered_binding_line(const core::keys::KeyBindingDisplay& binding,
                                                     const KeyListWidths& widths);

}  // namespace zenk::cli
