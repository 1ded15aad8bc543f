/*
 * Runs shell children for commands and conditions, and keeps small thread pools for work that must
 * not occupy the caller's runtime. A child is started as leader of its own process group, recorded
 * in a process-wide registry, and owned by an object that hands it over for ending and reaping if
 * its owner goes first. Output is read from both pipes while the child is awaited, under a common
 * size limit. The registry and the pools have one mutex each, and neither is held across a
 * suspension. The reaping runtime has to be installed before abandoned children can go there and
 * uninstalled before it ends.
 */
#include "queue/shell_runtime.hpp"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/child_wait.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/pty/plain_command.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::server::shell {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// With the poll interval below, this gives up to 50 checks before SIGKILL.
constexpr auto kTermGrace = 1s;
constexpr auto kExitPoll = 20ms;

// Reached from several threads: the server's runtime and the background ones. The mutex guards
// both other fields.
struct Registry {
    std::mutex mutex;
    // Where abandoned children are ended and reaped; while unset, the executor of the child's
    // owner is used.
    std::optional<asio::any_io_executor> runtime;
    // Children from their start until they are reaped, so one that has exited but was not yet
    // waited for is still in here.
    std::set<pid_t> running;
};

// Never destroyed: background work may still end children while the
// process exits.
Registry& registry() {
    static auto* instance = new Registry;
    return *instance;
}

void register_child(pid_t pid) {
    std::lock_guard lock(registry().mutex);
    registry().running.insert(pid);
}

void forget_child(pid_t pid) {
    std::lock_guard lock(registry().mutex);
    registry().running.erase(pid);
}

// Whether the child has ended; it stays unreaped. A child that is gone
// altogether (reaped meanwhile) counts as ended.
bool child_has_ended(pid_t pid) {
    // WNOWAIT leaves the child as a zombie, which keeps its pid from being given to another
    // process. With WNOHANG and a child still running, the call succeeds and si_pid is 0, so the
    // comparison below is false.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid == pid;
}

// A cancelled timer is not reported as an error; the wait just ends early.
asio::awaitable<void> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    boost::system::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// SIGTERM to the child's group; SIGKILL when the child is still there a
// second later. Leaves the child unreaped.
asio::awaitable<void> end_group(pid_t pid) {
    (void)::kill(-pid, SIGTERM);
    // The check comes before the pause, so a child that has already gone costs no delay. A group
    // can be addressed as -pid because each child is started as the leader of its own.
    for (auto waited = 0ms; waited < kTermGrace; waited += kExitPoll) {
        if (child_has_ended(pid)) co_return;
        co_await pause(kExitPoll);
    }
    // Looked at once more, since the child may have ended during the last pause.
    if (!child_has_ended(pid)) (void)::kill(-pid, SIGKILL);
}

asio::awaitable<void> end_and_reap(pid_t pid) {
    co_await end_group(pid);
    (void)co_await async::wait_for_child(pid);
    // Forgotten only after the wait, so the child counts as running until then, and removed even
    // if the wait failed.
    forget_child(pid);
}

// One started shell child. Unless the owner reaps it, it is ended (or, when
// `left_running`, only awaited) and reaped on the reaping runtime when the
// owner goes.
class ShellChild {
public:
    // Registers at once, so a child is known to the shutdown path before its owner first suspends.
    ShellChild(pid_t pid, asio::any_io_executor owner) : pid_(pid), owner_(std::move(owner)) { register_child(pid); }
    ShellChild(const ShellChild&) = delete;
    ShellChild& operator=(const ShellChild&) = delete;
    ~ShellChild() {
        if (reaped_) return;
        // Copied into locals because the posted handler runs after this object is gone and must
        // not touch its members.
        asio::any_io_executor runtime = owner_;
        const pid_t pid = pid_;
        // Under the lock, so that the reaping runtime is not uninstalled
        // and ended meanwhile.
        std::lock_guard lock(registry().mutex);
        if (registry().runtime) runtime = *registry().runtime;
        // Posted first, so that the wait never starts on a runtime that is
        // about to end with its thread.
        asio::post(runtime, [runtime, pid] {
            // Runs later and never inside the post call itself. That matters because the
            // destructor still holds the registry mutex, which forget_child needs as well.
            async::spawn_logged(runtime, end_and_reap(pid), "abandoned shell child");
        });
    }

