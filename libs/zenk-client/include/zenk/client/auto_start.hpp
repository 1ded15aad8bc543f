// Server auto-start for the command line: start this executable as the
// hidden daemon when no server answers, wait for it and check it is ready.
//
// Blocking; safe from any thread. Starters serialise on the start-up lock
// (startup.hpp), so racing clients end with one server.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zenk/client/connection.hpp"

namespace zenk::client::auto_start {

inline constexpr std::chrono::seconds kStartupTimeout{5};
inline constexpr std::chrono::milliseconds kPollInterval{25};

struct NoConfig {};
struct DefaultConfig {};
struct ConfigFiles {
    std::vector<std::string> paths;
};
using AutoStartConfigSelection = std::variant<NoConfig, DefaultConfig, ConfigFiles>;

struct AutoStartConfig {
    AutoStartConfigSelection selection = NoConfig{};
    bool quiet = false;
    std::optional<std::string> cwd;
};

class AutoStartError {
public:
    enum class Kind : std::uint8_t { Client, ResolveExecutable, Launch, Timeout };

    static AutoStartError client(ClientError error);
    static AutoStartError resolve_executable(ipc::IoError error);
    static AutoStartError launch(std::string executable, ipc::IoError error);
    static AutoStartError timeout(std::chrono::nanoseconds elapsed, std::string socket_path);

    Kind kind() const { return kind_; }
    // Client only.
    const ClientError& client_error() const { return *client_; }
    std::string message() const;

private:
    explicit AutoStartError(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::optional<ClientError> client_;
    std::optional<ipc::IoError> io_;
    std::string path_;
    std::chrono::nanoseconds elapsed_{0};
};

// The daemon's argument vector after the executable.
std::vector<std::string> hidden_daemon_args(const std::string& socket_path, const AutoStartConfig& config);

// Starts `executable` detached as the hidden daemon on `socket_path`; never
// leaves a child of the caller behind.
ipc::IoResult<void> spawn_hidden_daemon_for(const std::string& executable, const std::string& socket_path,
                                            const AutoStartConfig& config);

// A connection to the server on `socket_path`, started first if none
// answers. With NoConfig the server must answer a list-sessions request.
std::expected<Connection, AutoStartError> ensure_server_running_with_config(const std::string& socket_path,
                                                                            AutoStartConfig config);

// The same with the daemon's executable given (for callers that are not the
// zenk executable themselves, such as tests).
std::expected<Connection, AutoStartError> ensure_server_running_with_executable(const std::string& executable,
                                                                                const std::string& socket_path,
                                                                                AutoStartConfig config);

}  // namespace zenk::client::auto_start
