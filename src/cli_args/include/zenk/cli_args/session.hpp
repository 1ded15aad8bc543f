// Argument records of the session commands, and of lock-client.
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

struct KillSessionArgs {
    bool kill_all_except_target = false;  // -a
    bool clear_alerts = false;            // -C
    std::optional<TargetSpec> target;     // -t

    static const ArgRecord<KillSessionArgs>& record();
    friend bool operator==(const KillSessionArgs&, const KillSessionArgs&) = default;
};

struct AttachSessionArgs {
    std::optional<std::string> working_directory;  // -c
    bool detach_other_clients = false;             // -d
    bool skip_environment_update = false;          // -E
    std::vector<std::string> flags;                // -f, one per occurrence
    bool read_only = false;                        // -r
    std::optional<TargetSpec> target;              // -t
    bool kill_other_clients = false;               // -x

    static const ArgRecord<AttachSessionArgs>& record();
    friend bool operator==(const AttachSessionArgs&, const AttachSessionArgs&) = default;
};

struct RenameSessionArgs {
    std::optional<TargetSpec> target;  // -t
    proto::SessionName new_name;       // may begin with "-"

    static const ArgRecord<RenameSessionArgs>& record();
    friend bool operator==(const RenameSessionArgs&, const RenameSessionArgs&) = default;
};

struct ListSessionsArgs {
    std::optional<std::string> format;      // -F
    std::optional<std::string> filter;      // -f
    std::optional<std::string> sort_order;  // -O
    bool reversed = false;                  // -r

    static const ArgRecord<ListSessionsArgs>& record();
    friend bool operator==(const ListSessionsArgs&, const ListSessionsArgs&) = default;
};

// lock-client
struct ClientTargetArgs {
    std::optional<std::string> target;  // -t, a client name kept as text

    static const ArgRecord<ClientTargetArgs>& record();
    friend bool operator==(const ClientTargetArgs&, const ClientTargetArgs&) = default;
};

}  // namespace zenk::cli_args
