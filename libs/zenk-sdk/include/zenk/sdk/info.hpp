// Pane information: the session, window and pane records that
// `Pane::info` reads (`InfoSnapshot`), and the strict line grammars through
// which the library reads the server's text answers.
//
// The library asks with ordinary text queries (list-sessions, list-windows,
// list-panes, display-message) whose formats are made only of format
// variables, colons and tabs, and parses the expanded lines here. A line
// that breaks its grammar fails the whole operation with a `Protocol` error
// (no partial records); a details line of the wrong field count reads as the
// default details. The parsers are pure, for table tests.
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/proto/command_output.hpp"
#include "zenk/sdk/error.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::sdk {

// Whether a pane's program runs, compared by number (4 is exited).
enum class PaneRunState : std::uint8_t {
    Running = 1,     // the details carry a process id
    Unreported = 2,  // no process id
    Exited = 4,      // the pane is dead
};

// How a dead pane's process ended; a signal of 0 reads as none.
struct PaneExit {
    std::optional<std::int32_t> status;
    std::optional<std::int32_t> signal;

    friend bool operator==(const PaneExit&, const PaneExit&) = default;
};

struct SessionInfo {
    std::string name;
    std::uint32_t id = 0;  // "$N"

    friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

struct WindowInfo {
    std::optional<std::string> name;
    std::uint32_t id = 0;  // "@N"
    std::uint32_t session_id = 0;
    std::uint32_t index = 0;
    TerminalSize size;

    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

struct PaneInfo {
    std::optional<std::vector<std::string>> start_command;
    std::optional<std::string> start_path;
    std::optional<PaneExit> exit;
    PaneRunState state = PaneRunState::Unreported;
    std::uint32_t pid = 0;  // meaningful with Running
    std::uint64_t lifecycle_generation = 0;
    std::uint64_t revision = 0;  // never 0
    std::uint64_t output_sequence = 0;
    std::uint32_t pane_id = 0;  // "%N"
    std::uint32_t window_id = 0;
    std::uint32_t session_id = 0;
    std::uint32_t pane_index = 0;
    TerminalSize size;

    friend bool operator==(const PaneInfo&, const PaneInfo&) = default;
};

// What `Pane::info` read: at most one record per list; three empty lists
// when the session is gone, only the session when its window is gone.
struct InfoSnapshot {
    std::vector<SessionInfo> sessions;
    std::vector<WindowInfo> windows;
    std::vector<PaneInfo> panes;

    friend bool operator==(const InfoSnapshot&, const InfoSnapshot&) = default;
};

namespace info {

// The formats the queries send.
inline constexpr std::string_view kPaneListFormat = "#{window_index}:#{pane_index}:#{pane_id}";
inline constexpr std::string_view kSessionListFormat = "#{session_name}\t#{session_id}";
// The eighteen variables of `LiveDetails`, in its order, joined by tabs.
inline constexpr std::string_view kDetailsFormat =
    "#{pane_id}\t#{pane_pid}\t#{pane_dead}\t#{pane_dead_status}\t#{pane_dead_signal}\t#{pane_width}\t"
    "#{pane_height}\t#{cursor_x}\t#{cursor_y}\t#{cursor_flag}\t#{cursor_shape}\t#{history_bytes}\t"
    "#{history_size}\t#{pane_start_command}\t#{pane_lifecycle_generation}\t#{pane_lifecycle_revision}\t"
    "#{pane_output_sequence}\t#{pane_start_path}";

// One line of a pane list.
struct PaneEntry {
    std::uint32_t window_index = 0;
    std::uint32_t pane_index = 0;
    std::uint32_t pane_id = 0;

    friend bool operator==(const PaneEntry&, const PaneEntry&) = default;
};

// One window of a session's window list.
struct ListedWindow {
    std::optional<std::string> name;
    std::uint32_t index = 0;
    std::uint32_t id = 0;
    TerminalSize size;

    friend bool operator==(const ListedWindow&, const ListedWindow&) = default;
};

// One pane's details line, field by field in the order of the details
// format. Numbers that do not parse read as 0 (or absent where optional).
// The default (every optional absent, every number 0, both flags false) is
// what a pane that is gone, or a line of the wrong shape, reads as.
struct LiveDetails {
    std::optional<std::uint32_t> pane_id;
    std::optional<std::uint32_t> pid;
    bool dead = false;
    std::optional<std::int32_t> dead_status;
    std::optional<std::int32_t> dead_signal;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t cursor_x = 0;
    std::uint16_t cursor_y = 0;
    bool cursor_visible = false;
    std::uint32_t cursor_shape = 0;
    std::uint64_t history_bytes = 0;
    std::uint64_t history_size = 0;
    std::optional<std::vector<std::string>> start_command;
    std::uint64_t lifecycle_generation = 0;
    std::uint64_t lifecycle_revision = 0;
    std::uint64_t output_sequence = 0;
    std::optional<std::string> start_path;

    friend bool operator==(const LiveDetails&, const LiveDetails&) = default;
};

// The lines of a text answer: lossy UTF-8, split at line feeds, a carriage
// return before a line feed dropped, no line after a final line feed.
std::vector<std::string> output_lines(const proto::CommandOutput& output);

// "NAME\t$ID". Failures: "session info line omitted name", "session info
// line omitted id", "session info line had trailing fields", the session
// name's own error, "session id `{}` omitted `$` prefix", and `parse_u32`'s
// with the label "session id".
Result<SessionInfo> parse_session_line(std::string_view line);

// "WINDOW:PANE:%ID". Failures: "pane list line omitted window index",
// "... omitted pane index", "... omitted pane id", "pane list line had
// trailing fields" (checked before any number), then `parse_u32`'s with
// "pane list window index", "pane index" and "pane id", and "pane id `{}`
// omitted `%` prefix".
Result<PaneEntry> parse_pane_list_line(std::string_view line);

// "@N"; "window id `{}` omitted `@` prefix" without the "@".
Result<std::uint32_t> parse_window_id(std::string_view text);

// The first line of a display-message answer. An empty line, or one that
// does not split into eighteen tab-separated fields (the last keeps any
// further tabs), gives the default details. Only a pane id without "%" or
// with a bad number, and a start command piece that does not decode, fail.
Result<LiveDetails> parse_details_line(std::string_view output);

// An unsigned 32-bit decimal (optional "+", digits only); failure "invalid
// {label} `{text}`: {reason}" with the number parser's reason.
Result<std::uint32_t> parse_u32(std::string_view text, std::string_view label);

// Empty or malformed: absent; else the signed 32-bit decimal.
std::optional<std::int32_t> parse_optional_i32(std::string_view text);

// "%XX" escapes decoded to bytes, everything else copied. Failures:
// "truncated percent escape in pane command", "invalid percent escape digit
// `{}` in pane command", "pane command was not utf-8: {}".
Result<std::string> percent_decode_string(std::string_view text);

// Absent unless dead; a signal of 0 is absent.
std::optional<PaneExit> derive_exit_state(const LiveDetails& details);

// SipHash-1-3 with the zero key over the details that describe the pane's
// content and process (not pid, cursor visibility and shape, start path);
// never 0.
std::uint64_t revision_from_details(const LiveDetails& details);

}  // namespace info

}  // namespace zenk::sdk
