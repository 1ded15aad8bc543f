// The files a server leaves behind, and their removal at shutdown.
//
// Beside the socket live two lock files, named by the socket's file name
// followed by ".startup-lock" (the lock starting clients take) and ".lock".
// When binding, the server creates each of them that does not exist yet
// (mode 0600), records its device and inode and keeps it open (so the inode
// number cannot be reused by a file put in its place). The start-up lock is
// the server's own even when the client that started it made the file: an
// existing owned regular file there is recorded the same way, and removed
// at shutdown unless a starting client holds it locked then. At shutdown it
// removes the socket file, and each lock file, only when it is still the
// very file it bound or created (an owned file of the right type with the
// recorded device and inode): a file somebody else put there, before or
// after, is never removed. Every error during clean-up is ignored.
//
// Thread-safety: one owner.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zenk/ipc/socket_files.hpp"
#include "zenk/pty/unique_fd.hpp"

namespace zenk::server {

inline constexpr std::string_view kStartupLockSuffix = ".startup-lock";
inline constexpr std::string_view kLockSuffix = ".lock";

// A lock file this server created, open, with its identity.
struct ClaimedFile {
    pty::UniqueFd fd;
    ipc::FileIdentity identity;
};

// The lock files this server created.
struct LockFileClaims {
    std::optional<ClaimedFile> startup_lock;
    std::optional<ClaimedFile> lock;
};

// Creates the lock files beside `socket_path` that are absent.
LockFileClaims claim_lock_files(const std::string& socket_path);

// Removes the claimed lock files that are still the ones created.
void release_lock_files(const std::string& socket_path, LockFileClaims& claims);

class SocketCleanup {
public:
    SocketCleanup(std::string socket_path, std::optional<ipc::SocketFileIdentity> socket_identity,
                  LockFileClaims locks);
    SocketCleanup(const SocketCleanup&) = delete;
    SocketCleanup& operator=(const SocketCleanup&) = delete;
    ~SocketCleanup() { run(); }

    const std::optional<ipc::SocketFileIdentity>& socket_identity() const { return socket_identity_; }
    // After the socket was bound again (SIGUSR1), the new file is the one to remove.
    void set_socket_identity(std::optional<ipc::SocketFileIdentity> identity) { socket_identity_ = identity; }

    // Removes the socket file now when it is still ours, and never looks at
    // the path again: once the listener is closed another server may bind
    // there, and a file system may give its file the inode number ours had.
    void remove_socket();

    // Removes what is still ours; does nothing the second time.
    void run();

private:
    std::string socket_path_;
    std::optional<ipc::SocketFileIdentity> socket_identity_;
    LockFileClaims locks_;
    bool done_ = false;
};

}  // namespace zenk::server
