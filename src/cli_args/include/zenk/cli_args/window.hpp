// Argument records of the window commands: creating and respawning windows,
// and finding, killing, linking, moving, swapping, listing, renaming,
// resizing, rotating, unlinking and selecting them.
//
// Plain values; safe to share read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zenk/cli_args/record_fwd.hpp"
#include "zenk/cli_args/targets.hpp"

namespace zenk::cli_args {

// new-window: -a and -b exclude each other. A word holding a letter the
// record does not declare starts the command words.
struct NewWindowArgs {
    bool after = false;                          // -a
    bool before = false;                         // -b
    std::optional<std::string> start_directory;  // -c, a path
    std::vector<std::string> environment;        // -e, one per occurrence
    std::optional<TargetSpec> target;            // -t
    std::optional<std::string> name;             // -n
    bool detached = false;                       // -d
    std::vector<std::string> command;            // the rest of the words

    static const ArgRecord<NewWindowArgs>& record();
    friend bool operator==(const NewWindowArgs&, const NewWindowArgs&) = default;
};

struct RespawnWindowArgs {
    std::optional<std::string> start_directory;  // -c, a path
    bool kill = false;                           // -k
    std::vector<std::string> environment;        // -e, one per occurrence
    std::optional<TargetSpec> target;            // -t
    std::vector<std::string> command;            // the rest of the words

    static const ArgRecord<RespawnWindowArgs>& record();
    friend bool operator==(const RespawnWindowArgs&, const RespawnWindowArgs&) = default;
};

// find-window, which the server runs as command text.
struct FindWindowArgs {
    bool case_insensitive = false;           // -i
    bool search_content = false;             // -C
    bool search_name = false;                // -N
    bool regex = false;                      // -r
    bool search_title = false;               // -T
    bool zoom = false;                       // -Z
    std::optional<std::string> target_pane;  // -t, kept as text
    std::string match_string;
    std::string command_text;  // set by the translation, not an argument

    static const ArgRecord<FindWindowArgs>& record();
    friend bool operator==(const FindWindowArgs&, const FindWindowArgs&) = default;
};

struct KillWindowArgs {
    std::optional<TargetSpec> target;  // -t
    bool kill_others = false;          // -a

    static const ArgRecord<KillWindowArgs>& record();
    friend bool operator==(const KillWindowArgs&, const KillWindowArgs&) = default;
};

// link-window: -a and -b exclude each other; -s is required.
struct LinkWindowArgs {
    bool after = false;                // -a
    bool before = false;               // -b
    bool detached = false;             // -d
    bool kill_target = false;          // -k
    TargetSpec source;                 // -s
    std::optional<TargetSpec> target;  // -t

    static const ArgRecord<LinkWindowArgs>& record();
    friend bool operator==(const LinkWindowArgs&, const LinkWindowArgs&) = default;
};

// move-window: -r excludes -k and -s.
struct MoveWindowArgs {
    bool reindex = false;              // -r
    bool kill_target = false;          // -k
    bool detached = false;             // -d
    std::optional<TargetSpec> source;  // -s
    std::optional<TargetSpec> target;  // -t

    static const ArgRecord<MoveWindowArgs>& record();
    friend bool operator==(const MoveWindowArgs&, const MoveWindowArgs&) = default;
};

// swap-window: -s is required.
struct SwapWindowArgs {
    bool detached = false;             // -d
    TargetSpec source;                 // -s
    std::optional<TargetSpec> target;  // -t

    static const ArgRecord<SwapWindowArgs>& record();
    friend bool operator==(const SwapWindowArgs&, const SwapWindowArgs&) = default;
};

struct ListWindowsArgs {
    bool all_sessions = false;          // -a
    std::optional<TargetSpec> target;   // -t
    std::optional<std::string> format;  // -F

    static const ArgRecord<ListWindowsArgs>& record();
    friend bool operator==(const ListWindowsArgs&, const ListWindowsArgs&) = default;
};

struct RenameWindowArgs {
    std::optional<TargetSpec> target;  // -t
    std::string new_name;              // may be empty or begin with "-"

    static const ArgRecord<RenameWindowArgs>& record();
    friend bool operator==(const RenameWindowArgs&, const RenameWindowArgs&) = default;
};

// resize-window: the switches and sizes are not checked against one
// another; an absent adjustment means 1 where the request is built.
struct ResizeWindowArgs {
    bool down = false;                        // -D
    bool up = false;                          // -U
    bool left = false;                        // -L
    bool right = false;                       // -R
    std::optional<std::uint16_t> width;       // -x
    std::optional<std::uint16_t> height;      // -y
    std::optional<TargetSpec> target;         // -t
    std::optional<std::uint16_t> adjustment;  // the amount

    static const ArgRecord<ResizeWindowArgs>& record();
    friend bool operator==(const ResizeWindowArgs&, const ResizeWindowArgs&) = default;
};

// rotate-window: -D and -U exclude each other.
struct RotateWindowArgs {
    bool down = false;                 // -D
    bool up = false;                   // -U
    bool restore_zoom = false;         // -Z
    std::optional<TargetSpec> target;  // -t

    static const ArgRecord<RotateWindowArgs>& record();
    friend bool operator==(const RotateWindowArgs&, const RotateWindowArgs&) = default;
};

struct UnlinkWindowArgs {
    bool kill_if_last = false;         // -k
    std::optional<TargetSpec> target;  // -t

    static const ArgRecord<UnlinkWindowArgs>& record();
    friend bool operator==(const UnlinkWindowArgs&, const UnlinkWindowArgs&) = default;
};

// select-window, last-pane, next-layout, previous-layout
struct WindowTargetArgs {
    std::optional<TargetSpec> target;  // -t

    static const ArgRecord<WindowTargetArgs>& record();
    friend bool operator==(const WindowTargetArgs&, const WindowTargetArgs&) = default;
};

}  // namespace zenk::cli_args
