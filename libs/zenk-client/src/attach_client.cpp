#include "zenk/client/attach_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "attach_signals.hpp"
#include "thread_channel.hpp"
#include "zenk/client/attach_stop_detector.hpp"
#include "zenk/client/raw_terminal.hpp"
#include "zenk/proto/attach.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::client::attach {

namespace {

namespace wire = proto::attach;
using namespace std::chrono_literals;

constexpr std::size_t kChunk = 8192;
constexpr auto kInputWait = 100ms;
constexpr auto kPausedSleep = 20ms;
constexpr auto kActionWait = 20ms;

struct ClientAttachAction {
    enum class Kind { Lock, Suspend, DetachKill, DetachExec };
    Kind kind = Kind::Lock;
    std::string command;
};

// What the threads of one attach share.
struct AttachShared {
    std::atomic<bool> input_stop{false};
    // While set the terminal is neither read nor written (a lock command or
    // a suspension has it).
    std::atomic<bool> paused{false};
    std::atomic<bool> stop_seen{false};
    // Senders: the watcher (the caller's initial size goes in before it
    // starts). Receiver: the input thread.
    detail::ThreadChannel<TerminalSize> resizes{1};
    // Sender: the output thread. Receiver: the caller's thread.
    detail::ThreadChannel<ClientAttachAction> actions{1};
    // Keystrokes and sizes (input thread) and unlocks (caller's thread) go
    // out on different descriptors; each message reaches the socket whole.
    std::mutex writes;
};

ClientError io_errno(int errnum) { return ClientError::io(ipc::IoError::from_errno(errnum)); }

ClientError io_text(ipc::IoErrorKind kind, std::string text) {
    return ClientError::io(ipc::IoError::custom(kind, std::move(text)));
}

ClientResult<void> send_whole(int socket, const proto::Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_errno(errno));
        }
        if (n == 0) return std::unexpected(io_text(ipc::IoErrorKind::WriteZero, "failed to write whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

ClientResult<void> write_whole(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_errno(errno));
        }
        if (n == 0) return std::unexpected(io_text(ipc::IoErrorKind::WriteZero, "failed to write whole buffer"));
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return {};
}

ClientResult<void> write_attach_message(AttachShared& shared, int socket, const wire::AttachMessage& message) {
    auto bytes = wire::encode_attach_message(message);
    if (!bytes) return std::unexpected(ClientError::protocol(std::move(bytes).error()));
    std::lock_guard lock(shared.writes);
    return send_whole(socket, *bytes);
}

// The server learns that input ended; an already disconnected socket is
// nothing more to tell.
ClientResult<void> shutdown_attach_writes(int socket) {
    if (::shutdown(socket, SHUT_WR) != 0 && errno != ENOTCONN) return std::unexpected(io_errno(errno));
    return {};
}

ClientResult<void> input_loop(AttachShared& shared, int input, int socket) {
    if (shared.input_stop.load()) return {};
    std::vector<std::uint8_t> buffer(kChunk);
    for (;;) {
        if (auto size = shared.resizes.try_recv()) {
            if (auto sent = write_attach_message(shared, socket, {wire::Resize{*size}}); !sent) return sent;
            continue;
        }
        if (shared.paused.load()) {
            std::this_thread::sleep_for(kPausedSleep);
        } else {
            pollfd watched{input, POLLIN, 0};
            const int ready = ::poll(&watched, 1, static_cast<int>(kInputWait.count()));
            if (ready < 0 && errno != EINTR) return std::unexpected(io_errno(errno));
            if (ready > 0) {
                if (shared.input_stop.load()) return {};
                if ((watched.revents & POLLIN) != 0) {
                    const ssize_t n = ::read(input, buffer.data(), buffer.size());
                    if (n < 0) {
                        if (errno != EINTR && errno != EAGAIN) return std::unexpected(io_errno(errno));
                    } else if (n == 0) {
                        return shutdown_attach_writes(socket);
                    } else {
                        wire::Keystroke keys{proto::Bytes(buffer.begin(), buffer.begin() + n)};
                        if (auto sent = write_attach_message(shared, socket, {std::move(keys)}); !sent) return sent;
                    }
                } else {
                    // Hang-up or error without input: nothing more will come.
                    return shutdown_attach_writes(socket);
                }
            }
        }
        if (shared.input_stop.load()) return {};
    }
}

