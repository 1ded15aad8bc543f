// Argument records of the commands that read or clear a pane's screen and
// history.
//
// Plain values; safe to share read-only.
#pragma once

#include <optional>
#include <string>

#include "zenk/cli_args/record_fwd.hpp"
#include "zenk/cli_args/targets.hpp"

namespace zenk::cli_args {

struct CapturePaneArgs {
    bool alternate = false;                  // -a
    bool escape_ansi = false;                // -e
    bool escape_sequences = false;           // -C
    bool join_wrapped = false;               // -J
    bool use_mode_screen = false;            // -M
    bool do_not_trim_spaces = false;         // -N
    bool preserve_trailing_spaces = false;   // -T
    bool pending_input = false;              // -P
    bool quiet = false;                      // -q
    std::optional<TargetSpec> target;        // -t
    std::optional<std::string> start;        // -S, a line bound kept as text ("-", "-100")
    std::optional<std::string> end;          // -E, likewise
    bool print = false;                      // -p
    std::optional<std::string> buffer_name;  // -b

    static const ArgRecord<CapturePaneArgs>& record();
    friend bool operator==(const CapturePaneArgs&, const CapturePaneArgs&) = default;
};

struct ClearHistoryArgs {
    bool reset_hyperlinks = false;     // -H
    std::optional<TargetSpec> target;  // -t

    static const ArgRecord<ClearHistoryArgs>& record();
    friend bool operator==(const ClearHistoryArgs&, const ClearHistoryArgs&) = default;
};

}  // namespace zenk::cli_args
