// Argument records of the commands that act on attached clients:
// list-clients, detach-client, switch-client, refresh-client and
// suspend-client. Client names and most values are kept as given; whoever
// receives the request decides what they name.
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

struct ListClientsArgs {
    std::optional<std::string> format;         // -F
    std::optional<std::string> filter;         // -f
    std::optional<std::string> sort_order;     // -O
    bool reversed = false;                     // -r
    std::optional<TargetSpec> target_session;  // -t

    static const ArgRecord<ListClientsArgs>& record();
    friend bool operator==(const ListClientsArgs&, const ListClientsArgs&) = default;
};

struct DetachClientArgs {
    bool all_other_clients = false;                    // -a
    std::optional<std::string> exec_command;           // -E
    bool kill_on_detach = false;                       // -P
    std::optional<proto::SessionName> target_session;  // -s
    std::optional<std::string> target_client;          // -t

    static const ArgRecord<DetachClientArgs>& record();
    friend bool operator==(const DetachClientArgs&, const DetachClientArgs&) = default;
};

// switch-client: at most one of -t, -l, -n and -p (group selector).
struct SwitchClientArgs {
    std::optional<std::string> target_client;  // -c
    bool skip_environment_update = false;      // -E
    bool last_session = false;                 // -l
    bool next_session = false;                 // -n
    std::optional<std::string> sort_order;     // -O
    bool previous_session = false;             // -p
    bool toggle_read_only = false;             // -r
    std::optional<std::string> key_table;      // -T
    std::optional<std::string> target;         // -t, kept as text
    bool zoom = false;                         // -Z

    static const ArgRecord<SwitchClientArgs>& record();
    friend bool operator==(const SwitchClientArgs&, const SwitchClientArgs&) = default;
};

struct RefreshClientArgs {
    std::vector<std::string> subscriptions;         // -A, one per occurrence
    std::vector<std::string> subscriptions_format;  // -B, one per occurrence
    bool clear_pan = false;                         // -c
    std::optional<std::string> control_size;        // -C
    bool pan_down = false;                          // -D
    std::optional<std::string> flags;               // -f
    std::optional<std::string> flags_alias;         // -F
    bool clipboard_query = false;                   // -l
    bool pan_left = false;                          // -L
    std::optional<std::string> colour_report;       // -r
    bool pan_right = false;                         // -R
    bool status_only = false;                       // -S
    std::optional<std::string> target_client;       // -t
    bool pan_up = false;                            // -U
    std::optional<std::uint32_t> adjustment;

    static const ArgRecord<RefreshClientArgs>& record();
    friend bool operator==(const RefreshClientArgs&, const RefreshClientArgs&) = default;
};

struct SuspendClientArgs {
    std::optional<std::string> target_client;  // -t

    static const ArgRecord<SuspendClientArgs>& record();
    friend bool operator==(const SuspendClientArgs&, const SuspendClientArgs&) = default;
};

}  // namespace zenk::cli_args