    pid_t pid() const { return pid_; }
    bool reaped() const { return reaped_; }

    // Reaps the child; its raw wait status.
    asio::awaitable<std::expected<int, std::error_code>> wait() {
        auto status = co_await async::wait_for_child(pid_);
        // After a failed wait the flag stays false, so the destructor still ends the child and
        // tries to reap it.
        if (status) {
            reaped_ = true;
            forget_child(pid_);
        }
        co_return status;
    }

private:
    pid_t pid_;
    asio::any_io_executor owner_;
    bool reaped_ = false;
};

pty::PlainCommand shell_command(std::string_view command, const TerminalProfile& profile) {
    pty::PlainCommand child = profile.shell_spec().command_std_child(command);
    // The environment is cleared before the profile's variables are set, so the server's own do
    // not leak into the child; the other order would wipe the profile's too. The own group is what
    // lets a signal to -pid reach the shell's descendants, and the null input gives readers end of
    // file at once.
    child.current_dir(profile.working_directory).env_clear().own_process_group().stdin_mode(pty::Stdio::Null);
    for (const auto& [name, value] : profile.environment) child.env(name, value);
    return child;
}

// What the output child's readers share.
struct Capture {
    std::string out;
    std::string err;
    bool show_stderr = false;
    bool overflow = false;
    std::optional<std::string> read_error;

    // Hidden standard error does not count towards the limit, so a noisy command does not fail
    // because of text nobody asked for.
    std::size_t kept() const { return out.size() + (show_stderr ? err.size() : 0); }
};

// Reads one pipe to its end into the string that `into` selects. Two of these run side by side on
// the same capture, which is how standard output and shown standard error share one limit.
asio::awaitable<void> read_to_end(asio::posix::stream_descriptor& pipe, std::string Capture::*into, Capture& capture,
                                  ShellChild& child) {
    std::array<char, 65536> buffer;
    const bool counted = into == &Capture::out || capture.show_stderr;
    for (;;) {
        boost::system::error_code ec;
        const std::size_t read =
            co_await pipe.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::eof) co_return;
        if (ec) {
            // An aborted read follows from a cancellation or a closed pipe and is not a fault of
            // the command. Of the real errors the first is kept.
            if (ec != asio::error::operation_aborted && !capture.read_error) capture.read_error = ec.message();
            co_return;
        }
        std::string& target = capture.*into;
        // Past the limit the bytes are still read and dropped, because a child blocked on a full
        // pipe would never exit. With 10 bytes of room left, a read of 100 appends 10, and later
        // reads append none.
        if (!counted) {
            // Standard error that is not shown only feeds a failure's message.
            target.append(buffer.data(), std::min(read, kMaxRunShellOutput - std::min(target.size(), kMaxRunShellOutput)));
            continue;
        }
        // Tested before appending: with 100 bytes of room a read of 100 still fits, while one of
        // 101 is an overflow and none of it is kept.
        if (capture.kept() + read > kMaxRunShellOutput) {
            capture.overflow = true;
            boost::system::error_code ignored;
            pipe.close(ignored);
            // Only ends the group and leaves the reaping to the wait running alongside. After that
            // wait has reaped the child, its pid may belong to another process, hence the check.
            if (!child.reaped()) co_await end_group(child.pid());
            co_return;
        }
        target.append(buffer.data(), read);
    }
}

// Stores the status outside, so that this can be joined with the two readers, which return
// nothing. An empty optional afterwards means the wait never finished.
asio::awaitable<void> wait_into(ShellChild& child, std::optional<std::expected<int, std::error_code>>& status) {
    status = co_await child.wait();
}

