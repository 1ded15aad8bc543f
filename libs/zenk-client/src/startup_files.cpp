// The file-system half of the start-up sequence: the owner-only socket
// directory, the start-up lock file and the clearing of a stale socket.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "startup_lock.hpp"
#include "zenk/client/startup.hpp"
#include "zenk/ipc/stream.hpp"

namespace zenk::client::startup {

namespace {

using ipc::IoError;
using ipc::IoErrorKind;

// The unexpected value converts to a StartupResult of any value type, so functions returning void
// and those returning a lock share this one helper.
std::unexpected<StartupError> fail(StartupError error) { return std::unexpected(std::move(error)); }

// lstat as an IoResult.
ipc::IoResult<struct stat> lstat_path(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return ipc::io_fail(IoError::last_os_error());
    return st;
}

// Expects st to describe a directory already. The owner is checked before the mode, so a directory
// of another uid is refused and never changed.
StartupResult<void> validate_directory_metadata(const std::string& directory, const struct stat& st, std::uint32_t uid) {
    if (st.st_uid != uid) return fail(StartupError::wrong_owner(directory, st.st_uid, uid));
    // All twelve mode bits are compared, so 02700 is tightened just as 0755 is.
    if ((st.st_mode & 07777) == 0700) return {};
    if (::chmod(directory.c_str(), 0700) != 0) {
        return fail(StartupError::failed("tighten directory permissions", directory, IoError::last_os_error()));
    }
    // A successful chmod is not taken as proof, so the mode is read again. This time only group
    // and other bits count: 0750 is refused, while a leftover 02700 passes.
    auto again = lstat_path(directory);
    if (!again) return fail(StartupError::failed("stat owner-only directory after chmod", directory, again.error()));
    if ((again->st_mode & 0077) != 0) return fail(StartupError::insecure_permissions(directory, again->st_mode));
    return {};
}

// mkdir -p with 0700 for every directory it creates.
ipc::IoResult<void> create_directories(const std::string& directory) {
    // Starting at 1 skips the leading slash, which would give an empty prefix. For "/a/b" the loop
    // stops at position 2 and makes "/a", then at position 4, the end, and makes "/a/b".
    for (std::size_t pos = 1; pos <= directory.size(); ++pos) {
        if (pos != directory.size() && directory[pos] != '/') continue;
        std::string prefix = directory.substr(0, pos);
        // EEXIST lets existing parents pass, and a directory another process makes at the same
        // moment. It does not tell whether the entry is a directory, which is why the caller stats
        // the result again.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return ipc::io_fail(IoError::last_os_error());
    }
    return {};
}

}  // namespace

// Looks at the name itself with lstat, so a symlink as the last component is refused instead of
// followed. A directory created here goes through the same checks as one found, since another
// process may have made it first.
StartupResult<void> ensure_owner_only_directory(const std::string& directory, std::uint32_t uid) {
    auto st = lstat_path(directory);
    if (!st && st.error().kind() == IoErrorKind::NotFound) {
        if (auto made = create_directories(directory); !made) {
            return fail(StartupError::failed("create owner-only directory", directory, made.error()));
        }
        st = lstat_path(directory);
        if (!st) return fail(StartupError::failed("stat owner-only directory after create", directory, st.error()));
    } else if (!st) {
        return fail(StartupError::failed("stat owner-only directory", directory, st.error()));
    }
    if (S_ISDIR(st->st_mode)) return validate_directory_metadata(directory, *st, uid);
    if (S_ISLNK(st->st_mode)) return fail(StartupError::symlink_refused(directory));
    return fail(StartupError::failed("ensure owner-only directory", directory,
                                     IoError::custom(IoErrorKind::AlreadyExists, "expected a directory at this path")));
}

std::string startup_lock_path(const std::string& socket_path) { return socket_path + ".startup-lock"; }

// Called by acquire() before opening, after opening and once the lock is held. Unlike the
// directory check it repairs nothing: a lock file with any group or other bit is refused.
StartupResult<void> validate_lock_metadata(const std::string& lock_path, const struct stat& st, std::uint32_t uid) {
    if (S_ISREG(st.st_mode)) {
        if (st.st_uid != uid) return fail(StartupError::wrong_owner(lock_path, st.st_uid, uid));
        if ((st.st_mode & 0077) != 0) return fail(StartupError::insecure_permissions(lock_path, st.st_mode));
        return {};
    }
    if (S_ISLNK(st.st_mode)) return fail(StartupError::symlink_refused(lock_path));
    return fail(StartupError::failed("validate lock file is a regular file", lock_path,
                                     IoError::custom(IoErrorKind::InvalidInput, "startup lock path is not a regular file")));
}

// Each outer round checks the name, opens it, checks the opened file, waits for the lock and then
// confirms that the name still leads to the locked file. Only that last step, when it finds
// another file or none, starts a new round.
StartupResult<StartupLock> StartupLock::acquire(const std::string& lock_path, std::uint32_t uid,
                                                const StartupDeadline& deadline, std::chrono::nanoseconds poll) {
    for (;;) {
        // A failed lstat is passed over: the file is normally absent on first use, and the open
        // below creates it.
        if (auto st = lstat_path(lock_path); st) {
            if (auto valid = validate_lock_metadata(lock_path, *st, uid); !valid) return fail(valid.error());
        }
        // O_NOFOLLOW makes the open fail if a symlink took the name after the lstat. O_CLOEXEC
        // matters because a flock belongs to the open file, so a copy inherited by an executed
        // program could keep it held after this process dies.
        pty::UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) return fail(StartupError::lock_failed(lock_path, IoError::last_os_error()));
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return fail(StartupError::lock_failed(lock_path, IoError::last_os_error()));
        if (auto valid = validate_lock_metadata(lock_path, st, uid); !valid) return fail(valid.error());
        for (;;) {
            // The non-blocking form returns at once, so the deadline can be looked at between
            // tries.
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return fail(StartupError::lock_failed(lock_path, IoError::last_os_error()));
            // Checked only after a failed try, so even a zero timeout gets one attempt at a free
            // lock.
            if (deadline.is_elapsed()) {
                auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.elapsed()).count();
                return fail(StartupError::lock_failed(
                    lock_path, IoError::custom(IoErrorKind::TimedOut, "timed out after " + std::to_string(ms) +
                                                                          "ms waiting for startup lock")));
            }
            // The pause is cut to the time left: with a 50 ms poll and 20 ms remaining it sleeps
            // 20 ms, and one last try follows.
            std::this_thread::sleep_for(deadline.sleep_for(poll));
        }
        // From here the lock object owns the descriptor, so every return below that does not hand
        // it out unlocks and closes it.
        StartupLock lock(std::move(fd));
        if (::fstat(lock.fd_.get(), &st) != 0) {
            return fail(StartupError::lock_failed(lock_path, IoError::last_os_error()));
        }
        if (auto valid = validate_lock_metadata(lock_path, st, uid); !valid) return fail(valid.error());
        // The file may have been removed (an ending server takes its own
        // away) or replaced by another starter between our open and lock: the
        // lock we hold then guards nothing, and the file now there is tried.
        auto named = lstat_path(lock_path);
        if (!named && named.error().kind() != IoErrorKind::NotFound) {
            return fail(StartupError::lock_failed(lock_path, named.error()));
        }
        if (named && S_ISLNK(named->st_mode)) return fail(StartupError::symlink_refused(lock_path));
        // An inode number is unique only within its device, so both have to match.
        if (named && named->st_dev == st.st_dev && named->st_ino == st.st_ino) return lock;
        if (deadline.is_elapsed()) {
            return fail(StartupError::lock_failed(
                lock_path, IoError::custom(IoErrorKind::WouldBlock, "startup lock file changed while acquiring lock")));
        }
    }
}

