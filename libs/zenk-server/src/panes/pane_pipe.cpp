/*
 * Starts a shell command beside a pane and carries bytes between the two. The launch happens on
 * the caller's thread; the child, its pipe ends and the pane handles are then bundled into one
 * value and posted to the runtime, where a coroutine owns them until the command is gone. That
 * coroutine starts a forwarder per connected stream, then waits for the stop flag or the command's
 * exit, whichever comes first. The caller keeps just the sending side of the flag. Teardown runs
 * in a fixed order: kill if needed, reap, then shut the forwarders down.
 */
#include "panes/pane_pipe.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "race/race.hpp"
#include "zenk/async/child_wait.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/pty/plain_command.hpp"
#include "zenk/pty/unix_io.hpp"
#include "diagnostics/diagnostics.hpp"
#include "panes/pane_output_wait.hpp"
#include "panes/reaped_child.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using Descriptor = asio::posix::stream_descriptor;
using proto::Result;
using proto::ZenkError;

namespace {

constexpr std::size_t kReadBuffer = 8192;

// Moved whole into the coroutine, so nothing here depends on the caller of `spawn` staying alive.
// An invalid descriptor means that its stream gets no forwarder.
struct PipeTask {
    ReapedChild process;
    pty::UniqueFd command_stdin;
    pty::UniqueFd command_stdout;
    pty::UniqueFd command_stderr;
    async::WatchReceiver<bool> stop;
    PaneOutputSender output;
    // Two handles on the same pane, because each forwarder takes over and closes its own.
    pty::PtyMaster stdout_master;
    pty::PtyMaster stderr_master;
};

// Looks at the flag before waiting, so a stop raised before the task first ran is noticed at once.
asio::awaitable<void> wait_for_pipe_stop(async::WatchReceiver<bool>& stop) {
    bool sender_open = true;  // its release stops the pipe as well
    while (sender_open && !stop.get()) sender_open = co_await stop.changed();
}

// If this wait is abandoned because the stop flag won, the mark is not set and the process still
// counts as running, so `run_pipe` can wait a second time.
asio::awaitable<void> wait_for_exit(ReapedChild& process) {
    auto status = co_await async::wait_for_child(process.pid());
    (void)status;
    // Recorded right after the wait: a reaped pid may be given to another process and must not be
    // signalled any more.
    process.mark_reaped();
}

asio::awaitable<void> writable(Descriptor& pane) {
    co_await pane.async_wait(Descriptor::wait_write, asio::use_awaitable);
}

// Writes all of `bytes` to the pane without blocking: a full terminal is
// waited for on the runtime, for at most the bound per episode.
asio::awaitable<bool> write_to_pane(Descriptor& pane, std::string_view bytes) {
    bool ok = true;
    // A short write keeps the rest for the next round: of 8192 bytes with 3000 taken, 5192 remain.
    // An interrupted write is simply tried again.
    while (ok && !bytes.empty()) {
        ssize_t written = ::write(pane.native_handle(), bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The bound starts anew each time the terminal is full, so a slow pane that keeps
            // draining is not cut off.
            ok = co_await detail::first_of(writable(pane), detail::sleep_for(pty::kWritableTimeout));
            if (!ok) diag_debug("pipe-pane: pty did not become writable within 2000 ms");
        } else {
            ok = false;  // an error, or a write of zero bytes
        }
    }
    co_return ok;
}

asio::awaitable<void> forward_pane_output_to_pipe(pty::UniqueFd command_stdin, PaneOutputReceiver receiver) {
    auto executor = co_await asio::this_coro::executor;
    // The descriptor object now owns the pipe end, so leaving the coroutine by any path closes it.
    Descriptor pipe(executor, command_stdin.release());
    bool open = true;
    while (open) {
        auto item = co_await recv_pane_output(receiver);
        const auto* chunk = std::get_if<core::events::OutputEvent>(&item);
        if (!chunk) continue;              // fell behind: what was skipped is not sent
        if (chunk->bytes->empty()) break;  // the pane's output ended
        boost::system::error_code error;
        // The whole chunk is written before the next is received, so a slow command makes the
        // receiver fall behind rather than queueing chunks here. A failed write, as when the
        // command closed its input, ends the loop without an exception.
        co_await asio::async_write(pipe, asio::buffer(*chunk->bytes), asio::redirect_error(asio::use_awaitable, error));
        open = !error;
    }
    // Closing the descriptor gives the command end of file.
}

asio::awaitable<void> forward_pipe_output_to_pane(pty::UniqueFd stream, pty::PtyMaster master) {
    auto executor = co_await asio::this_coro::executor;
    // `write_to_pane` calls `write` directly on the runtime thread, so the pane must be
    // non-blocking. If that can't be set, the loop is skipped and both descriptors close.
    bool open = pty::set_nonblocking(master.fd()).has_value();
    Descriptor source(executor, stream.release());
    Descriptor pane(executor, master.release());
    std::array<char, kReadBuffer> buffer{};
    while (open) {
        boost::system::error_code error;
        std::size_t count =
            co_await source.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
        // End of file arrives as an error too, so the command closing its stream ends the loop
        // quietly.
        open = !error && count > 0;
        if (open) open = co_await write_to_pane(pane, std::string_view(buffer.data(), count));
    }
}

void report_forwarder_failure(std::string_view, std::exception_ptr failure) {
    diag_warn("pipe-pane forwarder failed: " + async::describe_failure(failure));
}

asio::awaitable<void> run_pipe(PipeTask task) {
    auto executor = co_await asio::this_coro::executor;
    async::TaskSet forwarders(executor, "pipe-pane forwarder", report_forwarder_failure);
    if (task.command_stdin.valid()) {
        // Subscribed only now: output published before the task ran is not sent.
        forwarders.spawn(forward_pane_output_to_pipe(std::move(task.command_stdin), task.output.subscribe()));
    }
    if (task.command_stdout.valid() && task.stdout_master.valid()) {
        forwarders.spawn(forward_pipe_output_to_pane(std::move(task.command_stdout), std::move(task.stdout_master)));
    }
    if (task.command_stderr.valid() && task.stderr_master.valid()) {
        forwarders.spawn(forward_pipe_output_to_pane(std::move(task.command_stderr), std::move(task.stderr_master)));
    }
    // A handle no forwarder took would otherwise keep the pane's terminal open for as long as the
    // command runs.
    task.stdout_master = pty::PtyMaster();
    task.stderr_master = pty::PtyMaster();

    // True when the stop flag finished first, false when the command exited by itself.
    bool stopped = co_await detail::first_of(wait_for_pipe_stop(task.stop), wait_for_exit(task.process));
    if (stopped && task.process.running()) {
        ::kill(task.process.pid(), SIGKILL);
        // SIGKILL only requests the end; the wait collects the child so that it does not stay a
        // zombie.
        co_await wait_for_exit(task.process);
    }
    co_await forwarders.shutdown();
}

}  // namespace

