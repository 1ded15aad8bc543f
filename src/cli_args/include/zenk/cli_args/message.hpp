// Argument records of server-access, show-messages, display-message,
// list-commands, and next-window / previous-window.
//
// Plain values; safe to share read-only.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "zenk/cli_args/arg_error.hpp"
#include "zenk/cli_args/record_fwd.hpp"
#include "zenk/cli_args/targets.hpp"

namespace zenk::cli_args {

// server-access: -a, -d, -l exclude one another, and so do -r and -w.
struct ServerAccessArgs {
    bool add = false;        // -a
    bool deny = false;       // -d
    bool list = false;       // -l
    bool read_only = false;  // -r
    bool write = false;      // -w
    std::optional<std::string> user;

    static const ArgRecord<ServerAccessArgs>& record();
    // -l takes no user; every other form needs one.
    static std::expected<ServerAccessArgs, ArgError> validate(ServerAccessArgs args);
    friend bool operator==(const ServerAccessArgs&, const ServerAccessArgs&) = default;
};

// display-message, which the server runs as command text.
struct DisplayMessageArgs {
    std::optional<std::string> target;  // -t, kept as text
    bool print = false;                 // -p
    std::vector<std::string> message;   // the rest of the words
    std::string command_text;           // set by the translation, not an argument

    static const ArgRecord<DisplayMessageArgs>& record();
    friend bool operator==(const DisplayMessageArgs&, const DisplayMessageArgs&) = default;
};

struct ShowMessagesArgs {
    bool jobs = false;                         // -J
    bool terminals = false;                    // -T
    std::optional<std::string> target_client;  // -t

    static const ArgRecord<ShowMessagesArgs>& record();
    friend bool operator==(const ShowMessagesArgs&, const ShowMessagesArgs&) = default;
};

struct ListCommandsArgs {
    std::optional<std::string> format;   // -F
    std::optional<std::string> command;  // one command name to show alone

    static const ArgRecord<ListCommandsArgs>& record();
    friend bool operator==(const ListCommandsArgs&, const ListCommandsArgs&) = default;
};

// next-window and previous-window
struct AlertSessionTargetArgs {
    bool alerts_only = false;          // -a
    std::optional<TargetSpec> target;  // -t

    static const ArgRecord<AlertSessionTargetArgs>& record();
    friend bool operator==(const AlertSessionTargetArgs&, const AlertSessionTargetArgs&) = default;
};

}  // namespace zenk::cli_args
