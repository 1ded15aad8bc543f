/*
 * Talks to a Unix stream socket, with everything received going through one buffer, pending_. Only
 * fill() reads the socket: it polls up to a deadline and appends one chunk, and read_response,
 * read_bytes and wait_closed then take from or clear that buffer, so a frame split over several
 * reads, or several frames in one read, come out right. Writes go straight to the blocking socket
 * and have no deadline. Each object owns its descriptor, and -1 marks one whose descriptor was
 * moved away.
 */
#include "harness/raw_client.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace zenk::e2e {

std::expected<RawClient, std::string> RawClient::connect(const std::string& socket_path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too, since a terminating zero must fit: with
    // Linux's 108 bytes the longest accepted path has 107. The zeroed addr supplies that
    // terminator after the memcpy.
    if (socket_path.size() >= sizeof addr.sun_path) {
        return std::unexpected("socket path too long: " + socket_path);
    }
    std::memcpy(addr.sun_path, socket_path.data(), socket_path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::unexpected(std::string("socket: ") + std::strerror(errno));
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // The text is taken before close, which may overwrite errno.
        std::string why = std::strerror(errno);
        ::close(fd);
        return std::unexpected("connect to " + socket_path + ": " + why);
    }
    return RawClient(fd);
}

std::expected<RawClient, std::string> RawClient::connect_as(const std::string& socket_path, uid_t uid, gid_t gid) {
    // Optional because a RawClient has no default state to start from. Each path through the
    // lambda fills it before join returns, so the dereference below is valid.
    std::optional<std::expected<RawClient, std::string>> result;
    // The raw system calls change the calling thread's credentials only (the
    // C library's wrappers would change every thread's); the thread ends
    // right after, so the test keeps its own.
    std::thread([&] {
        // The group changes first: once the user id is given up, the thread may no longer have the
        // privilege to change its group.
        if (::syscall(SYS_setresgid, gid, gid, gid) != 0 || ::syscall(SYS_setresuid, uid, uid, uid) != 0) {
            result.emplace(std::unexpected(std::string("setresuid: ") + std::strerror(errno)));
            return;
        }
        result.emplace(connect(socket_path));
    }).join();
    return std::move(*result);
}

RawClient RawClient::disconnected() {
    int fds[2] = {-1, -1};
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    ::close(fds[1]);
    return RawClient(fds[0]);
}

RawClient::RawClient(RawClient&& other) noexcept : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

RawClient& RawClient::operator=(RawClient&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        pending_ = std::move(other.pending_);
    }
    return *this;
}

RawClient::~RawClient() {
    if (fd_ >= 0) ::close(fd_);
}

// A send may take only part of the bytes, so the loop drops what went out and sends the rest.
// MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the test
// process. Empty input succeeds without touching the socket.
bool RawClient::write_bytes(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool RawClient::write_bytes(proto::ByteView bytes) {
    return write_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool RawClient::send(const proto::Request& request) {
    auto frame = proto::codec::encode_frame(request);
    return frame && write_bytes(proto::ByteView(*frame));
}

RawClient::Fill RawClient::fill(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Recomputed on each round, so interruptions by signals do not extend the wait. Rounding
        // up turns 0.4 ms left into 1 ms; rounding down would give 0 and report a timeout early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Fill::TimedOut;
        pollfd pfd{fd_, POLLIN, 0};
        int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Fill::Failed;
        if (ready == 0) return Fill::TimedOut;
        char buf[8192];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // A Unix socket peer that closes with unread data resets the connection, so a reset counts
        // as closed, like end of stream.
        if (n < 0) return errno == ECONNRESET ? Fill::Closed : Fill::Failed;
        if (n == 0) return Fill::Closed;
        pending_.append(buf, static_cast<std::size_t>(n));
        return Fill::Data;
    }
}

std::expected<proto::Response, std::string> RawClient::read_response(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (!pending_.empty()) {
            // A fresh decoder gets all of pending_ each round, and pending_ is left alone until a
            // whole frame decodes. With one and a half frames buffered, the first is returned and
            // the half stays for the next call. After a decoding error the bytes also stay, so the
            // next call fails the same way.
            proto::codec::FrameDecoder<proto::Response> decoder;
            decoder.push_bytes(proto::as_bytes(pending_));
            auto next = decoder.next_frame();
            if (!next) {
                return std::unexpected("undecodable response: " + next.error().message());
            }
            if (*next) {
                proto::Bytes rest = decoder.take_buffered();
                pending_.assign(rest.begin(), rest.end());
                return std::move(**next);
            }
        }
        switch (fill(deadline)) {
            case Fill::Data:
                continue;
            case Fill::Closed:
                return std::unexpected("connection closed");
            case Fill::TimedOut:
                return std::unexpected("timed out waiting for a response");
            case Fill::Failed:
                return std::unexpected(std::string("read failed: ") + std::strerror(errno));
        }
    }
}

std::expected<proto::Response, std::string> RawClient::request(const proto::Request& request,
                                                              std::chrono::milliseconds limit) {
    if (!send(request)) {
        return std::unexpected("could not send the request");
    }
    return read_response(limit);
}

std::string RawClient::read_bytes(std::size_t max, std::chrono::milliseconds limit) {
    if (pending_.empty()) {
        // The outcome can be ignored: without new data pending_ stays empty, and so does the
        // result.
        fill(std::chrono::steady_clock::now() + limit);
    }
    std::string out = pending_.substr(0, max);
    pending_.erase(0, out.size());
    return out;
}

bool RawClient::wait_closed(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pending_.clear();
        switch (fill(deadline)) {
            case Fill::Data:
                continue;
            case Fill::Closed:
                return true;
            case Fill::TimedOut:
            case Fill::Failed:
                return false;
        }
    }
}

void RawClient::shutdown_write() { ::shutdown(fd_, SHUT_WR); }

PeerCredentials RawClient::peer() const {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
        // Gives pid 0 and uid 0. That uid is also root's, so only the pid tells a failure apart.
        return {};
    }
    return PeerCredentials{cred.pid, cred.uid};
}

}  // namespace zenk::e2e