ClientError unexpected_message(std::string_view what) {
    return ClientError::protocol(proto::ZenkError::decode("received unexpected " + std::string(what) +
                                                          " message from attach stream"));
}

ClientResult<void> output_loop(AttachShared& shared, int socket, int output, const proto::Bytes& initial,
                               std::string_view term) {
    wire::AttachFrameDecoder decoder;
    decoder.push_bytes(proto::ByteView(initial.data(), initial.size()));
    AttachStopDetector detector(shared.stop_seen, term);
    std::vector<std::uint8_t> buffer(kChunk);
    auto request = [&](ClientAttachAction action, const char* refused) -> ClientResult<void> {
        if (!shared.actions.send(std::move(action))) return std::unexpected(io_text(ipc::IoErrorKind::Other, refused));
        return {};
    };
    for (;;) {
        auto next = decoder.next_message();
        if (!next) return std::unexpected(ClientError::protocol(std::move(next).error()));
        if (!*next) {
            const ssize_t n = ::read(socket, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                if ((errno == ECONNRESET || errno == EPIPE) && shared.stop_seen.load()) return {};
                return std::unexpected(io_errno(errno));
            }
            if (n == 0) {
                shared.input_stop.store(true);
                if (shared.stop_seen.load()) return {};
                return std::unexpected(
                    io_text(ipc::IoErrorKind::Other, "attach stream closed before attach-stop sequence"));
            }
            decoder.push_bytes(proto::ByteView(buffer.data(), static_cast<std::size_t>(n)));
            continue;
        }
        auto& value = (*next)->value;
        if (auto* data = std::get_if<wire::Data>(&value)) {
            detector.observe(data->bytes);
            if (!shared.paused.load()) {
                if (auto written = write_whole(output, data->bytes.data(), data->bytes.size()); !written) return written;
            }
        } else if (std::holds_alternative<wire::Keystroke>(value)) {
            return std::unexpected(unexpected_message("keystroke"));
        } else if (std::holds_alternative<wire::Resize>(value)) {
            return std::unexpected(unexpected_message("resize"));
        } else if (std::holds_alternative<wire::Unlock>(value)) {
            return std::unexpected(unexpected_message("unlock"));
        } else if (auto* lock = std::get_if<wire::Lock>(&value)) {
            shared.paused.store(true);
            if (auto sent = request({ClientAttachAction::Kind::Lock, lock->command}, "lock request receiver closed");
                !sent) {
                return sent;
            }
        } else if (auto* shell_lock = std::get_if<wire::LockShellCommand>(&value)) {
            shared.paused.store(true);
            if (auto sent = request({ClientAttachAction::Kind::Lock, shell_lock->command.command},
                                    "lock request receiver closed");
                !sent) {
                return sent;
            }
        } else if (std::holds_alternative<wire::Suspend>(value)) {
            shared.paused.store(true);
            if (auto sent = request({ClientAttachAction::Kind::Suspend, {}}, "suspend request receiver closed"); !sent) {
                return sent;
            }
        } else if (std::holds_alternative<wire::DetachKill>(value)) {
            shared.input_stop.store(true);
            return request({ClientAttachAction::Kind::DetachKill, {}}, "detach request receiver closed");
        } else if (auto* exec = std::get_if<wire::DetachExec>(&value)) {
            shared.input_stop.store(true);
            return request({ClientAttachAction::Kind::DetachExec, exec->command}, "detach request receiver closed");
        } else if (auto* shell_exec = std::get_if<wire::DetachExecShellCommand>(&value)) {
            shared.input_stop.store(true);
            return request({ClientAttachAction::Kind::DetachExec, shell_exec->command.command},
                           "detach request receiver closed");
        }
        // A key dispatch acknowledgement needs nothing from this client.
    }
}

