// Payload records of the responses to the session, window, pane, layout,
// option, environment, hook, buffer, key, client and scripting commands.
//
// What the server reports back after a command: the object it created, acted
// on or listed, and the printed output where the command prints. Each record
// crosses the wire as its fields in the declared order (codec.hpp); field
// order is part of the protocol. The client library's records (snapshots,
// output subscriptions and waits, broadcast input, leases) are in
// response_records_sdk.hpp.
//
// Plain values; safe to copy and share between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zenk/proto/codec.hpp"
#include "zenk/proto/command_output.hpp"
#include "zenk/proto/control.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/names.hpp"
#include "zenk/proto/wire_record.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::proto {

// The failure of whatever request was sent.
struct ErrorResponse {
    ZenkError error;
    ZENK_WIRE_RECORD(ErrorResponse, error)
};

// ---- Records without fields ----

#define ZENK_UNIT_RESPONSE(Name) \
    struct Name {                \
        ZENK_WIRE_UNIT(Name)     \
    };
ZENK_UNIT_RESPONSE(DetachClientResponse)
ZENK_UNIT_RESPONSE(WaitForResponse)
ZENK_UNIT_RESPONSE(ClearHistoryResponse)
ZENK_UNIT_RESPONSE(KillServerResponse)
ZENK_UNIT_RESPONSE(LockServerResponse)
#undef ZENK_UNIT_RESPONSE

// ---- Records of one field: the object the command created, acted on or
// reported ----

#define ZENK_ONE_FIELD_RESPONSE(Name, Type, field) \
    struct Name {                                  \
        Type field{};                              \
        ZENK_WIRE_RECORD(Name, field)              \
    };

