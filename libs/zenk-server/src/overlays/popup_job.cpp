#include "overlays/popup_job.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <utility>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/child_wait.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/pty/unix_io.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// The most one read of the job's terminal takes.
constexpr std::size_t kPopupReadSize = 8192;
// Read before the reader lets the runtime serve other work, and the least
// time between two redraws of the box while its job's output keeps coming:
// a job that prints in bulk would otherwise queue a whole box for its
// client with every read, faster than any client draws them (the server
// grew by 50 MB a second under `yes`, and the box stayed blank).
constexpr std::size_t kPopupBytesPerTurn = 65536;
constexpr auto kPopupRedrawInterval = 16ms;
// How often the waiter looks at a child it cannot watch through a pidfd.
constexpr auto kPopupExitPoll = 50ms;

asio::awaitable<void> popup_pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    boost::system::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<void> run_popup_reader(std::shared_ptr<asio::posix::stream_descriptor> shared_descriptor,
                                       std::shared_ptr<std::atomic<bool>> stopped, PopupSurfaceHandle surface,
                                       PopupChunkCallback on_chunk) {
    auto& descriptor = *shared_descriptor;
    using Clock = std::chrono::steady_clock;
    std::array<char, kPopupReadSize> buffer{};
    std::size_t this_turn = 0;
    // Output fed to the surface since the box was last drawn, and when that
    // was (long enough ago for the first output to be drawn at once).
    bool unshown = false;
    Clock::time_point drawn{};
    for (;;) {
        if (stopped->load(std::memory_order_acquire)) break;
        const ssize_t n = ::read(descriptor.native_handle(), buffer.data(), buffer.size());
        if (n > 0) {
            const std::string replies = surface->feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            // Answers go back without waiting; a job that does not read its
            // terminal loses those that do not fit.
            if (!replies.empty()) (void)pty::write_without_waiting(descriptor.native_handle(), replies);
            unshown = true;
            if (Clock::now() - drawn >= kPopupRedrawInterval) {
                unshown = false;
                drawn = Clock::now();
                if (on_chunk) co_await on_chunk();
            }
            this_turn += static_cast<std::size_t>(n);
            if (this_turn >= kPopupBytesPerTurn) {
                this_turn = 0;
                co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Nothing more for now: what came is drawn before the wait, once
            // the interval since the last drawing is over (what comes
            // meanwhile waits in the terminal and is read first).
            this_turn = 0;
            if (unshown) {
                const auto since = Clock::now() - drawn;
                if (since < kPopupRedrawInterval) {
                    co_await popup_pause(
                        std::chrono::ceil<std::chrono::milliseconds>(kPopupRedrawInterval - since));
                    continue;
                }
                unshown = false;
                drawn = Clock::now();
                if (on_chunk) co_await on_chunk();
            }
            if (stopped->load(std::memory_order_acquire)) break;
            boost::system::error_code wait_error;
            co_await descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                           asio::redirect_error(asio::use_awaitable, wait_error));
            if (wait_error) break;
            continue;
        }
        break;  // end of output (0, or EIO once the terminal's last user is gone) or a read error
    }
    if (unshown && on_chunk) co_await on_chunk();
}

asio::awaitable<void> run_popup_waiter(std::shared_ptr<PopupChild> child, PopupExitCallback on_exit) {
    for (;;) {
        if (child->reaped()) co_return;
        // Watching leaves the child unreaped: only the reap below, under
        // the child's lock, ends `hang_up`'s right to signal it.
        auto observed = co_await async::observe_child_exit(child->pid());
        if (auto code = child->reap_if_exited()) {
            if (on_exit) co_await on_exit(*code);
            co_return;
        }
        (void)observed;  // without a pidfd (or after a spurious wake-up) the child is polled
        co_await popup_pause(kPopupExitPoll);
    }
}

// Whether the terminal takes a byte now.
bool terminal_writable(int fd) {
    pollfd watched{fd, POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (watched.revents & POLLOUT) != 0;
}

// Popup jobs' queues among the pane input queues, never reused.
std::atomic<std::uint64_t> next_popup_input_queue{0};

}  // namespace

PopupChild::PopupChild(pty::PtyChild child) : pid_(child.pid()), slot_(Slot{std::move(child), false}) {}

void PopupChild::hang_up() const {
    slot_.with([](const Slot& slot) {
        if (!slot.reaped) (void)slot.child.kill(pty::PtySignal::Hangup);
        return 0;
    });
}

bool PopupChild::reaped() const {
    return slot_.with([](const Slot& slot) { return slot.reaped; });
}

std::optional<int> PopupChild::reap_if_exited() {
    return slot_.with([](Slot& slot) -> std::optional<int> {
        if (slot.reaped) return std::nullopt;
        auto status = slot.child.try_wait();
        if (!status || !*status) return std::nullopt;
        slot.reaped = true;
        return popup_exit_code(**status);
    });
}

PopupJob::PopupJob(pty::PtyChild child, pty::PtyMaster master)
    : child_(std::make_shared<PopupChild>(std::move(child))),
      writer_(std::move(master)),
      input_queue_(InputQueueKey::popup_job(next_popup_input_queue.fetch_add(1, std::memory_order_relaxed))) {}

PopupJob::~PopupJob() { terminate(); }

void PopupJob::terminate() const {
    child_->hang_up();
    std::function<void()> stop_reader;
    {
        std::lock_guard lock(stop_mutex_);
        stop_reader = std::exchange(stop_reader_, {});
    }
    if (stop_reader) stop_reader();
}

