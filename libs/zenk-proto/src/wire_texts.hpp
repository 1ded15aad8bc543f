// The command texts of the wire catalogues (request_list.def,
// response_list.def) by the name their Text column gives: every command of
// the command table under its `CommandId` name, and the few texts of
// requests and responses that are no command.
#pragma once

#include <string_view>

namespace zenk::proto::wire_texts {

#define ZENK_COMMAND(Id, name, alias, synopsis) inline constexpr std::string_view Id = name;
#include "zenk/proto/command_list.def"

inline constexpr std::string_view Error = "error";
inline constexpr std::string_view ControlMode = "control-mode";
inline constexpr std::string_view ResolveTarget = "resolve-target";
inline constexpr std::string_view Handshake = "handshake";
inline constexpr std::string_view PaneSnapshot = "pane-snapshot";
inline constexpr std::string_view SubscribePaneOutput = "subscribe-pane-output";
inline constexpr std::string_view UnsubscribePaneOutput = "unsubscribe-pane-output";
inline constexpr std::string_view PaneOutputCursor = "pane-output-cursor";
inline constexpr std::string_view PaneOutputLag = "pane-output-lag";
inline constexpr std::string_view SdkWaitOutput = "sdk-wait-output";
inline constexpr std::string_view CancelSdkWait = "cancel-sdk-wait";
inline constexpr std::string_view CreateSessionLease = "create-session-lease";
inline constexpr std::string_view RenewSessionLease = "renew-session-lease";
inline constexpr std::string_view ReleaseSessionLease = "release-session-lease";

}  // namespace zenk::proto::wire_texts
