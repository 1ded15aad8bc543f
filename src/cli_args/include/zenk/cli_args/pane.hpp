// Argument records of join-pane / move-pane and list-panes.
//
// Plain values; safe to share read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace zenk::cli_args
