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

constexpr std::size_t kChunk = 8192;

struct ClientAttachAction {
    enum class Kind { Lock, Suspend, DetachKill, DetachExec };
    Kind kind = Kind::Lock;
    std::string command;
};

// Wakes the input thread from its wait on the terminal: a byte in a pipe
// that the thread watches beside the terminal. Bytes left over only make
// the thread look at its flags once more.
class InputWake {
public:
    InputWake() {
        int ends[2];
        if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
            error_ = errno;
            return;
        }
        read_end_ = pty::UniqueFd(ends[0]);
        write_end_ = pty::UniqueFd(ends[1]);
    }

    // Why the pipe could not be made, or 0.
    int error() const { return error_; }
    int fd() const { return read_end_.get(); }

    void signal() const {
        const char byte = 0;
        // A full pipe already holds a wake-up.
        (void)!::write(write_end_.get(), &byte, 1);
    }

    void drain() const {
        char bytes[64];
        while (::read(read_end_.get(), bytes, sizeof bytes) > 0) {
        }
    }

private:
    pty::UniqueFd read_end_;
    pty::UniqueFd write_end_;
    int error_ = 0;
};

// What the threads of one attach share.
struct AttachShared {
    std::atomic<bool> input_stop{false};
    // While set the terminal is neither read nor written (a lock command or
    // a suspension has it).
    std::atomic<bool> paused{false};
    // Signalled after each change the input thread acts on: a stop, a pause
    // or its end, a size to send.
    InputWake input_wake;
    std::atomic<bool> stop_seen{false};
    // Senders: the watcher (the caller's initial size goes in before it
    // starts). Receiver: the input thread.
    detail::ThreadChannel<TerminalSize> resizes{1};
    // Sender: the output thread. Receiver: the caller's thread.
    detail::ThreadChannel<ClientAttachAction> actions{1};
    // Keystrokes and sizes (input thread) and unlocks (caller's thread) go
    // out on different descriptors; each message reaches the socket whole.
    std::mutex writes;

