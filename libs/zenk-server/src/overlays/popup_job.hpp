// PopupJob: the program a popup runs, on a pseudo-terminal of its own, and
// the two tasks that serve it.
//
// `spawn_popup_job` starts the program (the profile's shell with -c and the
// command text, or the profile's interactive login shell) at the popup's
// inner size, at least 1 by 1. The job keeps the terminal's master side (for
// writes and size changes) and the child (for signals and its exit), each
// behind its own blocking mutex held for one system call.
//
// The reader (`spawn_popup_reader`) owns a duplicate of the master: it feeds
// every chunk it reads (up to 8192 bytes) into the popup's surface and then
// awaits the chunk callback once, so a popup redraws once per chunk; it ends
// at the end of output or on a read error. The waiter (`spawn_popup_waiter`)
// waits for the child's exit through a pidfd, leaving the child unreaped
// until it takes the child's lock to reap it, so that `terminate` never
// signals a process group whose leader has been reaped (and whose id may be
// in use again). It then awaits the exit callback with the exit status (0 to
// 255), or the signal number when a signal ended the child.
//
// Both tasks hold the job and the surface by shared reference and run on the
// executor they are given (the server's runtime, so they outlive the
// background command thread that may have opened the popup). A job dropped
// while its child still runs hangs the child up.
//
// Thread-safety: safe for concurrent use; no member waits on the runtime.
// `write` may block its thread while the terminal stays full (up to 2000 ms
// per stall, pty/unix_io.hpp).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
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
#include "panes/terminal_profile.hpp"

namespace zenk::server {

class PopupJob {
public:
    PopupJob(pty::PtyChild child, pty::PtyMaster master);
    ~PopupJob();
    PopupJob(const PopupJob&) = delete;
    PopupJob& operator=(const PopupJob&) = delete;

    pid_t pid() const { return pid_; }

    // Every byte to the program's terminal, or the error.
    std::expected<void, pty::IoError> write(std::string_view bytes) const;
    // The terminal's size, each side at least 1.
    std::expected<void, pty::IoError> resize(std::uint16_t columns, std::uint16_t rows) const;
    // SIGHUP to the program's process group unless it has been reaped; a
    // failure is ignored. The waiter then sees the exit.
    void terminate() const;

    // Whether the waiter has reaped the child.
    bool reaped() const;

    // For the reader: a duplicate of the master, or the system's error.
    std::expected<pty::PtyMaster, pty::PtyError> clone_master() const;
    // For the waiter: reaps the child when it has exited (not when it is
    // only stopped) and gives its code; nothing while it runs. An error of
    // the poll counts as running.
    std::optional<int> reap_if_exited();

private:
    struct ChildSlot {
        pty::PtyChild child;
        bool reaped = false;
    };

    pid_t pid_;
    async::Guarded<pty::PtyMaster> writer_;
    async::Guarded<ChildSlot> child_;
};

using PopupJobHandle = std::shared_ptr<PopupJob>;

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

// Starts the waiter on `executor`; it cannot fail.
void spawn_popup_waiter(const boost::asio::any_io_executor& executor, PopupJobHandle job,
                        PopupExitCallback on_exit);

// The code a wait status stands for: the exit status, or the number of the
// signal that ended the child.
int popup_exit_code(int wait_status);

}  // namespace zenk::server