// The window created, selected or changed.
ZENK_ONE_FIELD_RESPONSE(NewWindowResponse, WindowTarget, target)
ZENK_ONE_FIELD_RESPONSE(KillWindowResponse, WindowTarget, target)
ZENK_ONE_FIELD_RESPONSE(SelectWindowResponse, WindowTarget, target)
ZENK_ONE_FIELD_RESPONSE(RenameWindowResponse, WindowTarget, target)
ZENK_ONE_FIELD_RESPONSE(NextWindowResponse, WindowTarget, target)
ZENK_ONE_FIELD_RESPONSE(PreviousWindowResponse, WindowTarget, target)
ZENK_ONE_FIELD_RESPONSE(LastWindowResponse, WindowTarget, target)
ZENK_ONE_FIELD_RESPONSE(RotateWindowResponse, WindowTarget, target)
ZENK_ONE_FIELD_RESPONSE(ResizeWindowResponse, WindowTarget, target)
ZENK_ONE_FIELD_RESPONSE(RespawnWindowResponse, WindowTarget, target)
ZENK_ONE_FIELD_RESPONSE(LinkWindowResponse, WindowTarget, target)
ZENK_ONE_FIELD_RESPONSE(UnlinkWindowResponse, WindowTarget, target)
// The new pane.
ZENK_ONE_FIELD_RESPONSE(SplitWindowResponse, PaneTarget, pane)
// The pane selected, moved or changed.
ZENK_ONE_FIELD_RESPONSE(LastPaneResponse, PaneTarget, target)
ZENK_ONE_FIELD_RESPONSE(JoinPaneResponse, PaneTarget, target)
ZENK_ONE_FIELD_RESPONSE(SelectPaneResponse, PaneTarget, target)
ZENK_ONE_FIELD_RESPONSE(MovePaneResponse, PaneTarget, target)
ZENK_ONE_FIELD_RESPONSE(PipePaneResponse, PaneTarget, target)
ZENK_ONE_FIELD_RESPONSE(RespawnPaneResponse, PaneTarget, target)
// The session attached to or switched to, or the new name.
ZENK_ONE_FIELD_RESPONSE(AttachSessionResponse, SessionName, session_name)
ZENK_ONE_FIELD_RESPONSE(SwitchClientResponse, SessionName, session_name)
ZENK_ONE_FIELD_RESPONSE(RenameSessionResponse, SessionName, session_name)
ZENK_ONE_FIELD_RESPONSE(LockSessionResponse, SessionName, target)
// The client acted on, by its client name.
ZENK_ONE_FIELD_RESPONSE(LockClientResponse, std::string, target_client)
ZENK_ONE_FIELD_RESPONSE(RefreshClientResponse, std::string, target_client)
ZENK_ONE_FIELD_RESPONSE(SuspendClientResponse, std::string, target_client)
// The paste buffer written, pasted, deleted, loaded or saved.
ZENK_ONE_FIELD_RESPONSE(SetBufferResponse, std::string, buffer_name)
ZENK_ONE_FIELD_RESPONSE(PasteBufferResponse, std::string, buffer_name)
ZENK_ONE_FIELD_RESPONSE(DeleteBufferResponse, std::string, buffer_name)
ZENK_ONE_FIELD_RESPONSE(LoadBufferResponse, std::string, buffer_name)
ZENK_ONE_FIELD_RESPONSE(SaveBufferResponse, std::string, buffer_name)
// The command's printed output.
ZENK_ONE_FIELD_RESPONSE(ShowBufferResponse, CommandOutput, output)
ZENK_ONE_FIELD_RESPONSE(ListBuffersResponse, CommandOutput, output)
ZENK_ONE_FIELD_RESPONSE(ListSessionsResponse, CommandOutput, output)
ZENK_ONE_FIELD_RESPONSE(ListPanesResponse, CommandOutput, output)
ZENK_ONE_FIELD_RESPONSE(ShowMessagesResponse, CommandOutput, output)
ZENK_ONE_FIELD_RESPONSE(ServerAccessResponse, CommandOutput, output)
// Printed output, when the command printed any.
ZENK_ONE_FIELD_RESPONSE(DisplayMessageResponse, std::optional<CommandOutput>, output)
ZENK_ONE_FIELD_RESPONSE(RunShellResponse, std::optional<CommandOutput>, output)
ZENK_ONE_FIELD_RESPONSE(IfShellResponse, std::optional<CommandOutput>, output)
ZENK_ONE_FIELD_RESPONSE(SourceFileResponse, std::optional<CommandOutput>, output)
// The named layout now applied.
ZENK_ONE_FIELD_RESPONSE(SelectLayoutResponse, LayoutName, layout)
ZENK_ONE_FIELD_RESPONSE(NextLayoutResponse, LayoutName, layout)
ZENK_ONE_FIELD_RESPONSE(PreviousLayoutResponse, LayoutName, layout)
ZENK_ONE_FIELD_RESPONSE(HasSessionResponse, bool, exists)
ZENK_ONE_FIELD_RESPONSE(KillSessionResponse, bool, existed)
ZENK_ONE_FIELD_RESPONSE(RenewSessionLeaseResponse, bool, renewed)
ZENK_ONE_FIELD_RESPONSE(ReleaseSessionLeaseResponse, bool, released)
ZENK_ONE_FIELD_RESPONSE(SendKeysResponse, std::uint64_t, key_count)
// The control mode granted.
ZENK_ONE_FIELD_RESPONSE(ControlModeResponse, ControlMode, mode)
// The resolved session, window or pane.
ZENK_ONE_FIELD_RESPONSE(ResolveTargetResponse, Target, target)
#undef ZENK_ONE_FIELD_RESPONSE

// ---- Sessions, windows and panes ----

struct NewSessionResponse {
    SessionName session_name;
    bool detached = false;  // no client attaches as part of this request
    std::optional<CommandOutput> output;  // when asked to print session information
    ZENK_WIRE_RECORD(NewSessionResponse, session_name, detached, output)
};

struct WindowListEntry {
    WindowTarget target;
    std::string window_id;  // display form, "@N"
    std::optional<std::string> name;
    std::uint32_t pane_count = 0;
    TerminalSize size;
    LayoutName layout = LayoutName::MainVertical;
    bool active = false;  // the session's current window
    bool last = false;    // the session's last window
    std::string rendered;  // the listing format expanded, no trailing newline
    ZENK_WIRE_RECORD(WindowListEntry, target, window_id, name, pane_count, size, layout, active, last, rendered)
};

struct ListWindowsResponse {
    std::vector<WindowListEntry> windows;
    CommandOutput output;  // every `rendered` line, each ended by a newline
    ZENK_WIRE_RECORD(ListWindowsResponse, windows, output)
};

struct MoveWindowResponse {
    SessionName session_name;
    std::optional<WindowTarget> target;  // absent when the session was renumbered
    ZENK_WIRE_RECORD(MoveWindowResponse, session_name, target)
};

