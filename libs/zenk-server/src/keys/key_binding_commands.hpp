// The key-binding commands: bind-key, unbind-key and list-keys change and
// show the key tables of the server state's KeyBindingStore, the tables the
// key dispatch reads. Their request handlers (commands::bind_key,
// commands::unbind_key, commands::list_keys, routed in routes.def) take the
// state lock once and run one of the operations below, so a key dispatch sees
// a binding either before or after a change, never half made.
//
// A refused request changes nothing, with one exception kept from the store:
// bind-key without a command list may leave an empty table of its name behind
// when the key turns out not to be bound.
//
// REQUIRES: the server state's lock held by the caller of every operation.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/keys/key_binding_store.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::server {
class ServerState;
}

namespace zenk::server::key_binding_commands {

// The column widths of one listing, over the bindings finally listed.
struct KeyListWidths {
    std::size_t key_string = 0;
    std::size_t key_table = 0;
};

// The line template list-keys expands per binding without -F.
inline constexpr std::string_view kDefaultListKeysTemplate =
    "#{?notes_only,#{key_prefix} #{p|#{key_string_width}:key_string} #{?key_note,#{key_note},#{key_command}},"
    "bind-key #{?key_has_repeat,#{?key_repeat,-r,  },} -T #{p|#{key_table_width}:key_table} "
    "#{p|#{key_string_width}:key_string} #{key_command}}";

// The code of a key name the commands accept: a known name other than
// "None" and "Unknown".
std::optional<core::keys::KeyCode> lookup_bindable_key(std::string_view name);

proto::Result<proto::BindKeyResponse> bind_key(core::keys::KeyBindingStore& store,
                                               const proto::BindKeyRequest& request);

// With `quiet` every refusal is a success with `removed` false.
proto::Result<proto::UnbindKeyResponse> unbind_key(core::keys::KeyBindingStore& store,
                                                   const proto::UnbindKeyRequest& request);

// A refusal of unbind-key: with `quiet` the answer that nothing was removed
// (the request's table and key text unchanged), else the server error.
proto::Result<proto::UnbindKeyResponse> unbind_quiet_response_or_error(const proto::UnbindKeyRequest& request,
                                                                       std::string message);

// The bindings list-keys shows for the request, in listing order; the
// refusals for a bad sort order, a name that is no key, and a key bound in
// none of the listed tables (a message error, shown without prefix).
proto::Result<std::vector<core::keys::KeyBindingDisplay>> select_listed_bindings(
    const core::keys::KeyBindingStore& store, const proto::ListKeysRequest& request);

KeyListWidths list_widths(std::span<const core::keys::KeyBindingDisplay> bindings);

// The fixed line of one key listed without a template: "bind-key", " -r" for
// a repeatable binding, then " -T ", the table and key names padded on the
// right to their widths, and the command text.
std::string render_key_filtered_binding_line(const core::keys::KeyBindingDisplay& binding, KeyListWidths widths);

// One line per binding, each ending in a newline; empty for no bindings. An
// output over one answer's size is refused.
proto::Result<std::string> render_list_keys_output(const ServerState& state,
                                                   std::span<const core::keys::KeyBindingDisplay> bindings,
                                                   const proto::ListKeysRequest& request, KeyListWidths widths,
                                                   bool read_only = false);

// `read_only`: the formats are expanded for a read-only requester.
proto::Result<proto::ListKeysResponse> list_keys(const ServerState& state, const proto::ListKeysRequest& request,
                                                 bool read_only = false);

}  // namespace zenk::server::key_binding_commands
