// Accepting a chooser's selection (Enter, or a row's shortcut): the default
// templates act on the server directly (switching to a session, window or
// pane; pasting a buffer; detaching a client); any other template runs once
// per selected row with "%%" filled with the row's target, after the
// chooser closed, and its output is dropped.
//
// Thread-safety: the pure functions are safe anywhere; the coroutine runs in
// the client's attach task and holds no lock across a suspension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "mode_tree/mode_tree_state.hpp"

namespace zenk::server {
class ServerContext;
}

namespace zenk::server::mode_tree_accept {

enum class AcceptRoute : std::uint8_t { Nothing, ClientDetach, CustomizeSet, DefaultSwitch, DefaultPaste, TemplateRun };

// The route the first selected item and the template pick: a default
// template only when it matches byte for byte.
AcceptRoute accept_route(ModeTreeKind kind, const std::optional<std::string>& template_text,
                         const ModeTreeAction& first);

// The template with its first "%%" and every "%1" replaced by `target`;
// "%%%" and "%1%" put a backslash before each '"', '$', ';', '\' and '~'
// of the target. Any other "%" sequence stays as written.
std::string fill_item_template(std::string_view text, std::string_view target);

boost::asio::awaitable<proto::Result<void>> accept_mode_tree_selection(const ServerContext& server,
                                                                       std::uint32_t client);

}  // namespace zenk::server::mode_tree_accept
