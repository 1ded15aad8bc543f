// Waiting for a child process without blocking the runtime.
//
// `wait_for_child(pid)` opens a pidfd for the child (`pidfd_open`), waits on
// the runtime until it becomes readable (the child has ended), then reaps
// exactly that child with `waitpid` and returns its raw wait status (use
// WIFEXITED / WEXITSTATUS / WIFSIGNALED ...). It never reaps other children.
// Cancelling the wait leaves the child unreaped, to be waited for again.
//
// Errors: the `errno` of `pidfd_open` (ESRCH: no such process; ENOSYS: kernel
// without pidfds) or of `waitpid` (ECHILD: not our child or reaped already).
//
// Thread-safety: one wait per child at a time.
#pragma once

#include <sys/types.h>

#include <expected>
#include <system_error>

#include <boost/asio/awaitable.hpp>

namespace zenk::async {

boost::asio::awaitable<std::expected<int, std::error_code>> wait_for_child(pid_t pid);

}  // namespace zenk::async