// Unlocking explicitly frees the lock even if a forked child still holds a copy of the descriptor;
// closing alone would not.
StartupLock::~StartupLock() {
    if (fd_) ::flock(fd_.get(), LOCK_UN);
}

// Success means that nothing was found at the path or that a dead socket was removed. Only a
// socket owned by uid is ever unlinked; symlinks, plain files and directories are reported and
// left alone.
StartupResult<void> prepare_socket_path_safe(const std::string& socket_path, std::uint32_t uid) {
    auto st = lstat_path(socket_path);
    if (!st) {
        if (st.error().kind() == IoErrorKind::NotFound) return {};
        return fail(StartupError::failed("stat socket path", socket_path, st.error()));
    }
    if (S_ISSOCK(st->st_mode)) {
        if (st->st_uid != uid) return fail(StartupError::wrong_owner(socket_path, st->st_uid, uid));
        auto probe = ipc::connect_blocking(socket_path, std::chrono::seconds(5));
        if (probe) {
            return fail(StartupError::failed(
                "treat answering socket as stale", socket_path,
                IoError::custom(IoErrorKind::AddrInUse, "another zenk daemon is already answering this endpoint")));
        }
        auto kind = probe.error().kind();
        // Just these two results show that nobody is listening: refused means no listener behind
        // the file, not found means it vanished since the lstat. Any other failure may come from a
        // live daemon, so the socket stays.
        if (kind != IoErrorKind::NotFound && kind != IoErrorKind::ConnectionRefused) {
            return fail(StartupError::failed("probe potentially stale socket", socket_path, probe.error()));
        }
        // ENOENT is accepted because the path is then already free.
        if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
            return fail(StartupError::failed("remove stale socket", socket_path, IoError::last_os_error()));
        }
        return {};
    }
    if (S_ISLNK(st->st_mode)) return fail(StartupError::symlink_refused(socket_path));
    return fail(StartupError::failed(
        "remove non-socket residue", socket_path,
        IoError::custom(IoErrorKind::AlreadyExists, "endpoint path exists and is not a Unix socket")));
}

}  // namespace zenk::client::startup
