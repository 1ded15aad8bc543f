// Running the command list of a key binding for an attached client; what
// such a run produced is shown by show_client_command_results
// (overlays/command_output_popup.hpp).
//
// A list that opens a prompt or display-panes and waits for its answer runs
// on a background thread of its own, so the client's input keeps flowing
// (the prompt reads it); every other list runs in the caller's task and the
// client's next key waits for it, so nothing in it waits for the client.
//
// Thread-safety: coroutines on the server's runtime; the background runs
// reach the server through its asynchronous locks.
#pragma once

#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {
class ServerContext;
}

namespace zenk::server::key_dispatch {

// The background thread's name (Linux keeps 15 bytes of it).
inline constexpr const char* kAttachedPromptThread = "zenk-att-prompt";

// What one run of a binding's commands acts for.
struct AttachedBindingContext {
    // The pane the client's input goes to.
    proto::PaneTarget input_target;
    proto::Target command_target;
    std::optional<proto::Target> mouse_target;
    proto::SessionName session;
    std::uint32_t client = 0;
    std::uint32_t copy_mode_client = 0;
    // Show failures on the status line instead of returning them.
    bool report_errors = false;
    core::command_parser::ParsedCommands commands;
};

// Runs the list: in the background when it waits for an answer, else in
// the caller's task, where a prompt it opens is not waited for. With
// `report_errors` (and always in the background) what it printed is shown
// in the output popup and a failure on the status line, and the run
// succeeds; without, a failure is returned and the output dropped.
boost::asio::awaitable<proto::Result<void>> execute_attached_binding_commands(const ServerContext& server,
                                                                              AttachedBindingContext context);

}  // namespace zenk::server::key_dispatch
