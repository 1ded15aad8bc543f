// Waiting for a child process without blocking the runtime.
//
// Both waits open a pidfd for the child (`pidfd_open`) and wait on the
// runtime until it becomes readable (the child has ended); they never touch
// other children. They return the raw wait status (use WIFEXITED /
// WEXITSTATUS / WIFSIGNALED ...).
//
// `wait_for_child(pid)` reaps the child. `observe_child_exit(pid)` leaves it
// unreaped (`waitid` with WNOWAIT): the status stays available, and the pid
// cannot be reused, until someone reaps it. Several parties that want the
// status (a pane's terminal, the task that waits for the pane's child)
// observe it; exactly one reaps it afterwards, with `wait_for_child`, which
// then returns at once. Cancelling either wait leaves the child unreaped.
//
// Errors: the `errno` of `pidfd_open` (ESRCH: no such process, or reaped
// already; ENOSYS: kernel without pidfds) or of `waitid` (ECHILD: not our
// child, or reaped meanwhile).
//
// Thread-safety: any number of observers; one reaper per child.
#pragma once

#include <sys/types.h>

#include <expected>
#include <system_error>

#include <boost/asio/awaitable.hpp>

namespace zenk::async {

boost::asio::awaitable<std::expected<int, std::error_code>> wait_for_child(pid_t pid);

boost::asio::awaitable<std::expected<int, std::error_code>> observe_child_exit(pid_t pid);

}  // namespace zenk::async
