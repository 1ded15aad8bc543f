// The daemon start-up sequence: connect to the server on a socket, or start
// one and wait for it.
//
// Shared by the command line (auto_start.hpp) and by other client programs,
// which pass their own spawning step and time-out. Starters serialise on an
// exclusive lock of "<socket name>.startup-lock" beside the socket; the
// socket directory is made owner-only (0700), and the socket, lock file and
// directory are never followed through a symbolic link. Every connect is
// bounded and checks that the server runs as this user (or root).
//
// Blocking; safe from any thread (the only shared thing is the lock file).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "zenk/ipc/io_error.hpp"
#include "zenk/pty/unique_fd.hpp"

namespace zenk::client::startup {

class StartupError {
public:
    enum class Kind : std::uint8_t {
        Rejected,
        SymlinkRefused,
        Failed,
        LockFailed,
        WrongOwner,
        InsecurePermissions,
        LauncherFailed,
        Timeout,
        PeerUidMismatch,
    };

    static StartupError rejected(std::string path, std::string reason);
    static StartupError symlink_refused(std::string path);
    static StartupError failed(std::string operation, std::string path, ipc::IoError error);
    static StartupError lock_failed(std::string path, ipc::IoError error);
    static StartupError wrong_owner(std::string path, std::uint32_t owner, std::uint32_t expected);
    static StartupError insecure_permissions(std::string path, std::uint32_t mode);
    static StartupError launcher_failed(ipc::IoError error);
    static StartupError timeout(std::chrono::nanoseconds elapsed, std::string path);
    static StartupError peer_uid_mismatch(std::string path, std::uint32_t peer, std::uint32_t expected);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    // Failed: the operation words; Rejected: the reason.
    const std::string& detail() const { return detail_; }
    // Failed, LockFailed, LauncherFailed.
    const std::optional<ipc::IoError>& io_error() const { return io_; }
    std::chrono::nanoseconds elapsed() const { return elapsed_; }

    std::string message() const;

private:
    StartupError(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}

    Kind kind_;
    std::string path_;
    std::string detail_;
    std::optional<ipc::IoError> io_;
    std::uint32_t a_ = 0;
    std::uint32_t b_ = 0;
    std::chrono::nanoseconds elapsed_{0};
};

template <typename T>
using StartupResult = std::expected<T, StartupError>;

// A start instant and an optional deadline covering the whole sequence.
class StartupDeadline {
public:
    // No time-out, the largest duration, or one past what the clock can
    // represent: no deadline.
    static StartupDeadline from_timeout(std::optional<std::chrono::nanoseconds> timeout);

    bool is_elapsed() const;
    std::chrono::nanoseconds elapsed() const;
    // `interval`, cut to what is left until the deadline (zero once passed).
    std::chrono::nanoseconds sleep_for(std::chrono::nanoseconds interval) const;

private:
    std::chrono::steady_clock::time_point start_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

struct StartupOutcome {
    pty::UniqueFd stream;
    // True when this call spawned the daemon, false when one already answered.
    bool started = false;
};

// Starts the daemon detached, listening on the given socket path, and returns
// at once without waiting for it.
using SpawnStep = std::function<ipc::IoResult<void>(const std::string& socket_path)>;

// Connects to the server on `socket_path`, or (holding the start-up lock)
// spawns one with `spawn` and waits for it within `timeout`, probing every
// `poll_interval` (at least 1 ms).
StartupResult<StartupOutcome> connect_or_start_with(const std::string& socket_path,
                                                    std::optional<std::chrono::nanoseconds> timeout,
                                                    std::chrono::nanoseconds poll_interval, const SpawnStep& spawn);

// Who may serve a client: a server running as `uid` (this user) or as root.
// PeerUidMismatch for any other peer uid. Every client connect applies it.
StartupResult<void> check_peer_uid(const std::string& socket_path, std::uint32_t peer_uid, std::uint32_t uid);

// The steps, exposed for their own tests. `uid` is the expected owner.
// A connected, checked stream; nothing when no server answers.
StartupResult<std::optional<pty::UniqueFd>> try_connect_validated(const std::string& socket_path, std::uint32_t uid,
                                                                  std::chrono::nanoseconds connect_limit);
StartupResult<void> ensure_owner_only_directory(const std::string& directory, std::uint32_t uid);
std::string startup_lock_path(const std::string& socket_path);
StartupResult<void> prepare_socket_path_safe(const std::string& socket_path, std::uint32_t uid);

}  // namespace zenk::client::startup
