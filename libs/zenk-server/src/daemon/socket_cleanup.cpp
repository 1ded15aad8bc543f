#include "daemon/socket_cleanup.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zenk/os/identity.hpp"
#include "zenk/pty/unique_fd.hpp"

namespace zenk::server {

namespace {

std::optional<ClaimedFile> create_exclusive(const std::string& path) {
    pty::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        return std::nullopt;
    }
    return ClaimedFile{std::move(fd),
                       ipc::FileIdentity{static_cast<std::int64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}};
}

// The start-up lock a starting client made before spawning this server: an
// owned regular file, kept open so its identity stays ours.
std::optional<ClaimedFile> adopt_existing(const std::string& path) {
    pty::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != os::identity::real_user_id()) {
        return std::nullopt;
    }
    return ClaimedFile{std::move(fd),
                       ipc::FileIdentity{static_cast<std::int64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}};
}

void remove_if_still(const std::string& path, const ipc::FileIdentity& identity) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != os::identity::real_user_id()) {
        return;
    }
    if (ipc::FileIdentity{static_cast<std::int64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)} == identity) {
        ::unlink(path.c_str());
    }
}

}  // namespace

LockFileClaims claim_lock_files(const std::string& socket_path) {
    const std::string startup_lock = socket_path + std::string(kStartupLockSuffix);
    auto startup = create_exclusive(startup_lock);
    if (!startup) startup = adopt_existing(startup_lock);
    return LockFileClaims{std::move(startup), create_exclusive(socket_path + std::string(kLockSuffix))};
}

void release_lock_files(const std::string& socket_path, LockFileClaims& claims) {
    if (claims.startup_lock) {
        // A client holding the lock is starting a server of its own: its
        // file stays. Otherwise it is removed while locked, and a client that
        // had opened it sees the file change and does not rely on it.
        if (::flock(claims.startup_lock->fd.get(), LOCK_EX | LOCK_NB) == 0) {
            remove_if_still(socket_path + std::string(kStartupLockSuffix), claims.startup_lock->identity);
        }
        claims.startup_lock.reset();
    }
    if (claims.lock) {
        remove_if_still(socket_path + std::string(kLockSuffix), claims.lock->identity);
        claims.lock.reset();
    }
}

SocketCleanup::SocketCleanup(std::string socket_path, std::optional<ipc::SocketFileIdentity> socket_identity,
                             LockFileClaims locks)
    : socket_path_(std::move(socket_path)), socket_identity_(socket_identity), locks_(std::move(locks)) {}

void SocketCleanup::remove_socket() {
    if (socket_identity_) {
        auto current = ipc::owned_socket_metadata(socket_path_, ipc::IoErrorKind::PermissionDenied);
        if (current && *current == *socket_identity_) {
            ::unlink(socket_path_.c_str());
        }
    }
    socket_identity_.reset();
}

void SocketCleanup::run() {
    if (done_) {
        return;
    }
    done_ = true;
    remove_socket();
    release_lock_files(socket_path_, locks_);
}

}  // namespace zenk::server
