// Payload records of the key, mode, paste-buffer, capture, option,
// environment and hook requests.
//
// Each record crosses the wire as its fields in the declared order
// (codec.hpp) and is checked only as far as its field types go; the server's
// handlers check what the values mean. Path fields are written as text and
// must be valid UTF-8 to be encoded.
//
// Plain values; safe to copy and share between threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "zenk/proto/codec.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/names.hpp"
#include "zenk/proto/wire_record.hpp"

namespace zenk::proto {

// ---- Key tables and modes ----

struct BindKeyRequest {
    std::string table_name;
    std::string key;
    std::optional<std::string> note;
    bool repeat = false;
    std::optional<TextList> command;  // the command words
    ZENK_WIRE_RECORD(BindKeyRequest, table_name, key, note, repeat, command)
};

struct UnbindKeyRequest {
    std::string table_name;
    bool all = false;
    std::optional<std::string> key;  // absent with `all`
    bool quiet = false;
    ZENK_WIRE_RECORD(UnbindKeyRequest, table_name, all, key, quiet)
};

struct ListKeysRequest {
    std::optional<std::string> table_name;
    bool first_only = false;
    bool notes = false;
    bool include_unnoted = false;
    bool reversed = false;
    std::optional<std::string> format;
    std::optional<std::string> sort_order;
    std::optional<std::string> prefix;
    std::optional<std::string> key;
    ZENK_WIRE_RECORD(ListKeysRequest, table_name, first_only, notes, include_unnoted, reversed, format, sort_order,
                     prefix, key)
};

struct SendPrefixRequest {
    std::optional<PaneTarget> target;  // absent: the handler's default pane
    bool secondary = false;
    ZENK_WIRE_RECORD(SendPrefixRequest, target, secondary)
};

struct CopyModeRequest {
    std::optional<PaneTarget> target;
    bool page_down = false;
    bool exit_on_scroll = false;
    bool hide_position = false;
    bool mouse_drag_start = false;
    bool cancel_mode = false;
    bool scrollbar_scroll = false;
    std::optional<PaneTarget> source;  // show this pane's contents instead
    bool page_up = false;
    ZENK_WIRE_RECORD(CopyModeRequest, target, page_down, exit_on_scroll, hide_position, mouse_drag_start,
                     cancel_mode, scrollbar_scroll, source, page_up)
};

struct ClockModeRequest {
    std::optional<PaneTarget> target;
    ZENK_WIRE_RECORD(ClockModeRequest, target)
};

// ---- Paste buffers and captures ----

struct SetBufferRequest {
    std::optional<std::string> name;  // absent: the buffer store chooses
    Bytes content;
    bool append = false;
    std::optional<std::string> new_name;
    bool set_clipboard = false;
    ZENK_WIRE_RECORD(SetBufferRequest, name, content, append, new_name, set_clipboard)
};

struct LoadBufferRequest {
    std::string path;
    std::optional<std::filesystem::path> cwd;  // resolves a relative `path`
    std::optional<std::string> name;
    bool set_clipboard = false;
    ZENK_WIRE_RECORD(LoadBufferRequest, path, cwd, name, set_clipboard)
};

struct SaveBufferRequest {
    std::string path;
    std::optional<std::filesystem::path> cwd;
    std::optional<std::string> name;  // absent: the newest buffer
    bool append = false;
    ZENK_WIRE_RECORD(SaveBufferRequest, path, cwd, name, append)
};

struct PasteBufferRequest {
    std::optional<std::string> name;  // absent: the newest buffer
    PaneTarget target;
    bool delete_after = false;
    std::optional<std::string> separator;
    bool linefeed = false;
    bool raw = false;
    bool bracketed = false;
    ZENK_WIRE_RECORD(PasteBufferRequest, name, target, delete_after, separator, linefeed, raw, bracketed)
};

struct ListBuffersRequest {
    std::optional<std::string> format;
    std::optional<std::string> filter;
    std::optional<std::string> sort_order;
    bool reversed = false;
    ZENK_WIRE_RECORD(ListBuffersRequest, format, filter, sort_order, reversed)
};

struct CapturePaneRequest {
    PaneTarget target;
    std::optional<std::int64_t> start;  // negative: back into the history
    std::optional<std::int64_t> end;
    bool print = false;
    std::optional<std::string> buffer_name;
    bool alternate = false;
    bool escape_ansi = false;
    bool escape_sequences = false;
    bool join_wrapped = false;
    bool use_mode_screen = false;
    bool preserve_trailing_spaces = false;
    bool do_not_trim_spaces = false;
    bool pending_input = false;
    bool quiet = false;
    bool start_is_absolute = false;  // "-": the first history line; `start` absent
    bool end_is_absolute = false;    // "-": the last visible line; `end` absent
    ZENK_WIRE_RECORD(CapturePaneRequest, target, start, end, print, buffer_name, alternate, escape_ansi,
                     escape_sequences, join_wrapped, use_mode_screen, preserve_trailing_spaces, do_not_trim_spaces,
                     pending_input, quiet, start_is_absolute, end_is_absolute)
};

struct ClearHistoryRequest {
    PaneTarget target;
    bool reset_hyperlinks = false;
    ZENK_WIRE_RECORD(ClearHistoryRequest, target, reset_hyperlinks)
};

// ---- Options, environment and hooks ----

struct SetOptionRequest {
    ScopeSelector scope;
    OptionName option = OptionName::Status;
    std::string value;
    SetOptionMode mode = SetOptionMode::Replace;
    ZENK_WIRE_RECORD(SetOptionRequest, scope, option, value, mode)
};

struct SetOptionByNameRequest {
    OptionScopeSelector scope;
    std::string name;
    std::optional<std::string> value;
    SetOptionMode mode = SetOptionMode::Replace;
    bool only_if_unset = false;
    bool unset = false;
    bool unset_pane_overrides = false;
    ZENK_WIRE_RECORD(SetOptionByNameRequest, scope, name, value, mode, only_if_unset, unset, unset_pane_overrides)
};

// Set a value; Remove keeps a removal marker so that later programs do not
// get the variable; Unset deletes the entry.
enum class SetEnvironmentMode : std::uint32_t { Set = 0, Remove = 1, Unset = 2 };
constexpr std::uint32_t variant_count(SetEnvironmentMode) { return 3; }

struct SetEnvironmentRequest {
    ScopeSelector scope;
    std::string name;
    std::string value;  // empty with Remove and Unset
    std::optional<SetEnvironmentMode> mode;  // absent: Set
    bool hidden = false;
    bool format = false;  // expand `value` as a format first
    ZENK_WIRE_RECORD(SetEnvironmentRequest, scope, name, value, mode, hidden, format)
};

struct SetHookRequest {
    ScopeSelector scope;
    HookName hook{};
    std::string command;
    HookLifecycle lifecycle = HookLifecycle::Persistent;
    ZENK_WIRE_RECORD(SetHookRequest, scope, hook, command, lifecycle)
};

struct SetHookMutationRequest {
    ScopeSelector scope;
    HookName hook{};
    std::optional<std::string> command;
    HookLifecycle lifecycle = HookLifecycle::Persistent;
    bool append = false;
    bool unset = false;
    bool run_immediately = false;
    std::optional<std::uint32_t> index;  // entry of the hook's command array
    ZENK_WIRE_RECORD(SetHookMutationRequest, scope, hook, command, lifecycle, append, unset, run_immediately, index)
};

struct ShowOptionsRequest {
    OptionScopeSelector scope;
    std::optional<std::string> name;
    bool value_only = false;
    ZENK_WIRE_RECORD(ShowOptionsRequest, scope, name, value_only)
};

struct ShowEnvironmentRequest {
    ScopeSelector scope;
    std::optional<std::string> name;
    bool hidden = false;
    bool shell_format = false;
    ZENK_WIRE_RECORD(ShowEnvironmentRequest, scope, name, hidden, shell_format)
};

struct ShowHooksRequest {
    ScopeSelector scope;
    bool window = false;
    bool pane = false;
    std::optional<HookName> hook;
    ZENK_WIRE_RECORD(ShowHooksRequest, scope, window, pane, hook)
};

}  // namespace zenk::proto