struct SwapWindowResponse {
    WindowTarget source;
    WindowTarget target;
    ZENK_WIRE_RECORD(SwapWindowResponse, source, target)
};

struct SwapPaneResponse {
    PaneTarget source;
    PaneTarget target;
    ZENK_WIRE_RECORD(SwapPaneResponse, source, target)
};

struct BreakPaneResponse {
    PaneTarget target;  // the pane in its new window
    std::optional<CommandOutput> output;
    ZENK_WIRE_RECORD(BreakPaneResponse, target, output)
};

struct KillPaneResponse {
    PaneTarget target;
    bool window_destroyed = false;  // it was the window's last pane
    ZENK_WIRE_RECORD(KillPaneResponse, target, window_destroyed)
};

struct ResizePaneResponse {
    PaneTarget target;
    ResizePaneAdjustment adjustment;  // the resize applied
    ZENK_WIRE_RECORD(ResizePaneResponse, target, adjustment)
};

struct DisplayPanesResponse {
    WindowTarget target;
    std::uint32_t pane_count = 0;
    ZENK_WIRE_RECORD(DisplayPanesResponse, target, pane_count)
};

struct CopyModeResponse {
    PaneTarget target;
    bool active = false;     // the pane is in its mode after the request
    bool view_mode = false;  // that mode is view mode rather than copy mode
    ZENK_WIRE_RECORD(CopyModeResponse, target, active, view_mode)
};

struct ClockModeResponse {
    PaneTarget target;
    bool active = false;
    ZENK_WIRE_RECORD(ClockModeResponse, target, active)
};

// ---- Options, environment and hooks ----

struct SetOptionResponse {
    ScopeSelector scope;
    OptionName option = OptionName::Status;
    SetOptionMode mode = SetOptionMode::Replace;
    ZENK_WIRE_RECORD(SetOptionResponse, scope, option, mode)
};

struct SetOptionByNameResponse {
    OptionScopeSelector scope;
    std::string name;
    SetOptionMode mode = SetOptionMode::Replace;
    ZENK_WIRE_RECORD(SetOptionByNameResponse, scope, name, mode)
};

struct SetEnvironmentResponse {
    ScopeSelector scope;
    std::string name;
    ZENK_WIRE_RECORD(SetEnvironmentResponse, scope, name)
};

struct SetHookResponse {
    ScopeSelector scope;
    HookName hook{};
    HookLifecycle lifecycle = HookLifecycle::Persistent;
    ZENK_WIRE_RECORD(SetHookResponse, scope, hook, lifecycle)
};

struct ShowOptionsResponse {
    OptionScopeSelector scope;
    CommandOutput output;
    ZENK_WIRE_RECORD(ShowOptionsResponse, scope, output)
};

struct ShowEnvironmentResponse {
    ScopeSelector scope;
    CommandOutput output;
    ZENK_WIRE_RECORD(ShowEnvironmentResponse, scope, output)
};

struct ShowHooksResponse {
    ScopeSelector scope;
    CommandOutput output;
    ZENK_WIRE_RECORD(ShowHooksResponse, scope, output)
};

// ---- Buffers, keys and clients ----

struct CapturePaneResponse {
    std::optional<std::string> buffer_name;  // when the capture went to a buffer
    std::optional<CommandOutput> output;     // when it was printed
    ZENK_WIRE_RECORD(CapturePaneResponse, buffer_name, output)
};

struct BindKeyResponse {
    std::string table_name;
    std::string key;
    ZENK_WIRE_RECORD(BindKeyResponse, table_name, key)
};

struct UnbindKeyResponse {
    std::string table_name;
    std::optional<std::string> key;  // absent when the whole table was cleared
    bool removed = false;
    bool all = false;
    ZENK_WIRE_RECORD(UnbindKeyResponse, table_name, key, removed, all)
};

struct ListKeysResponse {
    CommandOutput output;
    std::uint64_t match_count = 0;
    ZENK_WIRE_RECORD(ListKeysResponse, output, match_count)
};

struct ListClientsResponse {
    CommandOutput output;
    std::uint64_t match_count = 0;
    ZENK_WIRE_RECORD(ListClientsResponse, output, match_count)
};

struct SendPrefixResponse {
    std::optional<PaneTarget> target;
    std::string key;  // the name of the key sent
    std::uint64_t key_count = 0;
    ZENK_WIRE_RECORD(SendPrefixResponse, target, key, key_count)
};

}  // namespace zenk::proto
