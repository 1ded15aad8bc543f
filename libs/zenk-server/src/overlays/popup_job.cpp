#include "overlays/popup_job.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <utility>

#include <boost/asio/posix/stream_descriptor.hpp>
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
// How often the waiter looks at a child it cannot watch through a pidfd.
constexpr auto kPopupExitPoll = 50ms;

asio::awaitable<void> popup_pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    boost::system::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<void> run_popup_reader(asio::posix::stream_descriptor descriptor, PopupSurfaceHandle surface,
                                       PopupChunkCallback on_chunk) {
    std::array<char, kPopupReadSize> buffer{};
    for (;;) {
        const ssize_t n = ::read(descriptor.native_handle(), buffer.data(), buffer.size());
        if (n > 0) {
            const std::string replies = surface->feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            // Answers go back without waiting; a job that does not read its
            // terminal loses those that do not fit.
            if (!replies.empty()) (void)pty::write_without_waiting(descriptor.native_handle(), replies);
            if (on_chunk) co_await on_chunk();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            boost::system::error_code wait_error;
            co_await descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                           asio::redirect_error(asio::use_awaitable, wait_error));
            if (wait_error) break;
            continue;
        }
        break;  // end of output (0, or EIO once the terminal's last user is gone) or a read error
    }
}

asio::awaitable<void> run_popup_waiter(PopupJobHandle job, PopupExitCallback on_exit) {
    for (;;) {
        if (job->reaped()) co_return;
        // Watching leaves the child unreaped: only the reap below, under
        // the child's lock, ends `terminate`'s right to signal it.
        auto observed = co_await async::observe_child_exit(job->pid());
        if (auto code = job->reap_if_exited()) {
            if (on_exit) co_await on_exit(*code);
            co_return;
        }
        (void)observed;  // without a pidfd (or after a spurious wake-up) the child is polled
        co_await popup_pause(kPopupExitPoll);
    }
}

}  // namespace

PopupJob::PopupJob(pty::PtyChild child, pty::PtyMaster master)
    : pid_(child.pid()), writer_(std::move(master)), child_(ChildSlot{std::move(child), false}) {}

PopupJob::~PopupJob() { terminate(); }

std::expected<void, pty::IoError> PopupJob::write(std::string_view bytes) const {
    return writer_.with([bytes](const pty::PtyMaster& master) { return master.write_all(bytes); });
}

std::expected<void, pty::IoError> PopupJob::resize(std::uint16_t columns, std::uint16_t rows) const {
    auto resized = writer_.with([columns, rows](const pty::PtyMaster& master) {
        return master.resize(std::max<std::uint16_t>(columns, 1), std::max<std::uint16_t>(rows, 1));
    });
    if (!resized) return std::unexpected(pty::IoError::custom(resized.error().errnum(), resized.error().message()));
    return {};
}

void PopupJob::terminate() const {
    child_.with([](const ChildSlot& slot) {
        if (!slot.reaped) (void)slot.child.kill(pty::PtySignal::Hangup);
        return 0;
    });
}

bool PopupJob::reaped() const {
    return child_.with([](const ChildSlot& slot) { return slot.reaped; });
}

std::expected<pty::PtyMaster, pty::PtyError> PopupJob::clone_master() const {
    return writer_.with([](const pty::PtyMaster& master) { return master.try_clone(); });
}

std::optional<int> PopupJob::reap_if_exited() {
    return child_.with([](ChildSlot& slot) -> std::optional<int> {
        if (slot.reaped) return std::nullopt;
        auto status = slot.child.try_wait();
        if (!status || !*status) return std::nullopt;
        slot.reaped = true;
        return popup_exit_code(**status);
    });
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
    asio::posix::stream_descriptor descriptor(executor);
    boost::system::error_code watch_error;
    descriptor.assign(fd.get(), watch_error);
    if (watch_error) {
        return std::unexpected(proto::ZenkError::server("failed to watch popup pty: " + watch_error.message()));
    }
    (void)fd.release();  // the descriptor owns it now
    async::spawn_logged(executor, run_popup_reader(std::move(descriptor), std::move(surface), std::move(on_chunk)),
                        "popup reader");
    return {};
}

void spawn_popup_waiter(const asio::any_io_executor& executor, PopupJobHandle job, PopupExitCallback on_exit) {
    async::spawn_logged(executor, run_popup_waiter(std::move(job), std::move(on_exit)), "popup waiter");
}

}  // namespace zenk::server
