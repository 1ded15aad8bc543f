/*
 * Turns process signals into shutdown requests and channel messages outside the signal handler.
 * The handler only sets a flag for the signal and writes a byte to a process-wide pipe; a watcher
 * thread polls that pipe, collects the flags and acts on them. A second descriptor, an eventfd
 * owned by Impl, tells the thread to leave when the watcher is destroyed. Since pipe and flags are
 * shared by the process, install() admits one active watcher at a time.
 */
#include "zenk/server/signal_watcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>

#include "zenk/pty/unique_fd.hpp"
#include "diagnostics/diagnostics.hpp"

namespace zenk::server {

namespace {

// Registration order, which is also the order pending signals are handled in.
constexpr std::array<int, 7> kSignals = {SIGHUP, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2};

// The self-pipe lives as long as the process: a handler may run on any
// thread at any time, so its descriptors are never closed or reused.
std::atomic<int> g_pipe_write{-1};
// Needs no atomic: it is written once under g_pipe_once, before a watcher thread that reads it can
// start.
int g_pipe_read = -1;
// One flag per signal number, not a count: three SIGCHLD before the thread wakes give a single
// ChildStatus, so its receiver must allow for several ended children.
std::array<std::atomic<bool>, NSIG> g_pending{};
std::atomic<bool> g_watcher_active{false};
std::once_flag g_pipe_once;
int g_pipe_error = 0;

// The flag is set before the byte is written, so a reader woken by the byte finds it. errno is
// restored because the handler may interrupt code that is about to read it.
void on_signal(int sig) {
    int saved = errno;
    if (sig > 0 && sig < NSIG) {
        g_pending[static_cast<std::size_t>(sig)].store(true);
    }
    int fd = g_pipe_write.load();
    if (fd >= 0) {
        char byte = 0;
        (void)::write(fd, &byte, 1);  // a full pipe already wakes the reader
    }
    errno = saved;
}

void open_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe_error = errno;
        return;
    }
    g_pipe_read = fds[0];
    g_pipe_write.store(fds[1]);
}

void drain_pipe() {
    char buf[256];
    // The read end is non-blocking, so the loop ends with EAGAIN once the pipe is empty instead of
    // hanging.
    while (::read(g_pipe_read, buf, sizeof buf) > 0) {}
}

}  // namespace

struct SignalWatcher::Impl {
    pty::UniqueFd close_event;
    std::thread thread;

    // The thread is joined before the active mark is cleared, so a new watcher cannot share the
    // pipe with an old thread. A failed install() comes through here too, with no thread to join.
    ~Impl() {
        if (thread.joinable()) {
            std::uint64_t one = 1;
            (void)::write(close_event.get(), &one, sizeof one);
            thread.join();
        }
        g_watcher_active.store(false);
    }
};

namespace {

void watch_signals(int close_fd, ShutdownHandle shutdown, async::Sender<ServerSignal> sender) {
    ::pthread_setname_np(::pthread_self(), "zenk-server-sig");
    for (;;) {
        std::array<pollfd, 2> fds{{{g_pipe_read, POLLIN, 0}, {close_fd, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            continue;  // interrupted by one of our own signals
        }
        // Looked at first, so closing wins over signals that are pending at the same moment.
        if (fds[1].revents != 0) {
            return;
        }
        // Drained before the flags are read: a signal arriving later writes a new byte and wakes
        // the next poll. The other order could swallow the byte of a flag not yet seen.
        drain_pipe();
        for (int sig : kSignals) {
            if (!g_pending[static_cast<std::size_t>(sig)].exchange(false)) {
                continue;
            }
            switch (sig) {
                case SIGINT:
                case SIGTERM:
                    diag_debug("server received shutdown signal " + std::to_string(sig));
                    shutdown.request_shutdown();
                    // The thread ends here, so SIGUSR1 or SIGUSR2 pending in the same round is
                    // left unhandled, while SIGHUP and SIGCHLD come earlier in kSignals and were
                    // dealt with.
                    return;
                case SIGCHLD:
                    diag_debug("server received child status signal");
                    (void)sender.send(ServerSignal::ChildStatus);
                    break;
                case SIGUSR1:
                    diag_debug("server received socket recreation signal");
                    (void)sender.send(ServerSignal::RecreateSocket);
                    break;
                default: diag_debug("server ignored non-terminating signal " + std::to_string(sig)); break;
            }
        }
    }
}

}  // namespace

SignalWatcher::SignalWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SignalWatcher::SignalWatcher(SignalWatcher&&) noexcept = default;
SignalWatcher& SignalWatcher::operator=(SignalWatcher&&) noexcept = default;
SignalWatcher::~SignalWatcher() = default;

ipc::IoResult<SignalWatcher> SignalWatcher::install(ShutdownHandle shutdown, async::Sender<ServerSignal> sender) {
    // Tried once per process; after a failure each later install() returns the stored errno.
    std::call_once(g_pipe_once, open_pipe);
    if (g_pipe_read < 0) {
        return ipc::io_fail(ipc::IoError::from_errno(g_pipe_error));
    }
    if (g_watcher_active.exchange(true)) {
        return ipc::io_fail(
            ipc::IoError::custom(ipc::IoErrorKind::AlreadyExists, "server signal watcher already installed"));
    }
    auto impl = std::make_unique<Impl>();
    impl->close_event.reset(::eventfd(0, EFD_CLOEXEC));
    if (!impl->close_event) {
        return ipc::io_fail(ipc::IoError::last_os_error());  // `impl` marks the watcher inactive again
    }
    // Signals left from an earlier watcher are not this one's to handle.
    drain_pipe();
    for (int sig : kSignals) {
        g_pending[static_cast<std::size_t>(sig)].store(false);
    }
    for (int sig : kSignals) {
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(sig, &action, nullptr) != 0) {
            return ipc::io_fail(ipc::IoError::last_os_error());
        }
    }
    try {
        impl->thread = std::thread(watch_signals, impl->close_event.get(), std::move(shutdown), std::move(sender));
    } catch (const std::system_error& e) {
        return ipc::io_fail(ipc::IoError::from_errno(e.code().value()));
    }
    return SignalWatcher(std::move(impl));
}

}  // namespace zenk::server
