// The hidden daemon mode: `zenk --__internal-daemon [SOCKET] [FLAGS]`, how
// clients (and the client library) start a server.
//
// Flags: "--config-file PATH" (repeatable), "--config-default",
// "--config-quiet", "--config-cwd PATH". Every argument is read before
// anything starts, so a bad flag never leaves a half-started server.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zenk {

struct HiddenDaemonArgs {
    enum class Selection { None, Default, Files };

    std::optional<std::string> socket_path;
    Selection selection = Selection::None;
    std::vector<std::string> files;
    bool quiet = false;
    std::optional<std::string> cwd;

    friend bool operator==(const HiddenDaemonArgs&, const HiddenDaemonArgs&) = default;
};

// `args` are the arguments after "--__internal-daemon". The error is the
// message to print.
std::expected<HiddenDaemonArgs, std::string> parse_hidden_daemon_args(std::span<const std::string> args);

// Parses, runs the server until it ends, and returns the exit code (error
// messages go to standard error).
int run_hidden_daemon_mode(std::span<const std::string> args);

}  // namespace zenk
