// Payload records of the client, scripting, target-resolution, server-access
// and client-library wait requests.
//
// Attaching, switching, detaching, refreshing and listing clients; if-shell,
// run-shell, wait-for, source-file, display-message, show-messages and
// list-panes; resolving a target text; the server access list; and the
// client library's waits for pane output. Each record crosses the wire as its
// fields in the declared order (codec.hpp). Path fields are written as text
// and must be valid UTF-8 to be encoded.
//
// Plain values; safe to copy and share between threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "zenk/proto/client_terminal.hpp"
#include "zenk/proto/codec.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/request_records_pane.hpp"
#include "zenk/proto/sdk_ids.hpp"
#include "zenk/proto/wire_record.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::proto {

// ---- Attached clients ----

struct AttachSessionExtRequest {
    std::optional<SessionName> target;  // absent: the handler picks
    bool detach_other_clients = false;
    bool kill_other_clients = false;
    bool read_only = false;
    bool skip_environment_update = false;
    std::optional<TextList> flags;
    ZENK_WIRE_RECORD(AttachSessionExtRequest, target, detach_other_clients, kill_other_clients, read_only,
                     skip_environment_update, flags)
};

struct AttachSessionExt2Request {
    std::optional<SessionName> target;
    std::optional<std::string> target_spec;  // the target as the user wrote it
    bool detach_other_clients = false;
    bool kill_other_clients = false;
    bool read_only = false;
    bool skip_environment_update = false;
    std::optional<TextList> flags;
    std::optional<std::string> working_directory;
    ClientTerminalContext client_terminal;
    std::optional<TerminalSize> client_size;
    ZENK_WIRE_RECORD(AttachSessionExt2Request, target, target_spec, detach_other_clients, kill_other_clients,
                     read_only, skip_environment_update, flags, working_directory, client_terminal, client_size)
};

struct SwitchClientExtRequest {
    std::optional<SessionName> target;
    std::optional<std::string> key_table;
    ZENK_WIRE_RECORD(SwitchClientExtRequest, target, key_table)
};

struct SwitchClientExt2Request {
    std::optional<SessionName> target;
    std::optional<std::string> key_table;
    bool last_session = false;
    bool next_session = false;
    bool previous_session = false;
    bool toggle_read_only = false;
    std::optional<TextList> flags;
    std::optional<std::string> sort_order;
    bool skip_environment_update = false;
    ZENK_WIRE_RECORD(SwitchClientExt2Request, target, key_table, last_session, next_session, previous_session,
                     toggle_read_only, flags, sort_order, skip_environment_update)
};

struct SwitchClientExt3Request {
    std::optional<std::string> target_client;  // absent: the handler picks
    std::optional<std::string> target;         // session, window or pane target text
    std::optional<std::string> key_table;
    bool last_session = false;
    bool next_session = false;
    bool previous_session = false;
    bool toggle_read_only = false;
    std::optional<std::string> sort_order;
    bool skip_environment_update = false;
    bool zoom = false;
    ZENK_WIRE_RECORD(SwitchClientExt3Request, target_client, target, key_table, last_session, next_session,
                     previous_session, toggle_read_only, sort_order, skip_environment_update, zoom)
};

struct DetachClientExtRequest {
    std::optional<std::string> target_client;
    bool all_other_clients = false;
    std::optional<SessionName> target_session;
    bool kill_on_detach = false;
    std::optional<std::string> exec_command;
    ZENK_WIRE_RECORD(DetachClientExtRequest, target_client, all_other_clients, target_session, kill_on_detach,
                     exec_command)
};

struct RefreshClientRequest {
    std::optional<std::string> target_client;
    std::optional<std::uint32_t> adjustment;  // cells to pan by
    bool clear_pan = false;
    bool pan_left = false;
    bool pan_right = false;
    bool pan_up = false;
    bool pan_down = false;
    bool status_only = false;
    bool clipboard_query = false;
    std::optional<std::string> flags;        // comma-separated
    std::optional<std::string> flags_alias;  // the same, under the second flag letter
    TextList subscriptions;                  // "pane:state"
    TextList subscriptions_format;           // "name:pane:format"
    std::optional<std::string> control_size;   // "widthxheight"
    std::optional<std::string> colour_report;  // "pane:report"
    ZENK_WIRE_RECORD(RefreshClientRequest, target_client, adjustment, clear_pan, pan_left, pan_right, pan_up,
                     pan_down, status_only, clipboard_query, flags, flags_alias, subscriptions, subscriptions_format,
                     control_size, colour_report)
};

struct ListClientsRequest {
    std::optional<std::string> format;
    std::optional<std::string> filter;
    std::optional<std::string> sort_order;
    bool reversed = false;
    std::optional<SessionName> target_session;
    ZENK_WIRE_RECORD(ListClientsRequest, format, filter, sort_order, reversed, target_session)
};

