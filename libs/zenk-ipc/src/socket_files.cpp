/*
 * Prepares the place for a server's socket, binds it there and proves that the file is the user's
 * own. bind_unix_listener_at runs the steps in order: make and check the directory, clear a dead
 * socket, then bind. Each step relies on the one before, and the first failure ends the sequence.
 * Checks on the socket and its directory use lstat, so a symbolic link is judged as a link and
 * refused.
 */
#include "zenk/ipc/socket_files.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "unix_address.hpp"
#include "zenk/os/identity.hpp"
#include "zenk/pty/unique_fd.hpp"

namespace zenk::ipc {

namespace {

IoError refuse(IoErrorKind kind, std::string message) { return IoError::custom(kind, std::move(message)); }

// The empty parent of a bare name is the working directory.
const char* as_dir(const std::string& path) { return path.empty() ? "." : path.c_str(); }

IoResult<struct stat> lstat_path(const std::string& path) {
    struct stat st {};
    if (::lstat(as_dir(path), &st) != 0) {
        return io_fail(IoError::last_os_error());
    }
    return st;
}

// The last component without trailing slashes: "/tmp/zenk-1000/" gives "zenk-1000". The root, "."
// and ".." give an empty name, so they cannot match a wanted directory name.
std::string_view final_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name == "/" || name == "." || name == ".." ? std::string_view() : name;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(as_dir(path), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with mode 0700 for every directory it creates.
IoResult<void> create_dir_all(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    if (::mkdir(path.c_str(), 0700) == 0) {
        return {};
    }
    int error = errno;
    // ENOENT means an ancestor is missing: create the ancestors first, then retry. For
    // "/tmp/zenk-1000/a" without "zenk-1000", the recursion makes "/tmp/zenk-1000" and the second
    // mkdir makes "a".
    if (error == ENOENT) {
        auto parent = parent_path(path);
        if (parent && !parent->empty()) {
            if (auto made = create_dir_all(*parent); !made) {
                return made;
            }
        }
        if (::mkdir(path.c_str(), 0700) == 0) {
            return {};
        }
        error = errno;
    }
    // An existing directory makes mkdir fail, usually with EEXIST, and still counts as success,
    // also when another process created it meanwhile. stat follows links, so a link to a directory
    // passes here.
    if (is_directory(path)) {
        return {};
    }
    return io_fail(IoError::from_errno(error));
}

SocketFileIdentity identity_of(const struct stat& st) {
    return SocketFileIdentity{static_cast<std::int64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

// "/tmp/zenk-1000/default" gives "/tmp/zenk-1000", "/default" gives "/", and "default" gives "",
// which as_dir turns into ".". Repeated calls end in nullopt, which stops the ancestor walk in
// prepare_socket_parent.
std::optional<std::string> parent_path(const std::string& path) {
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') {
        p.remove_suffix(1);
    }
    if (p.empty() || p == "/") {
        return std::nullopt;
    }
    std::size_t slash = p.rfind('/');
    if (slash == std::string_view::npos) {
        return std::string();
    }
    std::string_view parent = p.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') {
        parent.remove_suffix(1);
    }
    return std::string(parent.empty() ? "/" : parent);
}

// The type is checked before the owner, so another user's regular file is reported with the
// caller's kind, not as unsafe ownership.
IoResult<SocketFileIdentity> owned_socket_metadata(const std::string& path, IoErrorKind not_socket_kind) {
    auto st = lstat_path(path);
    if (!st) {
        return io_fail(st.error());
    }
    if (!S_ISSOCK(st->st_mode)) {
        return io_fail(refuse(not_socket_kind, "socket path '" + path + "' is not a plain Unix socket"));
    }
    if (st->st_uid != os::identity::real_user_id()) {
        return io_fail(refuse(IoErrorKind::PermissionDenied, "socket " + path + " has unsafe ownership"));
    }
    return identity_of(*st);
}

IoResult<SocketFileIdentity> socket_file_identity(const std::string& path) {
    return owned_socket_metadata(path, IoErrorKind::PermissionDenied);
}

IoResult<void> prepare_socket_parent(const std::string& path) {
    auto parent = parent_path(path);
    if (!parent) {
        return io_fail(refuse(IoErrorKind::InvalidInput, "socket path '" + path + "' has no parent directory"));
    }
    if (auto made = create_dir_all(*parent); !made) {
        // AlreadyExists means something that is not a directory held the name. A second look gives
        // that case its own message; a dangling link fails in stat instead, and a directory that
        // has appeared since is accepted.
        if (made.error().kind() != IoErrorKind::AlreadyExists) {
            return made;
        }
        struct stat st {};
        if (::stat(as_dir(*parent), &st) != 0) {
            return io_fail(IoError::last_os_error());
        }
        if (!S_ISDIR(st.st_mode)) {
            return io_fail(refuse(IoErrorKind::AlreadyExists, "socket parent '" + *parent + "' is not a directory"));
        }
    }
    const std::uint32_t uid = os::identity::real_user_id();
    const std::string wanted = "zenk-" + std::to_string(uid);
    // Walks upwards from the parent itself. For "/tmp/zenk-1000/a/b" with uid 1000 it passes
    // "/tmp/zenk-1000/a" and checks "/tmp/zenk-1000". If no name matches, the walk ends without
    // any check of owner or mode.
    for (std::optional<std::string> dir = parent; dir; dir = parent_path(*dir)) {
        if (final_name(*dir) != wanted) {
            continue;
        }
        auto st = lstat_path(*dir);
        if (!st) {
            return io_fail(st.error());
        }
        if (!S_ISDIR(st->st_mode)) {
            return io_fail(refuse(IoErrorKind::PermissionDenied, "socket directory '" + *dir + "' is not a plain directory"));
        }
        // Any group or other bit refuses: 0750 & 077 is 050, while 0700 & 077 is 0.
        if ((st->st_mode & 077) != 0) {
            return io_fail(refuse(IoErrorKind::PermissionDenied,
                                  "socket directory '" + *dir + "' must not be accessible by group or others"));
        }
        if (st->st_uid != uid) {
            return io_fail(refuse(IoErrorKind::PermissionDenied, "socket directory '" + *dir + "' has unsafe ownership"));
        }
        break;
    }
    return {};
}

IoResult<void> remove_stale_socket_if_needed(const std::string& path) {
    auto st = lstat_path(path);
    if (!st) {
        // A missing file leaves nothing to remove, so the bind can go ahead.
        return st.error().kind() == IoErrorKind::NotFound ? IoResult<void>() : io_fail(st.error());
    }
    if (!S_ISSOCK(st->st_mode)) {
        return io_fail(refuse(IoErrorKind::AlreadyExists, "socket path '" + path + "' exists but is not a Unix socket"));
    }
    auto address = detail::make_unix_address(path);
    if (!address) {
        return io_fail(address.error());
    }
    pty::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe) {
        return io_fail(IoError::last_os_error());
    }
    // Non-blocking, so a live server with a full backlog (EAGAIN) counts as
    // in use instead of hanging the probe.
    if (::connect(probe.get(), address->get(), address->length) == 0 || errno == EAGAIN || errno == EINPROGRESS) {
        return io_fail(refuse(IoErrorKind::AddrInUse, "socket '" + path + "' is already in use"));
    }
    // Still connect's errno, since a successful connect has already returned. ECONNREFUSED means
    // the file is there but nobody listens on it; ENOENT means it vanished after the lstat. Other
    // errors, such as EACCES, say nothing about a server, so the file is left alone.
    int error = errno;
    if (error != ENOENT && error != ECONNREFUSED) {
        return io_fail(IoError::from_errno(error));
    }
    // ENOENT is accepted because the aim, a free path, is already reached.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return io_fail(IoError::last_os_error());
    }
    return {};
}

IoResult<void> validate_bound_socket(const std::string& path, bool require_mode) {
    auto st = lstat_path(path);
    if (!st) {
        return io_fail(st.error());
    }
    if (!S_ISSOCK(st->st_mode)) {
        return io_fail(refuse(IoErrorKind::PermissionDenied, "socket path '" + path + "' is not a plain Unix socket"));
    }
    auto parent = parent_path(path);
    if (!parent) {
        return io_fail(refuse(IoErrorKind::InvalidInput, "socket path '" + path + "' has no parent directory"));
    }
    // For a bare name the parent is "", and lstat_path then examines the working directory.
    auto dir = lstat_path(*parent);
    if (!dir) {
        return io_fail(dir.error());
    }
    if (!S_ISDIR(dir->st_mode)) {
        return io_fail(refuse(IoErrorKind::PermissionDenied, "socket directory '" + *parent + "' is not a plain directory"));
    }
    if (st->st_uid != os::identity::real_user_id()) {
        return io_fail(refuse(IoErrorKind::PermissionDenied, "socket " + path + " has unsafe ownership"));
    }
    // The mask 07777 also covers the set-id and sticky bits, so 0700, 0400 and 04600 are all
    // refused.
    if (require_mode && (st->st_mode & 07777) != 0600) {
        return io_fail(refuse(IoErrorKind::PermissionDenied, "socket " + path + " has unsafe permissions"));
    }
    return {};
}

IoResult<std::pair<LocalListener, SocketFileIdentity>> bind_prepared_unix_listener(const std::string& path) {
    // Everything done through the path happens before the socket answers:
    // once it does, whoever waited for it goes on, and the path may soon hold
    // another server's socket, which this must neither change nor record as
    // its own (it would remove that live socket when it ends).
    auto listener = LocalListener::bind_without_listening(path);
    if (!listener) {
        return io_fail(listener.error());
    }
    // The mode is left out of this first check because the umask may have taken bits from 0600 at
    // bind; a umask of 0277 leaves 0400. Type and owner come before the chmod, which follows links
    // and would change whatever the path names.
    if (auto valid = validate_bound_socket(path, false); !valid) {
        return io_fail(valid.error());
    }
    if (::chmod(path.c_str(), 0600) != 0) {
        return io_fail(IoError::last_os_error());
    }
    // Looks at the path afresh, to confirm that the chmod took effect and that the path still
    // names a socket of this user.
    if (auto valid = validate_bound_socket(path, true); !valid) {
        return io_fail(valid.error());
    }
    // Taken through the path, because fstat on the descriptor would describe the socket object and
    // not the file that is later compared and removed.
    auto identity = socket_file_identity(path);
    if (!identity) {
        return io_fail(identity.error());
    }
    if (auto listening = listener->start_listening(); !listening) {
        return io_fail(listening.error());
    }
    return std::pair<LocalListener, SocketFileIdentity>(std::move(*listener), *identity);
}

IoResult<std::pair<LocalListener, SocketFileIdentity>> bind_unix_listener_at(const std::string& path) {
    if (auto ready = prepare_socket_parent(path); !ready) {
        return io_fail(ready.error());
    }
    // Must precede the bind, which fails with EADDRINUSE on any existing file, even a socket left
    // by a server that has ended.
    if (auto clear = remove_stale_socket_if_needed(path); !clear) {
        return io_fail(clear.error());
    }
    return bind_prepared_unix_listener(path);
}

}  // namespace zenk::ipc
