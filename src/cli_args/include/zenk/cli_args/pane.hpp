// Argument records of the pane commands (transfer, modes, selection,
// resizing, listing, respawning, splitting, display-panes and layouts), and
// the two pane parsers with rules of their own: resize-pane (a number after
// a direction letter) and select-pane (a check across groups).
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "zenk/cli_args/arg_error.hpp"
#include "zenk/cli_args/record_fwd.hpp"
#include "zenk/cli_args/targets.hpp"

namespace zenk::cli_args {

// join-pane and move-pane: -h and -v exclude each other, and so do -l and -p.
struct JoinPaneArgs {
    bool before = false;                     // -b
    bool detached = false;                   // -d
    bool full_size = false;                  // -f
    bool horizontal = false;                 // -h
    std::optional<std::string> size;         // -l, kept as text
    std::optional<std::uint8_t> percentage;  // -p
    bool vertical = false;                   // -v
    TargetSpec source;                       // -s, required
    std::optional<TargetSpec> target;        // -t

    static const ArgRecord<JoinPaneArgs>& record();
    friend bool operator==(const JoinPaneArgs&, const JoinPaneArgs&) = default;
};

struct ListPanesArgs {
    bool all_sessions = false;          // -a
    bool short_format = false;          // -s
    std::optional<TargetSpec> target;   // -t
    std::optional<std::string> format;  // -F

    static const ArgRecord<ListPanesArgs>& record();
    friend bool operator==(const ListPanesArgs&, const ListPanesArgs&) = default;
};

struct CopyModeArgs {
    bool page_down = false;            // -d
    bool exit_on_scroll = false;       // -e
    bool hide_position = false;        // -H
    bool mouse_drag_start = false;     // -M
    bool cancel_mode = false;          // -q
    bool scrollbar_scroll = false;     // -S
    std::optional<TargetSpec> source;  // -s
    std::optional<TargetSpec> target;  // -t
    bool page_up = false;              // -u

    static const ArgRecord<CopyModeArgs>& record();
    friend bool operator==(const CopyModeArgs&, const CopyModeArgs&) = default;
};

struct PipePaneArgs {
    bool stdin = false;                // -I
    bool stdout = false;               // -O
    bool once = false;                 // -o
    std::optional<TargetSpec> target;  // -t
    std::vector<std::string> command;  // the rest of the words

    static const ArgRecord<PipePaneArgs>& record();
    friend bool operator==(const PipePaneArgs&, const PipePaneArgs&) = default;
};

// swap-pane: -D and -U exclude each other.
struct SwapPaneArgs {
    bool detached = false;             // -d
    bool down = false;                 // -D
    bool up = false;                   // -U
    std::optional<TargetSpec> source;  // -s
    std::optional<TargetSpec> target;  // -t
    bool preserve_zoom = false;        // -Z

    static const ArgRecord<SwapPaneArgs>& record();
    friend bool operator==(const SwapPaneArgs&, const SwapPaneArgs&) = default;
};

// break-pane: -a and -b exclude each other.
struct BreakPaneArgs {
    bool after = false;                 // -a
    bool before = false;                // -b
    bool detached = false;              // -d
    std::optional<std::string> format;  // -F
    bool print_target = false;          // -P
    std::optional<TargetSpec> source;   // -s
    std::optional<TargetSpec> target;   // -t
    std::optional<std::string> name;    // -n

    static const ArgRecord<BreakPaneArgs>& record();
    friend bool operator==(const BreakPaneArgs&, const BreakPaneArgs&) = default;
};

struct ClockModeArgs {
    std::optional<TargetSpec> target;  // -t

    static const ArgRecord<ClockModeArgs>& record();
    friend bool operator==(const ClockModeArgs&, const ClockModeArgs&) = default;
};

// kill-pane
struct PaneTargetArgs {
    bool kill_all_except = false;      // -a
    std::optional<TargetSpec> target;  // -t

