// The socket file and its directory: preparing, binding and checking them so
// that a server never binds in, or cleans up, a place another user controls.
//
// Every failure is an IoError whose message names the path as given:
//   "socket path '{}' has no parent directory"                  InvalidInput
//   "socket parent '{}' is not a directory"                     AlreadyExists
//   "socket directory '{}' is not a plain directory"            PermissionDenied
//   "socket directory '{}' must not be accessible by group or others"
//                                                               PermissionDenied
//   "socket directory '{}' has unsafe ownership"                PermissionDenied
//   "socket path '{}' exists but is not a Unix socket"          AlreadyExists
//   "socket '{}' is already in use"                             AddrInUse
//   "socket path '{}' is not a plain Unix socket"               PermissionDenied
//                                                               (or the caller's kind)
//   "socket {} has unsafe ownership"                            PermissionDenied
//   "socket {} has unsafe permissions"                          PermissionDenied
// and operating-system errors pass through. A socket file is removed only
// when a connect probe found it dead, or when its device and inode are the
// ones recorded when it was bound.
//
// Blocking file-system and socket calls; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "zenk/ipc/io_error.hpp"
#include "zenk/ipc/listener.hpp"

namespace zenk::ipc {

// Device and inode of a file, recorded when it is created and compared
// before it is removed.
struct FileIdentity {
    std::int64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
using SocketFileIdentity = FileIdentity;

// The identity of the socket file at `path` (links not followed), which must
// be a socket owned by the real user.
IoResult<SocketFileIdentity> socket_file_identity(const std::string& path);

// The same, with `not_socket_kind` as the kind of the "not a plain Unix
// socket" refusal; NotFound passes through.
IoResult<SocketFileIdentity> owned_socket_metadata(const std::string& path, IoErrorKind not_socket_kind);

// Creates the parent directory and any missing ancestors with mode 0700,
// then checks the nearest ancestor named "zenk-<uid>" (when there is one): a
// real directory, owned by the user, with no access for group or others.
IoResult<void> prepare_socket_parent(const std::string& path);

// Nothing at the path: fine. A socket nobody answers on: removed. A socket
// that answers, or anything that is not a socket: refused.
IoResult<void> remove_stale_socket_if_needed(const std::string& path);

// Checks a bound socket: a socket, in a real directory, owned by the user,
// and with `require_mode`, of mode 0600 exactly.
IoResult<void> validate_bound_socket(const std::string& path, bool require_mode);

// Binds, validates, sets mode 0600, validates again, records the identity
// and only then listens, so a socket that answers knows its own file. On
// failure the listener is closed (the file stays).
IoResult<std::pair<LocalListener, SocketFileIdentity>> bind_prepared_unix_listener(const std::string& path);

// prepare_socket_parent, remove_stale_socket_if_needed, then
// bind_prepared_unix_listener; the first error is returned.
IoResult<std::pair<LocalListener, SocketFileIdentity>> bind_unix_listener_at(const std::string& path);

// The parent directory of `path` ("" for a bare name), or nothing for "/"
// and the empty path.
std::optional<std::string> parent_path(const std::string& path);

}  // namespace zenk::ipc