std::string trim(std::string_view text) {
    const auto* blank = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blank);
    // Text of nothing but blanks gives an empty string. Otherwise "  a b \n" has first 2 and last
    // 4, so three characters, "a b", are kept.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blank);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

void install_reaping_runtime(asio::any_io_executor runtime) {
    std::lock_guard lock(registry().mutex);
    registry().runtime = std::move(runtime);
}

// Once this returns, no destructor posts to the old runtime any more: each reads the field under
// the same lock and falls back to its owner's executor.
void uninstall_reaping_runtime() {
    std::lock_guard lock(registry().mutex);
    registry().runtime.reset();
}

std::size_t running_shell_children() {
    std::lock_guard lock(registry().mutex);
    return registry().running.size();
}

asio::awaitable<void> end_all_shell_children() {
    std::set<pid_t> running;
    {
        std::lock_guard lock(registry().mutex);
        // A copy, because the loop below suspends and the mutex must not be held meanwhile.
        running = registry().running;
    }
    // All groups are signalled before any waiting starts, so they share one second of grace
    // instead of taking one each. The children are left unreaped for their owners.
    for (pid_t pid : running) (void)::kill(-pid, SIGTERM);
    for (auto waited = 0ms; waited < kTermGrace; waited += kExitPoll) {
        bool all_ended = true;
        for (pid_t pid : running) all_ended = all_ended && child_has_ended(pid);
        if (all_ended) co_return;
        co_await pause(kExitPoll);
    }
    for (pid_t pid : running) {
        if (!child_has_ended(pid)) (void)::kill(-pid, SIGKILL);
    }
}

asio::awaitable<proto::Result<bool>> shell_condition_is_true(std::string command, const TerminalProfile& profile) {
    pty::PlainCommand description = shell_command(command, profile);
    description.stdout_mode(pty::Stdio::Null).stderr_mode(pty::Stdio::Null);
    auto started = description.spawn();
    if (!started) {
        co_return std::unexpected(
            proto::ZenkError::server("failed to run if-shell condition: " + started.error().message()));
    }
    // Takes charge right after the spawn, before the first wait, so a cancelled condition does not
    // leave its child behind.
    ShellChild child(started->pid, co_await asio::this_coro::executor);
    auto status = co_await child.wait();
    if (!status) {
        co_return std::unexpected(
            proto::ZenkError::server("failed to run if-shell condition: " + status.error().message()));
    }
    // A raw wait status is zero only for a normal exit with code 0. Any other exit code or a death
    // by signal makes the condition false, not an error.
    co_return *status == 0;
}

asio::awaitable<proto::Result<std::string>> run_shell_foreground(std::string command, const TerminalProfile& profile,
                                                                  bool show_stderr) {
    using namespace asio::experimental::awaitable_operators;
    pty::PlainCommand description = shell_command(command, profile);
    description.stdout_mode(pty::Stdio::Piped).stderr_mode(pty::Stdio::Piped);
    auto started = description.spawn();
    if (!started) {
        co_return std::unexpected(proto::ZenkError::server("failed to run shell command: " + started.error().message()));
    }
    auto executor = co_await asio::this_coro::executor;
    ShellChild child(started->pid, executor);
    // release() passes the descriptor's ownership to the stream, which closes it when this frame
    // ends.
    asio::posix::stream_descriptor out(executor, started->stdout_pipe.release());
    asio::posix::stream_descriptor err(executor, started->stderr_pipe.release());
    Capture capture;
    capture.show_stderr = show_stderr;
    std::optional<std::expected<int, std::error_code>> status;
    auto read_out = read_to_end(out, &Capture::out, capture, child);
    auto read_err = read_to_end(err, &Capture::err, capture, child);
    auto waited = wait_into(child, status);
    // All three must run together: waiting first could hang on a child blocked by a full pipe, and
    // so could reading only one of the pipes. The join also needs end of file on both, so a
    // descendant that keeps a pipe open holds this up after the shell has exited.
    co_await (std::move(read_out) && std::move(read_err) && std::move(waited));
    // Checked first, because the overflow ended the child itself and the status would otherwise
    // blame a signal.
    if (capture.overflow) {
        co_return std::unexpected(proto::ZenkError::server("run-shell output exceeds " +
                                                           std::to_string(kMaxRunShellOutput) + " bytes"));
    }
    if (capture.read_error) {
        co_return std::unexpected(proto::ZenkError::server("failed to run shell command: " + *capture.read_error));
    }
    if (!status || !*status) {
        const std::string reason = status ? status->error().message() : "the wait did not complete";
        co_return std::unexpected(proto::ZenkError::server("failed to run shell command: " + reason));
    }
    // Standard error goes into the message even when it was not to be shown.
    if (**status != 0) co_return std::unexpected(proto::ZenkError::server(run_shell_status_error(**status, capture.err)));
    std::string output = std::move(capture.out);
    // Appended as one block after standard output; the order in which the child wrote to the two
    // is not kept.
    if (show_stderr) output += capture.err;
    co_return output;
}