    void stop_input() {
        input_stop.store(true);
        input_wake.signal();
    }
    void set_paused(bool value) {
        paused.store(value);
        input_wake.signal();
    }
    bool send_resize(TerminalSize size) {
        if (!resizes.send(size)) return false;
        input_wake.signal();
        return true;
    }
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

// Takes the terminal back and tells the server. The pause ends before the
// unlock is sent, so that what the server sends in answer (the start
// sequence, the whole frame) is written rather than dropped as output of a
// paused client; the input thread's messages wait for the unlock to go first.
ClientResult<void> resume_and_unlock(AttachShared& shared, int socket) {
    auto bytes = wire::encode_attach_message({wire::Unlock{}});
    if (!bytes) return std::unexpected(ClientError::protocol(std::move(bytes).error()));
    std::lock_guard lock(shared.writes);
    shared.set_paused(false);
    return send_whole(socket, *bytes);
}

// The server learns that input ended; an already disconnected socket is
// nothing more to tell.
ClientResult<void> shutdown_attach_writes(int socket) {
    if (::shutdown(socket, SHUT_WR) != 0 && errno != ENOTCONN) return std::unexpected(io_errno(errno));
    return {};
}

// A write that failed after the input was told to stop met the socket the
// caller shut down as the attach ended: nothing was lost that still had a
// reader, so the input ends as if it had stopped first.
ClientResult<void> unless_stopped(const AttachShared& shared, ClientResult<void> sent) {
    if (!sent && shared.input_stop.load()) return {};
    return sent;
}

ClientResult<void> input_loop(AttachShared& shared, int input, int socket) {
    if (shared.input_stop.load()) return {};
    std::vector<std::uint8_t> buffer(kChunk);
    for (;;) {
        if (auto size = shared.resizes.try_recv()) {
            if (auto sent = write_attach_message(shared, socket, {wire::Resize{*size}}); !sent) {
                return unless_stopped(shared, std::move(sent));
            }
            continue;
        }
        // Asleep until the terminal has input or the wake pipe a change; while
        // paused the terminal belongs to the lock command and is not watched.
        const bool paused = shared.paused.load();
        pollfd watched[2] = {{shared.input_wake.fd(), POLLIN, 0}, {input, POLLIN, 0}};
        const int ready = ::poll(watched, paused ? 1 : 2, -1);
        if (ready < 0 && errno != EINTR) return std::unexpected(io_errno(errno));
        if (shared.input_stop.load()) return {};
        if (ready <= 0) continue;
        if (watched[0].revents != 0) shared.input_wake.drain();
        // Looked at again first: a pause that came with the input leaves it
        // in the terminal.
        if (paused || watched[1].revents == 0 || shared.paused.load()) continue;
        if ((watched[1].revents & POLLIN) != 0) {
            const ssize_t n = ::read(input, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno != EINTR && errno != EAGAIN) return std::unexpected(io_errno(errno));
            } else if (n == 0) {
                return shutdown_attach_writes(socket);
            } else {
                // Plain data, not a keystroke message: the server would
                // answer each keystroke message with an acknowledgement this
                // client has no use for, a write and a wake-up per key.
                wire::Data keys{proto::Bytes(buffer.begin(), buffer.begin() + n)};
                if (auto sent = write_attach_message(shared, socket, {std::move(keys)}); !sent) {
                    return unless_stopped(shared, std::move(sent));
                }
            }
        } else {
            // Hang-up or error without input: nothing more will come.
            return shutdown_attach_writes(socket);
        }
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
            // Waits for bytes before reading: a thread asleep in read() on a
            // socket is woken each time the server takes what the input
            // thread sent on the same socket (the room that frees wakes
            // every sleeper there), a wake-up per key for nothing, paid by
            // the server's read too; a poll for input sleeps through those.
            pollfd readable{socket, POLLIN, 0};
            if (::poll(&readable, 1, -1) < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(io_errno(errno));
            }
            const ssize_t n = ::read(socket, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                if ((errno == ECONNRESET || errno == EPIPE) && shared.stop_seen.load()) return {};
                return std::unexpected(io_errno(errno));
            }
            if (n == 0) {
                shared.stop_input();
                if (shared.stop_seen.load()) return {};
                return std::unexpected(
                    io_text(ipc::IoErrorKind::UnexpectedEof, "attach stream closed before attach-stop sequence"));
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
            shared.set_paused(true);
            if (auto sent = request({ClientAttachAction::Kind::Lock, lock->command}, "lock request receiver closed");
                !sent) {
                return sent;
            }
        } else if (auto* shell_lock = std::get_if<wire::LockShellCommand>(&value)) {
            shared.set_paused(true);
            if (auto sent = request({ClientAttachAction::Kind::Lock, shell_lock->command.command},
                                    "lock request receiver closed");
                !sent) {
                return sent;
            }
        } else if (std::holds_alternative<wire::Suspend>(value)) {
            shared.set_paused(true);
            if (auto sent = request({ClientAttachAction::Kind::Suspend, {}}, "suspend request receiver closed"); !sent) {
                return sent;
            }
        } else if (std::holds_alternative<wire::DetachKill>(value)) {
            shared.stop_input();
            return request({ClientAttachAction::Kind::DetachKill, {}}, "detach request receiver closed");
        } else if (auto* exec = std::get_if<wire::DetachExec>(&value)) {
            shared.stop_input();
            return request({ClientAttachAction::Kind::DetachExec, exec->command}, "detach request receiver closed");
        } else if (auto* shell_exec = std::get_if<wire::DetachExecShellCommand>(&value)) {
            shared.stop_input();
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
            if (!shared.send_resize(TerminalSize{size.ws_col, size.ws_row})) return;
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
            return resume_and_unlock(shared, unlock_socket);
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
    // The output thread is the only sender: the channel ends when it does.
    while (auto action = shared.actions.recv()) {
        if (auto handled = handle_attach_action(*action, raw, shared, unlock_socket); !handled) {
            return {std::move(handled), true};
        }
    }
    return {output.join(), false};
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
    if (int error = shared->input_wake.error(); error != 0) return std::unexpected(descriptor_error(error));
    winsize size{};
    if (::ioctl(terminal.input, TIOCGWINSZ, &size) != 0) return std::unexpected(mode_error(errno));
    pty::UniqueFd watched = duplicate(terminal.input);
    if (!watched) return std::unexpected(descriptor_error(errno));
    // The server hears the size before anything else.
    if (size.ws_col != 0 && size.ws_row != 0) shared->send_resize(TerminalSize{size.ws_col, size.ws_row});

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
    shared->stop_input();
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
        // Once the server has ended the attachment, what the input side
        // could not send (a key typed as the server closed the stream, before
        // its stop was drawn) was lost with nothing to lose.
        if (!waited.result) {
            result = std::move(waited.result);
        } else if (!shared->stop_seen.load()) {
            result = std::move(read);
        }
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