    static const ArgRecord<PaneTargetArgs>& record();
    friend bool operator==(const PaneTargetArgs&, const PaneTargetArgs&) = default;
};

// resize-pane: at most one of the seven adjustments. A direction letter
// given without a number reads as 1.
struct ResizePaneArgs {
    std::optional<TargetSpec> target;      // -t
    std::optional<std::uint16_t> down;     // -D
    std::optional<std::uint16_t> up;       // -U
    std::optional<std::uint16_t> left;     // -L
    std::optional<std::uint16_t> right;    // -R
    std::optional<std::uint16_t> columns;  // -x
    std::optional<std::uint16_t> rows;     // -y
    bool zoom = false;                     // -Z
    bool mouse = false;                    // -M: follow the pointer's drag of a border

    static const ArgRecord<ResizePaneArgs>& record();
    friend bool operator==(const ResizePaneArgs&, const ResizePaneArgs&) = default;
};

// select-pane: -m and -M exclude each other, and so do the four directions;
// a direction also excludes -m, -M and -T (checked after parsing).
struct SelectPaneArgs {
    bool mark = false;                 // -m
    bool clear_marked = false;         // -M
    bool up = false;                   // -U
    bool down = false;                 // -D
    bool left = false;                 // -L
    bool right = false;                // -R
    std::optional<std::string> title;  // -T
    std::optional<TargetSpec> target;  // -t

    static const ArgRecord<SelectPaneArgs>& record();
    friend bool operator==(const SelectPaneArgs&, const SelectPaneArgs&) = default;
};

struct RespawnPaneArgs {
    std::optional<std::string> start_directory;  // -c, a path
    std::vector<std::string> environment;        // -e, one per occurrence
    bool kill = false;                           // -k
    std::optional<TargetSpec> target;            // -t
    std::vector<std::string> command;            // the rest of the words

    static const ArgRecord<RespawnPaneArgs>& record();
    friend bool operator==(const RespawnPaneArgs&, const RespawnPaneArgs&) = default;
};

// split-window: -h and -v exclude each other.
struct SplitWindowArgs {
    bool detached = false;                 // -d
    std::vector<std::string> environment;  // -e, one per occurrence
    bool horizontal = false;               // -h
    bool vertical = false;                 // -v
    std::optional<std::string> size;       // -l, kept as text ("30%", "-5")
    std::optional<TargetSpec> target;      // -t
    std::vector<std::string> command;      // the rest of the words

    static const ArgRecord<SplitWindowArgs>& record();
    friend bool operator==(const SplitWindowArgs&, const SplitWindowArgs&) = default;
};

struct DisplayPanesArgs {
    bool non_blocking = false;                 // -b
    std::optional<std::uint64_t> duration_ms;  // -d
    bool no_command = false;                   // -N
    std::optional<TargetSpec> target;          // -t
    std::vector<std::string> template_words;   // "template": the rest of the words

    static const ArgRecord<DisplayPanesArgs>& record();
    friend bool operator==(const DisplayPanesArgs&, const DisplayPanesArgs&) = default;
};

struct SelectLayoutArgs {
    std::optional<TargetSpec> target;   // -t
    std::optional<std::string> layout;  // a layout name or layout string, unchecked here

    static const ArgRecord<SelectLayoutArgs>& record();
    friend bool operator==(const SelectLayoutArgs&, const SelectLayoutArgs&) = default;
};

// The words after resize-pane. A number word written apart from its
// direction letter is joined to it when it is the last word ("-D 5",
// "-D -t %1 5" read as "-D=5"); a number that follows its letter but is not
// the last word, and a word written "-D=..." by hand, fail with "unexpected
// argument '{word}'" before any other check.
std::expected<ResizePaneArgs, ArgError> parse_resize_pane_args(std::vector<std::string> words);

// The words after select-pane, then the check that a direction comes
// without -m, -M and -T.
std::expected<SelectPaneArgs, ArgError> parse_select_pane_args(std::vector<std::string> words);

}  // namespace zenk::cli_args