// Reports SIGWINCH sizes of the terminal on the resize channel.
class ResizeWatcher {
public:
    static ClientResult<std::unique_ptr<ResizeWatcher>> spawn(pty::UniqueFd terminal,
                                                              std::shared_ptr<AttachShared> shared) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            return std::unexpected(io_errno(errno));
        }
        auto watcher = std::unique_ptr<ResizeWatcher>(new ResizeWatcher(pty::UniqueFd(pair[1])));
        watcher->forwarder_ = std::make_unique<detail::SigwinchForwarder>(watcher->write_end_.get());
        watcher->thread_ = std::thread(
            [read_end = pty::UniqueFd(pair[0]), terminal = std::move(terminal), shared = std::move(shared)] {
                watch(read_end.get(), terminal.get(), *shared);
                shared->resizes.drop_sender();
            });
        return watcher;
    }

    ~ResizeWatcher() { stop(); }

    // Closes the signal handle and waits for the thread.
    void stop() {
        forwarder_.reset();
        if (write_end_) ::shutdown(write_end_.get(), SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        write_end_.reset();
    }

private:
    explicit ResizeWatcher(pty::UniqueFd write_end) : write_end_(std::move(write_end)) {}

    static void watch(int read_end, int terminal, AttachShared& shared) {
        // The pair is new, so every byte in it is a signal of this attach:
        // none is drained, or a resize right at the start would be lost.
        char byte = 0;
        for (;;) {
            const ssize_t n = ::recv(read_end, &byte, 1, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            winsize size{};
            if (::ioctl(terminal, TIOCGWINSZ, &size) != 0) return;
            if (size.ws_col == 0 || size.ws_row == 0) continue;
            if (!shared.resizes.send(TerminalSize{size.ws_col, size.ws_row})) return;
        }
    }

    pty::UniqueFd write_end_;
    std::unique_ptr<detail::SigwinchForwarder> forwarder_;
    std::thread thread_;
};

// A thread body's result, or the news that it threw.
struct ThreadResult {
    std::future<ClientResult<void>> result;
    std::thread thread;

    ClientResult<void> join() {
        thread.join();
        try {
            return result.get();
        } catch (...) {
            return std::unexpected(io_text(ipc::IoErrorKind::Other, "attach thread panicked"));
        }
    }
    bool finished() const { return result.wait_for(0s) == std::future_status::ready; }
};

template <class Body>
ThreadResult start_thread(Body body) {
    auto promise = std::make_shared<std::promise<ClientResult<void>>>();
    ThreadResult started;
    started.result = promise->get_future();
    started.thread = std::thread([promise, body = std::move(body)]() mutable {
        try {
            promise->set_value(body());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return started;
}

ClientResult<void> handle_attach_action(const ClientAttachAction& action, const RawTerminal& raw,
                                        AttachShared& shared, int unlock_socket) {
    switch (action.kind) {
        case ClientAttachAction::Kind::Lock:
        case ClientAttachAction::Kind::Suspend: {
            auto done = action.kind == ClientAttachAction::Kind::Lock ? raw.run_lock_command(action.command)
                                                                      : raw.suspend_self();
            if (!done) return done;
            if (auto sent = write_attach_message(shared, unlock_socket, {wire::Unlock{}}); !sent) return sent;
            shared.paused.store(false);
            return {};
        }
        case ClientAttachAction::Kind::DetachKill: {
            if (auto restored = raw.restore_saved(); !restored) return restored;
            auto pid = terminal::current_process_pid();
            if (!pid) return std::unexpected(std::move(pid).error());
            if (::kill(*pid, SIGHUP) != 0) return std::unexpected(io_errno(errno));
            return {};
        }
        case ClientAttachAction::Kind::DetachExec: {
            if (auto restored = raw.restore_saved(); !restored) return restored;
            return terminal::run_lock_command_with_terminal(raw.fd(), action.command, raw.term());
        }
    }
    return {};
}

// How waiting for the output thread ended.
struct WaitOutcome {
    ClientResult<void> result;
    bool action_failed = false;
};

WaitOutcome wait_for_output_thread(ThreadResult& output, const RawTerminal& raw, AttachShared& shared,
                                   int unlock_socket) {
    for (;;) {
        if (auto action = shared.actions.recv_for(kActionWait)) {
            if (auto handled = handle_attach_action(*action, raw, shared, unlock_socket); !handled) {
                return {std::move(handled), true};
            }
            continue;
        }
        if (!shared.actions.finished() && !output.finished()) continue;
        while (auto action = shared.actions.try_recv()) {
            if (auto handled = handle_attach_action(*action, raw, shared, unlock_socket); !handled) {
                return {std::move(handled), true};
            }
        }
        return {output.join(), false};
    }
}

pty::UniqueFd duplicate(int fd) { return pty::UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 3)); }

ClientError mode_error(int errnum) { return ClientError::attach(TerminalError{TerminalError::Kind::Mode, errnum, {}}); }

ClientError descriptor_error(int errnum) {
    return ClientError::attach(
        TerminalError{TerminalError::Kind::Descriptor, 0, ipc::IoError::from_errno(errnum).message()});
}

// Everything between raw mode on and raw mode off.
ClientResult<void> run_attached(const RawTerminal& raw, const std::shared_ptr<AttachShared>& shared,
                                pty::UniqueFd socket, proto::Bytes initial, AttachTerminal terminal) {
    winsize size{};
    if (::ioctl(terminal.input, TIOCGWINSZ, &size) != 0) return std::unexpected(mode_error(errno));
    pty::UniqueFd watched = duplicate(terminal.input);
    if (!watched) return std::unexpected(descriptor_error(errno));
    // The server hears the size before anything else.
    if (size.ws_col != 0 && size.ws_row != 0) shared->resizes.send(TerminalSize{size.ws_col, size.ws_row});

    auto watcher = ResizeWatcher::spawn(std::move(watched), shared);
    if (!watcher) return std::unexpected(std::move(watcher).error());

    pty::UniqueFd input_socket = duplicate(socket.get());
    pty::UniqueFd unlock_socket = duplicate(socket.get());
    pty::UniqueFd shutdown_socket = duplicate(socket.get());
    if (!input_socket || !unlock_socket || !shutdown_socket) return std::unexpected(io_errno(errno));

    ThreadResult input = start_thread([shared, fd = terminal.input, sock = std::move(input_socket)]() mutable {
        auto result = input_loop(*shared, fd, sock.get());
        shared->resizes.drop_receiver();
        return result;
    });
    ThreadResult output = start_thread(
        [shared, fd = terminal.output, sock = std::move(socket), initial = std::move(initial), term = raw.term()] {
            struct DropSender {
                AttachShared& shared;
                ~DropSender() { shared.actions.drop_sender(); }
            } drop{*shared};
            return output_loop(*shared, sock.get(), fd, initial, term);
        });

    WaitOutcome waited = wait_for_output_thread(output, raw, *shared, unlock_socket.get());
    shared->input_stop.store(true);
    ::shutdown(shutdown_socket.get(), SHUT_RDWR);
    ClientResult<void> result;
    if (waited.action_failed) {
        // Not waited for: told to stop, they end on their own.
        shared->actions.drop_receiver();
        input.thread.detach();
        if (output.thread.joinable()) output.thread.detach();
        result = std::move(waited.result);
    } else {
        ClientResult<void> read = input.join();
        result = !waited.result ? std::move(waited.result) : std::move(read);
    }
    (*watcher)->stop();
    return result;
}

}  // namespace

ClientResult<void> attach_terminal_with_initial_bytes(pty::UniqueFd socket, proto::Bytes initial,
                                                      AttachTerminal terminal) {
    std::string term = terminal::term_from_environment();
    auto raw = RawTerminal::from_fd(terminal.input, term);
    if (!raw) return std::unexpected(std::move(raw).error());
    auto shared = std::make_shared<AttachShared>();
    detail::TerminalRestoreOnSignal on_signal(raw->fd(), raw->saved(), terminal::fallback_attach_stop_sequence(term),
                                              shared->stop_seen);
    raw->discard_input();
    ClientResult<void> result = run_attached(*raw, shared, std::move(socket), std::move(initial), terminal);
    if (!result && !shared->stop_seen.load()) (void)raw->restore_attach_terminal_state();
    raw->discard_input();
    return result;
}

}  // namespace zenk::client::attach
