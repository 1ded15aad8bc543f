// Argument records of the session commands.
//
// Plain values; safe to share read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zenk/cli_args/record_fwd.hpp"
#include "zenk/cli_args/targets.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::cli_args {

// new-session
struct NewSessionArgs {
    bool attach_if_exists = false;                   // -A
    std::optional<std::string> working_directory;    // -c
    bool detach_other_clients = false;               // -D
    bool detached = false;                           // -d
    std::vector<std::string> environment;            // -e, one per occurrence
    std::vector<std::string> flags;                  // -f, one per occurrence
    std::optional<std::string> print_format;         // -F
    std::optional<std::string> window_name;          // -n
    bool print_session_info = false;                 // -P
    std::optional<proto::SessionName> session_name;  // -s
    std::optional<proto::SessionName> group_target;  // -t, a session name, not a target
    bool kill_other_clients = false;                 // -X
    std::optional<std::uint16_t> cols;               // -x
    std::optional<std::uint16_t> rows;               // -y
    std::vector<std::string> command;                // the rest of the words

    static const ArgRecord<NewSessionArgs>& record();
    friend bool operator==(const NewSessionArgs&, const NewSessionArgs&) = default;
};

// has-session, lock-session, last-window
struct SessionTargetArgs {
    std::optional<TargetSpec> target;  // -t

    static const ArgRecord<SessionTargetArgs>& record();
    friend bool operator==(const SessionTargetArgs&, const SessionTargetArgs&) = default;
};

}  // namespace zenk::cli_args
