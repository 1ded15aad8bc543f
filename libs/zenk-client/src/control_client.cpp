#include "zenk/client/control_client.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::client {

namespace {

constexpr std::string_view kWrapStart = "\x1bP1000p";
constexpr std::string_view kWrapEnd = "\x1b\\";
constexpr std::size_t kControlRelayChunk = 8192;

ClientError control_errno_failure() { return ClientError::io(ipc::IoError::from_errno(errno)); }

ClientError control_io_failure(std::string text) {
    return ClientError::io(ipc::IoError::custom(ipc::IoErrorKind::Other, std::move(text)));
}

// Writes everything; an interrupted write is repeated. On the socket a
// closed peer is an error, not a signal.
ClientResult<void> control_write_all(int fd, const void* data, std::size_t length, bool socket = false) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = socket ? ::send(fd, bytes, length, MSG_NOSIGNAL) : ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(control_errno_failure());
        }
        if (n == 0) return std::unexpected(ClientError::io(ipc::IoError::custom(ipc::IoErrorKind::WriteZero, "write zero")));
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return {};
}

ClientResult<void> control_clear_timeouts(int fd) {
    timeval none{};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none) != 0) {
        return std::unexpected(control_errno_failure());
    }
    return {};
}

// Standard input to the socket until input ends or fails.
ClientResult<void> control_copy_input(int input, int socket) {
    std::vector<std::uint8_t> buffer(kControlRelayChunk);
    for (;;) {
        const ssize_t n = ::read(input, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(control_errno_failure());
        }
        if (n == 0) {
            // The duplicate descriptor closing alone would not end the
            // stream: the server learns that input ended from the half-close.
            ::shutdown(socket, SHUT_WR);
            return {};
        }
        if (auto sent = control_write_all(socket, buffer.data(), static_cast<std::size_t>(n), true); !sent) return sent;
    }
}

// The socket to standard output until the server closes the stream.
ClientResult<void> control_relay_output(int socket, int output) {
    std::vector<std::uint8_t> buffer(kControlRelayChunk);
    for (;;) {
        const ssize_t n = ::read(socket, buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(control_errno_failure());
        if (n == 0) return {};
        if (auto written = control_write_all(output, buffer.data(), static_cast<std::size_t>(n)); !written) {
            return written;
        }
    }
}

// The wrapped form is for a terminal that takes the stream over on its
// opening sequence and writes its command lines as input. On a terminal the
// line discipline would echo those lines back into the stream, cut a line
// longer than its canonical limit and turn control characters into signals:
// input is taken as it comes while control mode lasts. Output processing is
// left as it was, so what reaches the terminal does not change.
class ControlTerminalInput {
public:
    explicit ControlTerminalInput(int input) {
        if (::isatty(input) != 1 || ::tcgetattr(input, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (::tcsetattr(input, TCSANOW, &raw) == 0) input_ = input;
    }
    ~ControlTerminalInput() {
        if (input_ >= 0) ::tcsetattr(input_, TCSANOW, &saved_);
    }
    ControlTerminalInput(const ControlTerminalInput&) = delete;
    ControlTerminalInput& operator=(const ControlTerminalInput&) = delete;

private:
    termios saved_{};
    int input_ = -1;
};

}  // namespace

ClientResult<std::variant<ControlStream, proto::Response>> begin_control_mode(Connection connection,
                                                                              proto::ControlMode mode,
                                                                              proto::ClientTerminalContext terminal) {
    using Answer = std::variant<ControlStream, proto::Response>;
    proto::ControlModeRequest record{mode, std::move(terminal)};
    if (auto written = connection.write_request(proto::Request::make<proto::RequestKind::ControlMode>(std::move(record)));
        !written) {
        return std::unexpected(std::move(written).error());
    }
    proto::Bytes buffered;
    pty::UniqueFd socket = connection.release_socket(buffered);
    proto::codec::FrameDecoder<proto::Response> decoder(kMaxResponseFrame);
    if (!buffered.empty()) decoder.push_bytes(proto::ByteView(buffered.data(), buffered.size()));
    std::optional<proto::Response> response;
    while (!response) {
        auto next = decoder.next_frame();
        if (!next) return std::unexpected(ClientError::protocol(std::move(next).error()));
        if (*next) {
            response = std::move(**next);
            break;
        }
        std::uint8_t byte = 0;
        const ssize_t n = ::read(socket.get(), &byte, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(control_errno_failure());
        }
        if (n == 0) return std::unexpected(ClientError::connection_closed());
        decoder.push_bytes(proto::ByteView(&byte, 1));
    }
    // Built in place: moving a finished answer through the variant upsets
    // GCC's uninitialised-use analysis.
    const auto* accepted = response->get_if<proto::ResponseKind::ControlMode>();
    if (accepted == nullptr) {
        ClientResult<Answer> refused(std::in_place, std::in_place_type<proto::Response>, std::move(*response));
        return refused;
    }
    if (auto cleared = control_clear_timeouts(socket.get()); !cleared) return std::unexpected(std::move(cleared).error());
    const bool wrapped = (static_cast<std::uint32_t>(accepted->mode) & 1U) != 0;
    ClientResult<Answer> stream(std::in_place, std::in_place_type<ControlStream>, std::move(socket), wrapped);
    return stream;
}

ClientResult<void> write_initial_commands(int socket, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const std::string framed = line + "\n";
        if (auto written = control_write_all(socket, framed.data(), framed.size(), true); !written) return written;
    }
    return {};
}

ClientResult<void> drive_control_mode(ControlStream stream, const std::vector<std::string>& initial_lines, int input,
                                      int output) {
    std::optional<ControlTerminalInput> terminal_input;
    if (stream.wrapped) {
        terminal_input.emplace(input);
        if (auto written = control_write_all(output, kWrapStart.data(), kWrapStart.size()); !written) return written;
    }
    if (!initial_lines.empty()) {
        pty::UniqueFd clone(::dup(stream.socket.get()));
        if (!clone) return std::unexpected(control_errno_failure());
        if (auto written = write_initial_commands(clone.get(), initial_lines); !written) return written;
    }
    pty::UniqueFd copy_socket(::dup(stream.socket.get()));
    if (!copy_socket) return std::unexpected(control_errno_failure());

    auto outcome = std::make_shared<std::promise<ClientResult<void>>>();
    std::future<ClientResult<void>> finished = outcome->get_future();
    std::thread copier([outcome, input, socket = std::move(copy_socket)]() mutable {
        try {
            outcome->set_value(control_copy_input(input, socket.get()));
        } catch (...) {
            outcome->set_exception(std::current_exception());
        }
        socket.reset();
    });

    ClientResult<void> result = control_relay_output(stream.socket.get(), output);
    stream.socket.reset();
    if (finished.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        // Still blocked on standard input: left to end with the process.
        copier.detach();
    } else {
        copier.join();
        try {
            ClientResult<void> copied = finished.get();
            if (result && !copied) result = std::move(copied);
        } catch (...) {
            result = std::unexpected(control_io_failure("control input thread panicked"));
        }
    }
    if (result && stream.wrapped) {
        if (auto written = control_write_all(output, kWrapEnd.data(), kWrapEnd.size()); !written) return written;
    }
    return result;
}

}  // namespace zenk::client
