// PopupJob: the program a popup runs, on a pseudo-terminal of its own, and
// the two tasks that serve it.
//
// `spawn_popup_job` starts the program (the profile's shell with -c and the
// command text, or the profile's interactive login shell) at the popup's
// inner size, at least 1 by 1. The job keeps the terminal's master side (for
// size changes, and duplicates of it for input) and the child (for signals
// and its exit), each behind its own blocking mutex held for one system call.
//
// The popup owns its job: when the last popup state holding the job goes
// (the popup cleared, replaced, or dropped with its client's entry when the
// client leaves), the job hangs its program up and closes the master. The
// reader and the waiter never hold the job itself, so they cannot keep a
// program alive for a popup nobody sees.
//
// The reader (`spawn_popup_reader`) owns a duplicate of the master: it feeds
// every chunk it reads (up to 8192 bytes) into the popup's surface and then
// awaits the chunk callback once, so a popup redraws once per chunk; it ends
// at the end of output, on a read error, or when the job hangs its program
// up. That last is what lets a program that ignores SIGHUP see its terminal
// go: while the reader's duplicate stayed open the master was never closed,
// and such a program (and two of the server's descriptors) outlived every
// popup closed over it. The waiter (`spawn_popup_waiter`)
// shares the child with the job: it waits for the child's exit through a
// pidfd, leaving the child unreaped until it takes the child's lock to reap
// it, so that a hang-up never signals a process group whose leader has been
// reaped (and whose id may be in use again). It then awaits the exit
// callback with the exit status (0 to 255), or the signal number when a
// signal ended the child.
//
// Input reaches the program as pane input reaches a pane (`write_popup_input`):
// through the job's own queue of the pane input queues, carried out off the
// runtime, in order, the calling task waiting for it. A program that does
// not read makes one write wait out the whole bound (pty/unix_io.hpp);
// after that, and while its terminal is still full, what is typed for it is
// dropped at once, so that its client waits once, not once per keystroke.
//
// Both tasks run on the executor they are given (the server's runtime, so
// they outlive the background command thread that may have opened the popup).
//
// Thread-safety: safe for concurrent use; no member waits or blocks beyond
// one system call.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/pty/child_command.hpp"
#include "zenk/pty/pty_error.hpp"
#include "overlays/popup_surface.hpp"
#include "panes/pane_input.hpp"
#include "panes/terminal_profile.hpp"

namespace zenk::server {

// The job's program, shared by the job and its waiter.
class PopupChild {
public:
    explicit PopupChild(pty::PtyChild child);
    PopupChild(const PopupChild&) = delete;
    PopupChild& operator=(const PopupChild&) = delete;

    pid_t pid() const { return pid_; }

    // SIGHUP to the program's process group unless it has been reaped; a
    // failure is ignored. The waiter then sees the exit.
    void hang_up() const;
    // Whether the waiter has reaped it.
    bool reaped() const;
    // For the waiter: reaps the child when it has exited (not when it is
    // only stopped) and gives its code; nothing while it runs. An error of
    // the poll counts as running.
    std::optional<int> reap_if_exited();

private:
    struct Slot {
        pty::PtyChild child;
        bool reaped = false;
    };

    pid_t pid_;
    async::Guarded<Slot> slot_;
};

class PopupJob {
public:
    PopupJob(pty::PtyChild child, pty::PtyMaster master);
    // Hangs the program up (unless it has been reaped) and closes the master.
    ~PopupJob();
    PopupJob(const PopupJob&) = delete;
    PopupJob& operator=(const PopupJob&) = delete;

    pid_t pid() const { return child_->pid(); }

    // The terminal's size, each side at least 1.
    std::expected<void, pty::IoError> resize(std::uint16_t columns, std::uint16_t rows) const;
    // Hangs the program up now, and stops the reader.
    void terminate() const;

    // Whether the waiter has reaped the child.
    bool reaped() const { return child_->reaped(); }

    // A duplicate of the master (for the reader, or for one write), or the
    // system's error.
    std::expected<pty::PtyMaster, pty::PtyError> clone_master() const;
    // The job's queue among the pane input queues: its own, never reused.
    InputQueueKey input_queue() const { return input_queue_; }
    // Set when a write gave up on the full terminal; cleared by one that
    // got through.
    const std::shared_ptr<std::atomic<bool>>& input_refused() const { return input_refused_; }

    // For the waiter.
    const std::shared_ptr<PopupChild>& child() const { return child_; }

    // For `spawn_popup_reader`: how to stop the reader, called once the
    // program is hung up. It must not block.
    void on_terminate(std::function<void()> stop_reader) const;

private:
    std::shared_ptr<PopupChild> child_;
    // Held for one exchange, never while the stop runs.
    mutable std::mutex stop_mutex_;
    mutable std::function<void()> stop_reader_;
    async::Guarded<pty::PtyMaster> writer_;
    InputQueueKey input_queue_;
    std::shared_ptr<std::atomic<bool>> input_refused_ = std::make_shared<std::atomic<bool>>(false);
};

using PopupJobHandle = std::shared_ptr<PopupJob>;

// A write to the job's program, prepared where the job is reached (under
// the attach registry's lock) and carried out after that lock is released.
struct PopupInputWrite {
    pty::PtyMaster master;  // a duplicate, closed after the write
    InputQueueKey queue;
    std::shared_ptr<std::atomic<bool>> refused;  // the job's
};

// The duplicate and queue of the job's terminal, or the system's error.
std::expected<PopupInputWrite, pty::PtyError> prepare_popup_input(const PopupJob& job);

// Writes every byte through the job's queue, as pane input is written; an
// empty text writes nothing, and so does a write while the program refuses
// input (see above). Errors are those of `PaneInputQueues::write`.
boost::asio::awaitable<std::expected<void, pty::IoError>> write_popup_input(PaneInputQueues& queues,
                                                                            PopupInputWrite write,
                                                                            std::string bytes);

// Starts the job. `environment` holds the -e values (NAME=VALUE), added on
// top of the profile's environment. Errors: those of the -e values as
// `parse_environment_assignments` gives them; "failed to spawn popup
// process: {}"; "failed to prepare popup pty: {}".
proto::Result<PopupJobHandle> spawn_popup_job(std::uint16_t columns, std::uint16_t rows,
                                              const TerminalProfile& profile,
                                              const std::optional<std::string>& command,
                                              std::span<const std::string> environment);

// Awaited after each chunk has been fed into the surface.
using PopupChunkCallback = std::function<boost::asio::awaitable<void>()>;
// Awaited once with the code of the exited job.
using PopupExitCallback = std::function<boost::asio::awaitable<void>(int code)>;

// Starts the reader on `executor`. Errors (nothing started): "failed to
// clone popup pty fd: {}", "failed to make popup pty nonblocking: {}",
// "failed to watch popup pty: {}".
proto::Result<void> spawn_popup_reader(const boost::asio::any_io_executor& executor, PopupSurfaceHandle surface,
                                       const PopupJobHandle& job, PopupChunkCallback on_chunk);

// Starts the waiter of the job's child on `executor`; it cannot fail.
void spawn_popup_waiter(const boost::asio::any_io_executor& executor, std::shared_ptr<PopupChild> child,
                        PopupExitCallback on_exit);

// The code a wait status stands for: the exit status, or the number of the
// signal that ended the child.
int popup_exit_code(int wait_status);

}  // namespace zenk::server