// Takes the raw status, not an exit code. A normal exit with code 1 gives "exit status: 1", and a
// kill by signal 9 gives "signal: 9 (SIGKILL)".
std::string wait_status_text(int wait_status) {
    if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        const int signal = WTERMSIG(wait_status);
        std::string text = "signal: " + std::to_string(signal);
        // The lookup returns null for a signal without a known abbreviation; then only the number
        // is shown.
        if (const char* name = ::sigabbrev_np(signal)) text += std::string(" (SIG") + name + ")";
        if (WCOREDUMP(wait_status)) text += " (core dumped)";
        return text;
    }
    return "wait status: " + std::to_string(wait_status);
}

std::string run_shell_status_error(int wait_status, std::string_view standard_error) {
    std::string message = "run-shell command exited with " + wait_status_text(wait_status);
    // Decoded leniently, since the child may write any bytes and the size limit may cut a
    // character in half. Trimming removes the usual final newline.
    const std::string rest = trim(text::decode_utf8_lossy(standard_error));
    if (!rest.empty()) message += ": " + rest;
    return message;
}

namespace {

// One runtime of a shared background pool: present while a thread runs it.
struct SharedRuntime {
    std::shared_ptr<asio::io_context> context;
    std::size_t pieces = 0;  // of work started here and not yet ended
};

// Each name has its own fixed set of slots, so work under one name never waits behind that of
// another.
struct SharedPools {
    std::mutex mutex;
    std::map<std::string, std::array<SharedRuntime, kSharedBackgroundThreads>> pools;  // GUARDED_BY(mutex)
};

// Never destroyed: a pool thread may still run when the process exits.
SharedPools& shared_pools() {
    static auto* pools = new SharedPools;
    return *pools;
}

// Gives a piece's count back when the piece ends, however it ends; the
// last one lets the runtime go, so that its thread ends once the runtime
// has nothing left.
class SharedPieceEnd {
public:
    SharedPieceEnd(std::string name, std::size_t slot, std::shared_ptr<asio::io_context> context)
        : name(std::move(name)), slot(slot), context(std::move(context)) {}
    SharedPieceEnd(SharedPieceEnd&&) noexcept = default;  // leaves the other without a runtime
    SharedPieceEnd(const SharedPieceEnd&) = delete;
    SharedPieceEnd& operator=(const SharedPieceEnd&) = delete;

    ~SharedPieceEnd() {
        // A moved-from object holds no context, so the count is given back only once.
        if (!context) return;
        std::lock_guard lock(shared_pools().mutex);
        SharedRuntime& runtime = shared_pools().pools[name][slot];
        // The reset drops only the slot's reference. The thread and this object still hold theirs,
        // so the context is not destroyed under the lock.
        if (runtime.context == context && --runtime.pieces == 0) runtime.context.reset();
    }

private:
    std::string name;
    std::size_t slot;
    std::shared_ptr<asio::io_context> context;
};

// `end` lives in the coroutine's frame and goes with it, whether the work finishes, throws or is
// dropped before it ran.
asio::awaitable<void> run_shared_piece(SharedPieceEnd end, asio::awaitable<void> work) { co_await std::move(work); }

}  // namespace

