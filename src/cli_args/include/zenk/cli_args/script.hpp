// Argument records of the script commands: if-shell, wait-for, run-shell and
// source-file.
//
// Plain values; safe to share read-only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zenk/cli_args/record_fwd.hpp"
#include "zenk/cli_args/targets.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::cli_args {

struct IfShellArgs {
    bool background = false;              // -b
    bool format_mode = false;             // -F
    std::optional<proto::Target> target;  // -t; "name:" names the session
    std::string condition;
    std::string then_command;
    std::optional<std::string> else_command;

    static const ArgRecord<IfShellArgs>& record();
    friend bool operator==(const IfShellArgs&, const IfShellArgs&) = default;
};

// wait-for: at most one of -S, -L and -U (group mode); none waits.
struct WaitForArgs {
    bool signal = false;  // -S
    bool lock = false;    // -L
    bool unlock = false;  // -U
    std::string channel;

    static const ArgRecord<WaitForArgs>& record();
    friend bool operator==(const WaitForArgs&, const WaitForArgs&) = default;
};

struct RunShellArgs {
    bool background = false;                     // -b
    bool as_commands = false;                    // -C
    bool show_stderr = false;                    // -E
    std::optional<double> delay_seconds;         // -d; any number, sign and range unchecked
    std::optional<std::string> start_directory;  // -c, a path
    std::optional<TargetSpec> target;            // -t
    std::vector<std::string> command;            // the rest of the words

    static const ArgRecord<RunShellArgs>& record();
    friend bool operator==(const RunShellArgs&, const RunShellArgs&) = default;
};

struct SourceFileArgs {
    bool expand_paths = false;         // -F
    bool parse_only = false;           // -n
    bool quiet = false;                // -q
    bool verbose = false;              // -v
    std::optional<TargetSpec> target;  // -t
    std::vector<std::string> paths;    // one or more; every word after the first is a path

    static const ArgRecord<SourceFileArgs>& record();
    friend bool operator==(const SourceFileArgs&, const SourceFileArgs&) = default;
};

}  // namespace zenk::cli_args
