/*
 * Obtains a server connection, giving startup::connect_or_start_with a callback that launches the
 * hidden daemon, and wraps the resulting stream in a Connection. When the configuration selection
 * is anything but NoConfig, a ListSessions exchange must also succeed before the connection is
 * handed out. Failures on the way become an AutoStartError, whose kind decides which of its fields
 * are filled.
 */
#include "zenk/client/auto_start.hpp"

#include <unistd.h>

#include <climits>

#include "zenk/client/startup.hpp"
#include "zenk/os/daemon.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::client::auto_start {

using ipc::IoError;
using ipc::IoErrorKind;

// These factories fill exactly the fields that message() reads for their kind. message()
// dereferences client_ and io_ without a check, so a new kind has to set whatever its case uses.
AutoStartError AutoStartError::client(ClientError error) {
    AutoStartError e(Kind::Client);
    e.client_ = std::move(error);
    return e;
}
AutoStartError AutoStartError::resolve_executable(IoError error) {
    AutoStartError e(Kind::ResolveExecutable);
    e.io_ = std::move(error);
    return e;
}
AutoStartError AutoStartError::launch(std::string executable, IoError error) {
    AutoStartError e(Kind::Launch);
    e.path_ = std::move(executable);
    e.io_ = std::move(error);
    return e;
}
AutoStartError AutoStartError::timeout(std::chrono::nanoseconds elapsed, std::string socket_path) {
    AutoStartError e(Kind::Timeout);
    e.elapsed_ = elapsed;
    e.path_ = std::move(socket_path);
    return e;
}

std::string AutoStartError::message() const {
    switch (kind_) {
        case Kind::Client: return client_->message();
        case Kind::ResolveExecutable: return "failed to resolve zenk binary path: " + io_->message();
        case Kind::Launch: return "failed to launch hidden zenk daemon '" + path_ + "': " + io_->message();
        case Kind::Timeout: {
            // The cast truncates: 5.9 seconds is reported as "5s".
            auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed_).count();
            return "timed out after " + std::to_string(secs) + "s waiting for zenk server socket '" + path_ + "'";
        }
    }
    return {};
}

// The socket path must directly follow the daemon flag. Files keep their order and each gets its
// own flag: paths a and b with quiet set give --config-file a --config-file b --config-quiet after
// the socket. NoConfig adds no selection flag.
std::vector<std::string> hidden_daemon_args(const std::string& socket_path, const AutoStartConfig& config) {
    std::vector<std::string> args{"--__internal-daemon", socket_path};
    if (std::holds_alternative<DefaultConfig>(config.selection)) {
        args.emplace_back("--config-default");
    } else if (const auto* files = std::get_if<ConfigFiles>(&config.selection)) {
        for (const auto& path : files->paths) {
            args.emplace_back("--config-file");
            args.push_back(path);
        }
    }
    if (config.quiet) args.emplace_back("--config-quiet");
    if (config.cwd) {
        args.emplace_back("--config-cwd");
        args.push_back(*config.cwd);
    }
    return args;
}

ipc::IoResult<void> spawn_hidden_daemon_for(const std::string& executable, const std::string& socket_path,
                                            const AutoStartConfig& config) {
    // The double fork reaps the intermediate child before returning, so a
    // long-lived caller is never left with a zombie of the daemon.
    auto pid = os::daemon::spawn_hidden_daemon({executable, hidden_daemon_args(socket_path, config)});
    if (!pid) {
        // Codes in these two categories are errno values, so from_errno can recover a proper error
        // kind. The numbers of other categories mean something else, and just their text is kept.
        if (pid.error().category() == std::system_category() || pid.error().category() == std::generic_category()) {
            return ipc::io_fail(IoError::from_errno(pid.error().value()));
        }
        return ipc::io_fail(IoError::custom(IoErrorKind::Other, pid.error().message()));
    }
    return {};
}