void PopupJob::on_terminate(std::function<void()> stop_reader) const {
    std::lock_guard lock(stop_mutex_);
    stop_reader_ = std::move(stop_reader);
}

std::expected<void, pty::IoError> PopupJob::resize(std::uint16_t columns, std::uint16_t rows) const {
    auto resized = writer_.with([columns, rows](const pty::PtyMaster& master) {
        return master.resize(std::max<std::uint16_t>(columns, 1), std::max<std::uint16_t>(rows, 1));
    });
    if (!resized) return std::unexpected(pty::IoError::custom(resized.error().errnum(), resized.error().message()));
    return {};
}

std::expected<pty::PtyMaster, pty::PtyError> PopupJob::clone_master() const {
    return writer_.with([](const pty::PtyMaster& master) { return master.try_clone(); });
}

std::expected<PopupInputWrite, pty::PtyError> prepare_popup_input(const PopupJob& job) {
    auto master = job.clone_master();
    if (!master) return std::unexpected(std::move(master).error());
    return PopupInputWrite{std::move(*master), job.input_queue(), job.input_refused()};
}

asio::awaitable<std::expected<void, pty::IoError>> write_popup_input(PaneInputQueues& queues, PopupInputWrite write,
                                                                     std::string bytes) {
    if (bytes.empty()) co_return std::expected<void, pty::IoError>{};
    if (write.refused->load(std::memory_order_acquire) && !terminal_writable(write.master.fd())) {
        co_return std::expected<void, pty::IoError>{};
    }
    auto written = co_await queues.write(write.queue, std::move(write.master), std::move(bytes));
    write.refused->store(!written.has_value(), std::memory_order_release);
    co_return written;
}

int popup_exit_code(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return WTERMSIG(wait_status);
    return wait_status;
}

proto::Result<PopupJobHandle> spawn_popup_job(std::uint16_t columns, std::uint16_t rows,
                                              const TerminalProfile& profile,
                                              const std::optional<std::string>& command,
                                              std::span<const std::string> environment) {
    auto assignments = parse_environment_assignments(environment);
    if (!assignments) return std::unexpected(assignments.error());

    pty::ChildCommand child =
        command ? profile.shell_child_command(*command) : profile.shell_spec().interactive_child();
    child.size({std::max<std::uint16_t>(columns, 1), std::max<std::uint16_t>(rows, 1)})
        .current_dir(profile.working_directory)
        .env_clear();
    for (const auto& [name, value] : profile.environment) child.env(name, value);
    for (const auto& [name, value] : *assignments) child.env(name, value);

    auto spawned = child.spawn();
    if (!spawned) {
        return std::unexpected(proto::ZenkError::server("failed to spawn popup process: " + spawned.error().message()));
    }
    if (auto nonblocking = pty::set_nonblocking(spawned->master.fd()); !nonblocking) {
        // Not expected of a descriptor just opened; the child must not
        // outlive the failed start.
        spawned->master = pty::PtyMaster();
        (void)spawned->child.kill(pty::PtySignal::Kill);
        int status = 0;
        while (::waitpid(spawned->child.pid(), &status, 0) < 0 && errno == EINTR) {}
        return std::unexpected(proto::ZenkError::server("failed to prepare popup pty: " + nonblocking.error().message()));
    }
    return std::make_shared<PopupJob>(std::move(spawned->child), std::move(spawned->master));
}

proto::Result<void> spawn_popup_reader(const asio::any_io_executor& executor, PopupSurfaceHandle surface,
                                       const PopupJobHandle& job, PopupChunkCallback on_chunk) {
    auto clone = job->clone_master();
    if (!clone) return std::unexpected(proto::ZenkError::server("failed to clone popup pty fd: " + clone.error().message()));
    pty::UniqueFd fd(clone->release());
    if (auto nonblocking = pty::set_nonblocking(fd.get()); !nonblocking) {
        return std::unexpected(
            proto::ZenkError::server("failed to make popup pty nonblocking: " + nonblocking.error().message()));
    }
    auto descriptor = std::make_shared<asio::posix::stream_descriptor>(executor);
    boost::system::error_code watch_error;
    descriptor->assign(fd.get(), watch_error);
    if (watch_error) {
        return std::unexpected(proto::ZenkError::server("failed to watch popup pty: " + watch_error.message()));
    }
    (void)fd.release();  // the descriptor owns it now
    // Set by the job when it hangs its program up: the reader looks at it
    // before every read and wait, and a wait under way is cancelled.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    // The job may go on any thread; the wait is cancelled on the runtime
    // that runs the reader.
    job->on_terminate([executor, stopped, watched = std::weak_ptr(descriptor)] {
        stopped->store(true, std::memory_order_release);
        // A reader already gone (ended, or dropped with its runtime) needs
        // nothing more, and its runtime may be gone too.
        if (watched.expired()) return;
        asio::post(executor, [watched] {
            if (auto reading = watched.lock()) {
                boost::system::error_code ignored;
                reading->cancel(ignored);
            }
        });
    });
    async::spawn_logged(executor,
                        run_popup_reader(std::move(descriptor), std::move(stopped), std::move(surface), std::move(on_chunk)),
                        "popup reader");
    return {};
}

void spawn_popup_waiter(const asio::any_io_executor& executor, std::shared_ptr<PopupChild> child,
                        PopupExitCallback on_exit) {
    async::spawn_logged(executor, run_popup_waiter(std::move(child), std::move(on_exit)), "popup waiter");
}

}  // namespace zenk::server