proto::Result<void> spawn_background_shared(const std::string& name, asio::awaitable<void> work) {
    std::shared_ptr<asio::io_context> context;
    std::size_t slot = 0;
    // Held until the piece is on the runtime: a new thread's run() must not
    // find it empty and end.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> starting;
    {
        std::lock_guard lock(shared_pools().mutex);
        auto& pool = shared_pools().pools[name];
        // The first slot wins a tie: counts 2, 1, 1 choose the second. An unused slot counts 0, so
        // new threads are started before work is doubled up.
        const auto fewest = std::min_element(pool.begin(), pool.end(),
                                             [](const SharedRuntime& a, const SharedRuntime& b) {
                                                 return a.pieces < b.pieces;
                                             });
        slot = static_cast<std::size_t>(fewest - pool.begin());
        SharedRuntime& runtime = *fewest;
        if (!runtime.context) {
            auto fresh = std::make_shared<asio::io_context>(1);
            starting.emplace(fresh->get_executor());
            try {
                // The thread keeps its own reference to the context, so run() can return normally
                // after the slot has let go.
                std::thread thread([name, fresh] {
                    ::pthread_setname_np(::pthread_self(), name.c_str());
                    fresh->run();
                });
                thread.detach();
            } catch (const std::system_error& failure) {
                // Neither the slot's context nor its count has been touched yet, so the pool is
                // left as it was.
                return std::unexpected(
                    proto::ZenkError::server("failed to start background thread: " + failure.code().message()));
            }
            runtime.context = std::move(fresh);
        }
        // Raised under the same lock as the choice; otherwise the last running piece could end in
        // between and release the runtime just picked.
        ++runtime.pieces;
        context = runtime.context;
    }
    // Outside the pools' lock: started from a piece on the same runtime, the
    // new piece may run (and end) before this returns.
    async::spawn_logged(context->get_executor(), run_shared_piece(SharedPieceEnd{name, slot, context}, std::move(work)),
                        name);
    return {};
}

std::size_t shared_background_threads(const std::string& name) {
    std::lock_guard lock(shared_pools().mutex);
    // Uses find, not the index operator, so that asking about a name does not create a pool for
    // it.
    auto found = shared_pools().pools.find(name);
    if (found == shared_pools().pools.end()) return 0;
    return static_cast<std::size_t>(std::count_if(found->second.begin(), found->second.end(),
                                                  [](const SharedRuntime& runtime) { return runtime.context != nullptr; }));
}

namespace {
std::atomic<std::size_t> background_async_threads{0};
}  // namespace

std::size_t background_async_running() { return background_async_threads.load(); }

// Gives the work a thread and a runtime of its own, with no limit on how many run at once.
proto::Result<void> spawn_background_async(std::string name, asio::awaitable<void> work) {
    // Raised before the thread exists, so its decrement cannot come first; the catch below takes
    // it back if no thread started.
    ++background_async_threads;
    try {
        std::thread thread([name, work = std::move(work)]() mutable {
            ::pthread_setname_np(::pthread_self(), name.c_str());
            {
                // The inner scope destroys the runtime, and any coroutine frames left in it,
                // before the count drops.
                asio::io_context runtime(1);
                // Has to precede run(), which returns at once when it finds no work.
                async::spawn_logged(runtime.get_executor(), std::move(work), name);
                runtime.run();
            }
            --background_async_threads;
        });
        thread.detach();
    } catch (const std::system_error& failure) {
        --background_async_threads;
        return std::unexpected(proto::ZenkError::server("failed to start background thread: " + failure.code().message()));
    }
    return {};
}

}  // namespace zenk::server::shell
