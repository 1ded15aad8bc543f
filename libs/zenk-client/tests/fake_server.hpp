// A scripted server for the client tests: listens on a socket in a private
// directory and runs one script per accepted connection on its own thread.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "zenk/proto/answer_pieces.hpp"
#include "zenk/proto/capabilities.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::client::testing {

class TempDir {
public:
    TempDir() {
        char dir[] = "/tmp/zenk-client-test-XXXXXX";
        if (::mkdtemp(dir) != nullptr) path_ = dir;
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Binds a listening Unix socket at `path`; -1 on failure.
inline int listen_at(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool write_all(int fd, const proto::Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

inline proto::Bytes frame_of(const proto::Response& response) { return *proto::codec::encode_frame(response); }

// Reads one request frame from `fd`. The handshake a connection sends ahead
// of its first request is answered here, as a server offering answer pieces
// does, and not returned.
inline std::optional<proto::Request> read_request(int fd) {
    proto::codec::FrameDecoder<proto::Request> decoder;
    for (;;) {
        auto next = decoder.next_frame();
        if (!next) return std::nullopt;
        if (*next && proto::codec::asks_for_answer_pieces(**next)) {
            if (!write_all(fd,
                           *proto::codec::encode_frame(proto::Response::from(proto::HandshakeResponse::current())))) {
                return std::nullopt;
            }
            continue;
        }
        if (*next) return std::move(**next);
        std::uint8_t chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return std::nullopt;
        decoder.push_bytes(proto::ByteView(chunk, static_cast<std::size_t>(n)));
    }
}

// Accepts one connection and runs `script` on it on a thread; joined and
// closed on destruction.
class FakeServer {
public:
    FakeServer(const std::string& path, std::function<void(int)> script) : listen_fd_(listen_at(path)) {
        thread_ = std::thread([this, script = std::move(script)] {
            int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) return;
            script(conn);
            ::close(conn);
        });
    }
    ~FakeServer() {
        ::shutdown(listen_fd_, SHUT_RDWR);
        thread_.join();
        ::close(listen_fd_);
    }
    bool listening() const { return listen_fd_ >= 0; }

private:
    int listen_fd_;
    std::thread thread_;
};

inline proto::Response list_sessions_response() {
    return proto::Response::make<proto::ResponseKind::ListSessions>({});
}

}  // namespace zenk::client::testing