namespace {

ipc::IoResult<std::string> current_executable() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n < 0) return ipc::io_fail(IoError::last_os_error());
    // readlink cuts a long path silently, so a completely filled buffer cannot be told from a
    // truncated one and is refused.
    if (static_cast<std::size_t>(n) >= sizeof buf) {
        return ipc::io_fail(IoError::custom(IoErrorKind::InvalidInput, "executable path is too long"));
    }
    // readlink writes no terminating NUL, so the length has to be passed along.
    return std::string(buf, static_cast<std::size_t>(n));
}

// Chooses the I/O kind under which a startup failure is reported. Failed and LockFailed are
// expected to carry an I/O error, which is dereferenced here. LauncherFailed and Timeout are
// turned into their own AutoStartError by the caller and do not reach the default.
IoErrorKind kind_for(const startup::StartupError& error) {
    using K = startup::StartupError::Kind;
    switch (error.kind()) {
        case K::Rejected:
        case K::SymlinkRefused: return IoErrorKind::InvalidInput;
        case K::Failed:
        case K::LockFailed: return error.io_error()->kind();
        default: return IoErrorKind::PermissionDenied;
    }
}

// The kind's name, with the error text for an Error response.
std::string debug_form(const proto::Response& response) {
    std::string text(proto::variant_name(response.kind()));
    if (const auto* error = response.get_if<proto::ResponseKind::Error>()) text += "(" + error->error.message() + ")";
    return text;
}

}  // namespace

std::expected<Connection, AutoStartError> ensure_server_running_with_config(const std::string& socket_path,
                                                                            AutoStartConfig config) {
    auto executable = current_executable();
    if (!executable) return std::unexpected(AutoStartError::resolve_executable(executable.error()));
    return ensure_server_running_with_executable(*executable, socket_path, std::move(config));
}

std::expected<Connection, AutoStartError> ensure_server_running_with_executable(const std::string& executable_path,
                                                                                const std::string& socket_path,
                                                                                AutoStartConfig config) {
    const std::string* executable = &executable_path;
    // config is captured by reference and its selection is read again after the connection is
    // made, so it must not be moved into the callback.
    auto spawn = [&](const std::string& path) { return spawn_hidden_daemon_for(*executable, path, config); };
    auto outcome = startup::connect_or_start_with(socket_path, kStartupTimeout, kPollInterval, spawn);
    if (!outcome) {
        const auto& error = outcome.error();
        using K = startup::StartupError::Kind;
        if (error.kind() == K::LauncherFailed) {
            return std::unexpected(AutoStartError::launch(*executable, *error.io_error()));
        }
        if (error.kind() == K::Timeout) return std::unexpected(AutoStartError::timeout(error.elapsed(), socket_path));
        return std::unexpected(
            AutoStartError::client(ClientError::io(IoError::custom(kind_for(error), error.message()))));
    }

    auto connection = Connection::from_stream(std::move(outcome->stream));
    if (!connection) return std::unexpected(AutoStartError::client(std::move(connection).error()));
    // Without a configuration selection the connection goes back unused, and its first request is
    // still the caller's to send.
    if (!std::holds_alternative<NoConfig>(config.selection)) return std::move(*connection);

    // The session list itself is dropped; what counts is that the server answered with the right
    // kind. An Error response also fails here, with its text carried over by debug_form. The
    // caller receives a connection that has already sent its first request.
    auto ready = connection->roundtrip(proto::Request::make<proto::RequestKind::ListSessions>({}));
    if (!ready) return std::unexpected(AutoStartError::client(std::move(ready).error()));
    if (ready->kind() != proto::ResponseKind::ListSessions) {
        return std::unexpected(AutoStartError::client(ClientError::protocol(proto::ZenkError::server(
            "unexpected readiness response: " + debug_form(*ready)))));
    }
    return std::move(*connection);
}

}  // namespace zenk::client::auto_start