struct ActivePanePipe::Stop {
    async::WatchSender<bool> sender;
};

Result<ActivePanePipe> ActivePanePipe::spawn(const asio::any_io_executor& runtime, const TerminalProfile& profile,
                                             PaneOutputSender output, pty::PtyMaster master, std::string_view command,
                                             PanePipeDirections directions) {
    pty::PlainCommand child = profile.shell_spec().command_std_child(command);
    // Clearing the environment comes before the loop that fills it, so the command sees the
    // profile's variables and none of the server's. A direction that is off gets the null device.
    child.current_dir(profile.working_directory)
        .env_clear()
        .stdin_mode(directions.output ? pty::Stdio::Piped : pty::Stdio::Null)
        .stdout_mode(directions.input ? pty::Stdio::Piped : pty::Stdio::Null)
        .stderr_mode(directions.input ? pty::Stdio::Piped : pty::Stdio::Null);
    for (const auto& [name, value] : profile.environment) child.env(name, value);
    auto started = child.spawn();
    if (!started)
        return std::unexpected(ZenkError::server("failed to spawn pipe-pane command: " + started.error().message()));

    // The clone has to be made before `master` is moved into the task below.
    pty::PtyMaster second;
    if (started->stderr_pipe.valid()) {
        if (auto clone = master.try_clone()) second = std::move(*clone);
    }
    auto [stop, stop_receiver] = async::watch_channel<bool>(false);
    PipeTask task{ReapedChild(started->pid),
                  std::move(started->stdin_pipe),
                  std::move(started->stdout_pipe),
                  std::move(started->stderr_pipe),
                  std::move(stop_receiver),
                  std::move(output),
                  std::move(master),
                  std::move(second)};
    // Posted first, so that a call from a background thread never starts the
    // task on that thread.
    asio::post(runtime, [runtime, task = std::move(task)]() mutable {
        async::spawn_logged(runtime, run_pipe(std::move(task)), "pipe-pane command");
    });
    return ActivePanePipe(std::make_unique<Stop>(Stop{std::move(stop)}));
}

ActivePanePipe::ActivePanePipe(std::unique_ptr<Stop> stop) : stop_(std::move(stop)) {}
// Defaulted here rather than in the header, because destroying the `unique_ptr` needs `Stop` to be
// a complete type.
ActivePanePipe::ActivePanePipe(ActivePanePipe&&) noexcept = default;
// Assigning over a live pipe releases its flag, which ends that pipe's command.
ActivePanePipe& ActivePanePipe::operator=(ActivePanePipe&&) noexcept = default;
ActivePanePipe::~ActivePanePipe() = default;

void ActivePanePipe::stop(ActivePanePipe pipe) {
    // A moved-from pipe has no flag left to raise.
    if (pipe.stop_) pipe.stop_->sender.send(true);
    // Releasing `pipe` here closes the flag's sending side as well.
}

}  // namespace zenk::server
