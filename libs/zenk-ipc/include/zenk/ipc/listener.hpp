// LocalListener: a listening Unix-domain stream socket.
//
// `bind` creates, binds and listens (non-blocking, close-on-exec, the largest
// backlog the system allows); it does not touch the file system beyond the
// bind itself (see socket_files.hpp for the safe preparation around it).
// `bind_without_listening` stops before the listen, so the file can be
// checked while nobody can connect yet; `start_listening` completes it.
// Accepting reads the peer's credentials as part of the accept: a connection
// whose credentials cannot be read is closed and reported as the accept's
// error. Accepted streams are non-blocking and close-on-exec.
//
// The waits run on the calling task's executor (the first wait ties the
// listener to it). Thread-safety: one owner, one task at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/ipc/io_error.hpp"
#include "zenk/ipc/peer.hpp"
#include "zenk/pty/unique_fd.hpp"

namespace zenk::ipc {

struct AcceptedStream {
    pty::UniqueFd fd;
    PeerIdentity peer;
};

class LocalListener {
public:
    static IoResult<LocalListener> bind(const std::string& path);
    static IoResult<LocalListener> bind_without_listening(const std::string& path);
    IoResult<void> start_listening();

    LocalListener(LocalListener&&) noexcept;
    LocalListener& operator=(LocalListener&&) noexcept;
    ~LocalListener();

    // The next connection, without waiting: nothing when none is pending.
    IoResult<std::optional<AcceptedStream>> try_accept();

    // Completes once a connection is pending. Throws operation_aborted when
    // cancelled.
    boost::asio::awaitable<void> wait_acceptable();

    // Waits for the next connection.
    boost::asio::awaitable<IoResult<AcceptedStream>> accept();

    int native_handle() const;

private:
    struct Impl;
    explicit LocalListener(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zenk::ipc
