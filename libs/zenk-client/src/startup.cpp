/*
 * Connects to the daemon's socket and, when nothing answers, starts a daemon and polls until it
 * does. The first probe takes no lock; if it finds nobody, the start-up lock is taken and a second
 * probe made before the path is prepared and the spawn step called. Every probe applies the same
 * symlink and peer checks, and one deadline spans the whole course.
 */
#include "zenk/client/startup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "startup_lock.hpp"
#include "zenk/ipc/peer.hpp"
#include "zenk/ipc/stream.hpp"

namespace zenk::client::startup {

namespace {

using ipc::IoError;
using ipc::IoErrorKind;

std::unexpected<StartupError> fail(StartupError error) { return std::unexpected(std::move(error)); }

// lstat looks at the link itself where stat would follow it. A missing path passes, since that is
// the normal state before the daemon's first start.
StartupResult<void> reject_socket_symlink(const std::string& socket_path) {
    struct stat st {};
    if (::lstat(socket_path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return fail(StartupError::failed("stat daemon socket for symlink check", socket_path, IoError::last_os_error()));
    }
    if (S_ISLNK(st.st_mode)) return fail(StartupError::symlink_refused(socket_path));
    return {};
}

struct SplitPath {
    std::string parent;
};

StartupResult<SplitPath> split_socket_path(const std::string& socket_path) {
    // Catches the empty path and those made of slashes alone, such as "/" or "//".
    if (socket_path.empty() || socket_path.find_first_not_of('/') == std::string::npos) {
        return fail(StartupError::rejected(socket_path, "socket path has no parent directory"));
    }
    auto slash = socket_path.rfind('/');
    if (slash == std::string::npos) {
        return fail(StartupError::rejected(socket_path, "socket path has an empty parent directory"));
    }
    std::string name = socket_path.substr(slash + 1);
    // A path ending in a slash, such as "/run/zenk/", leaves an empty name.
    if (name.empty() || name == "..") {
        return fail(StartupError::rejected(socket_path, "socket path has no file name component"));
    }
    // "/run/zenk/a.sock" gives "/run/zenk"; "/a.sock" has its slash at 0 and would give an empty
    // string without the special case.
    return SplitPath{slash == 0 ? std::string("/") : socket_path.substr(0, slash)};
}

}  // namespace

// Has three outcomes: a connected descriptor, an empty optional when no daemon listens, and an
// error for whatever must not lead to a start.
StartupResult<std::optional<pty::UniqueFd>> try_connect_validated(const std::string& socket_path, std::uint32_t uid,
                                                                  std::chrono::nanoseconds connect_limit) {
    if (auto ok = reject_socket_symlink(socket_path); !ok) return fail(ok.error());
    auto stream = ipc::connect_blocking(socket_path, connect_limit);
    if (!stream) {
        auto kind = stream.error().kind();
        // Either there is no socket file, or one is left over with no listener behind it.
        if (kind == IoErrorKind::NotFound || kind == IoErrorKind::ConnectionRefused) {
            return std::optional<pty::UniqueFd>{};
        }
        return fail(StartupError::failed("connect to daemon socket", socket_path, stream.error()));
    }
    // The path may have been replaced between the first check and the connect, so it is looked at
    // again.
    if (auto ok = reject_socket_symlink(socket_path); !ok) return fail(ok.error());
    // Credentials come from the connected descriptor, not from the path, so they belong to the
    // peer of this very connection.
    auto peer = ipc::PeerIdentity::from_fd(stream->get());
    if (!peer) return fail(StartupError::failed("read daemon peer credentials", socket_path, peer.error()));
    if (auto ok = check_peer_uid(socket_path, peer->uid, uid); !ok) return fail(ok.error());
    return std::optional<pty::UniqueFd>(std::move(*stream));
}

StartupResult<void> check_peer_uid(const std::string& socket_path, std::uint32_t peer_uid, std::uint32_t uid) {
    // Root may serve anyone; any other user is not trusted with our requests.
    if (peer_uid != uid && peer_uid != 0) return fail(StartupError::peer_uid_mismatch(socket_path, peer_uid, uid));
    return {};
}

StartupResult<StartupOutcome> connect_or_start_with(const std::string& socket_path,
                                                    std::optional<std::chrono::nanoseconds> timeout,
                                                    std::chrono::nanoseconds poll_interval, const SpawnStep& spawn) {
    const auto uid = static_cast<std::uint32_t>(::getuid());
    // At least one millisecond, so that a zero interval does not turn the polling into a busy
    // loop.
    const auto poll = std::max(poll_interval, std::chrono::nanoseconds(std::chrono::milliseconds(1)));
    const auto deadline = StartupDeadline::from_timeout(timeout);
    // Connects never block beyond the start-up deadline (nor 5 s without one).
    auto connect_limit = [&] {
        auto left = deadline.sleep_for(std::chrono::seconds(5));
        // However little time is left, a probe still gets one millisecond to connect.
        return std::max(left, std::chrono::nanoseconds(std::chrono::milliseconds(1)));
    };

    auto split = split_socket_path(socket_path);
    if (!split) return fail(split.error());

    auto probe = try_connect_validated(socket_path, uid, connect_limit());
    if (!probe) return fail(probe.error());
    // False tells the caller that the daemon was already running.
    if (*probe) return StartupOutcome{std::move(**probe), false};

    if (auto ok = ensure_owner_only_directory(split->parent, uid); !ok) return fail(ok.error());

    // Held until this function returns, polling included, so other clients wait for the new daemon
    // instead of starting a second one.
    auto lock = StartupLock::acquire(startup_lock_path(socket_path), uid, deadline, poll);
    if (!lock) return fail(lock.error());

    // Another client may have started the daemon while this one waited for the lock.
    probe = try_connect_validated(socket_path, uid, connect_limit());
    if (!probe) return fail(probe.error());
    if (*probe) return StartupOutcome{std::move(**probe), false};

    // Must stay behind the lock and the second probe: before them, the path could belong to a
    // daemon that has just come up.
    if (auto ok = prepare_socket_path_safe(socket_path, uid); !ok) return fail(ok.error());
    // Success means only that the launcher ran; the daemon counts as up once a probe connects.
    if (auto spawned = spawn(socket_path); !spawned) return fail(StartupError::launcher_failed(spawned.error()));

    for (;;) {
        probe = try_connect_validated(socket_path, uid, connect_limit());
        if (!probe) return fail(probe.error());
        if (*probe) return StartupOutcome{std::move(**probe), true};
        // Checked after the probe, so a daemon that came up during the last sleep is still found.
        if (deadline.is_elapsed()) return fail(StartupError::timeout(deadline.elapsed(), socket_path));
        std::this_thread::sleep_for(deadline.sleep_for(poll));
    }
}

}  // namespace zenk::client::startup
