#include "zenk/cli/cli_response.hpp"

#include <algorithm>
#include <array>

#include "zenk/proto/response_payload.hpp"

namespace zenk::cli::cli_response {
namespace {

using proto::ResponseKind;

// Replies read for their output; any kind carrying output answers them.
constexpr std::array<std::string_view, 18> kOutputCommands = {
    "list-keys",     "run-shell",    "list-panes",    "show-hooks",    "break-pane",      "show-buffer",
    "source-file",   "list-windows", "list-clients",  "show-options",  "list-buffers",    "capture-pane",
    "list-sessions", "show-messages", "server-access", "display-message", "show-environment", "show-window-options",
};

// The commands the server runs as text and answers with SourceFile.
constexpr std::array<std::string_view, 13> kSourceFileCommands = {
    "source-file",    "find-window",   "choose-tree",    "display-menu",        "choose-buffer",
    "choose-client",  "display-popup", "command-prompt", "confirm-before",      "customize-mode",
    "display-message", "show-prompt-history", "clear-prompt-history",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool accepts(const proto::Response& response, std::string_view command) {
    switch (response.kind()) {
        case ResponseKind::HasSession:
        case ResponseKind::ListWindows:
        case ResponseKind::ShowOptions:
        case ResponseKind::ShowEnvironment:
        case ResponseKind::ShowBuffer:
        case ResponseKind::ListBuffers:
        case ResponseKind::ListSessions:
        case ResponseKind::ListPanes:
        case ResponseKind::ShowHooks:
        case ResponseKind::ListKeys:
        case ResponseKind::ShowMessages:
        case ResponseKind::ListClients: return false;
        case ResponseKind::SetOption:
        case ResponseKind::SetOptionByName: return command == "set-option" || command == "set-window-option";
        case ResponseKind::CapturePane:
        case ResponseKind::DisplayMessage:
            return command == response_name(response) && response.command_output() == nullptr;
        case ResponseKind::SourceFile: return contains(kSourceFileCommands, command);
        default: break;
    }
    if (static_cast<std::uint32_t>(response.kind()) > static_cast<std::uint32_t>(ResponseKind::UnlinkWindow)) {
        return false;
    }
    return command == response_name(response);
}

}  // namespace

std::string_view response_name(const proto::Response& response) {
    if (static_cast<std::uint32_t>(response.kind()) > static_cast<std::uint32_t>(ResponseKind::UnlinkWindow)) {
        return "unknown";
    }
    // The wire table's command texts follow the same rule (lower case,
    // hyphenated, "set-option" for SetOptionByName, "error" for Error).
    return proto::command_name(response.kind());
}

ExitFailure mismatch(const proto::Response& response, std::string_view command) {
    return ExitFailure::error("protocol error: unexpected '" + std::string(response_name(response)) +
                              "' response for " + std::string(command));
}

std::expected<void, ExitFailure> expect_command_success(const proto::Response& response, std::string_view command) {
    if (const auto* error = response.get_if<ResponseKind::Error>()) {
        return std::unexpected(ExitFailure::error(error->error.message()));
    }
    if (!accepts(response, command)) return std::unexpected(mismatch(response, command));
    return {};
}

std::expected<const proto::CommandOutput*, ExitFailure> expect_command_output(const proto::Response& response,
                                                                             std::string_view command) {
    if (const auto* error = response.get_if<ResponseKind::Error>()) {
        return std::unexpected(ExitFailure::error(error->error.message()));
    }
    const auto* output = response.command_output();
    if (output == nullptr || !contains(kOutputCommands, command)) return std::unexpected(mismatch(response, command));
    return output;
}

}  // namespace zenk::cli::cli_response