// ---- Scripts and messages ----

struct IfShellRequest {
    std::string condition;  // a shell command, or a format with `format_mode`
    bool format_mode = false;
    std::string then_command;
    std::optional<std::string> else_command;
    std::optional<Target> target;
    std::optional<std::filesystem::path> caller_cwd;
    bool background = false;
    ZENK_WIRE_RECORD(IfShellRequest, condition, format_mode, then_command, else_command, target, caller_cwd,
                     background)
};

struct RunShellRequest {
    std::string command;
    bool background = false;
    bool as_commands = false;  // run `command` as our own commands
    bool show_stderr = false;
    std::optional<double> delay_seconds;
    std::optional<std::filesystem::path> start_directory;
    std::optional<PaneTarget> target;
    ZENK_WIRE_RECORD(RunShellRequest, command, background, as_commands, show_stderr, delay_seconds,
                     start_directory, target)
};

enum class WaitForMode : std::uint32_t { Wait = 0, Signal = 1, Lock = 2, Unlock = 3 };
constexpr std::uint32_t variant_count(WaitForMode) { return 4; }

struct WaitForRequest {
    std::string channel;
    WaitForMode mode = WaitForMode::Wait;
    ZENK_WIRE_RECORD(WaitForRequest, channel, mode)
};

struct SourceFileRequest {
    TextList paths;  // "-" is standard input
    bool quiet = false;
    bool parse_only = false;
    bool verbose = false;
    bool expand_paths = false;
    std::optional<PaneTarget> target;
    std::optional<std::filesystem::path> caller_cwd;
    std::optional<std::string> stdin;  // the client's standard input, for "-"
    ZENK_WIRE_RECORD(SourceFileRequest, paths, quiet, parse_only, verbose, expand_paths, target, caller_cwd, stdin)
};

struct DisplayMessageRequest {
    std::optional<Target> target;
    bool print = false;  // return as command output instead of the status line
    std::optional<std::string> message;
    ZENK_WIRE_RECORD(DisplayMessageRequest, target, print, message)
};

struct ShowMessagesRequest {
    bool jobs = false;
    bool terminals = false;
    std::optional<std::string> target_client;
    ZENK_WIRE_RECORD(ShowMessagesRequest, jobs, terminals, target_client)
};

struct ListPanesRequest {
    SessionName target;
    std::optional<std::uint32_t> target_window_index;
    std::optional<std::string> format;
    ZENK_WIRE_RECORD(ListPanesRequest, target, target_window_index, format)
};

// ---- Targets and server access ----

enum class ResolveTargetType : std::uint32_t { Session = 0, Window = 1, Pane = 2 };
constexpr std::uint32_t variant_count(ResolveTargetType) { return 3; }

struct ResolveTargetRequest {
    std::optional<std::string> target;  // absent: the default target
    ResolveTargetType target_type = ResolveTargetType::Session;
    bool window_index = false;  // resolve a window target as a place in the session
    bool prefer_unattached = false;
    ZENK_WIRE_RECORD(ResolveTargetRequest, target, target_type, window_index, prefer_unattached)
};

struct ServerAccessRequest {
    bool add = false;
    bool deny = false;
    bool list = false;
    bool read_only = false;
    bool write = false;
    std::optional<std::string> user;  // absent only with `list`
    ZENK_WIRE_RECORD(ServerAccessRequest, add, deny, list, read_only, write, user)
};

// ---- Client-library output waits ----

struct SdkWaitForOutputRequest {
    std::uint64_t owner_id = 0;  // the client-library instance
    SdkWaitId wait_id;
    PaneTarget target;
    Bytes bytes;  // the byte sequence to wait for
    PaneOutputSubscriptionStart start = PaneOutputSubscriptionStart::Now;
    ZENK_WIRE_RECORD(SdkWaitForOutputRequest, owner_id, wait_id, target, bytes, start)
};

struct SdkWaitForOutputRefRequest {
    std::uint64_t owner_id = 0;
    SdkWaitId wait_id;
    PaneTargetRef target;
    Bytes bytes;
    PaneOutputSubscriptionStart start = PaneOutputSubscriptionStart::Now;
    ZENK_WIRE_RECORD(SdkWaitForOutputRefRequest, owner_id, wait_id, target, bytes, start)
};

// The payload of cancel-sdk-wait: the pair that opens `SdkWaitForOutputRequest`.
struct CancelSdkWaitRequest {
    std::uint64_t owner_id = 0;
    SdkWaitId wait_id;
    ZENK_WIRE_RECORD(CancelSdkWaitRequest, owner_id, wait_id)
};

}  // namespace zenk::proto
