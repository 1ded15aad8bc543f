#include "zenk/cli/cli_response.hpp"

#include <algorithm>
#include <iterator>

#include "zenk/cli_args/command.hpp"
#include "zenk/proto/command_names.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::cli::cli_response {
namespace {

using proto::CommandId;
using proto::ResponseKind;

// Replies read for their output; any kind carrying output answers them.
constexpr CommandId kOutputCommands[] = {
    CommandId::ListKeys,        CommandId::RunShell,          CommandId::ListPanes,    CommandId::ShowHooks,
    CommandId::BreakPane,       CommandId::ShowBuffer,        CommandId::SourceFile,   CommandId::ListWindows,
    CommandId::ListClients,     CommandId::ShowOptions,       CommandId::ListBuffers,  CommandId::CapturePane,
    CommandId::ListSessions,    CommandId::ShowMessages,      CommandId::ServerAccess, CommandId::DisplayMessage,
    CommandId::ShowEnvironment, CommandId::ShowWindowOptions,
};

bool reads_output(std::string_view command) {
    const auto id = proto::find_command(command);
    return id && std::find(std::begin(kOutputCommands), std::end(kOutputCommands), *id) != std::end(kOutputCommands);
}

// source-file, and the commands the command line sends as text through it.
bool answered_by_source_file(std::string_view command) {
    const auto id = proto::find_command(command);
    return id && (*id == CommandId::SourceFile || cli_args::sent_as_text(*id));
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
        case ResponseKind::SourceFile: return answered_by_source_file(command);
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
    if (output == nullptr || !reads_output(command)) return std::unexpected(mismatch(response, command));
    return output;
}

}  // namespace zenk::cli::cli_response
