/*
 * Builds the child from the profile and starts it within the call, then hands only its pid to a
 * detached wait on the runtime, so a failed start reaches the caller while the exit status reaches
 * nobody.
 */
#include "panes/hook_command.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>

#include "zenk/async/child_wait.hpp"
#include "zenk/async/task_set.hpp"

namespace zenk::server {

namespace {

// The pid is a by-value parameter, so it lives in the coroutine's frame after the posted handler
// is gone.
boost::asio::awaitable<void> reap(pid_t pid) { (void)co_await async::wait_for_child(pid); }

}  // namespace

std::expected<void, pty::IoError> spawn_hook_command_with_profile(std::string_view command,
                                                                  const TerminalProfile& profile,
                                                                  const boost::asio::any_io_executor& runtime) {
    pty::PlainCommand child = profile.shell_spec().command_std_child(command);
    child.current_dir(profile.working_directory)
        .env_clear()
        .stdin_mode(pty::Stdio::Null)
        .stdout_mode(pty::Stdio::Null)
        .stderr_mode(pty::Stdio::Null);
    // Has to follow env_clear, which would otherwise wipe these variables too.
    for (const auto& [name, value] : profile.environment) child.env(name, value);
    auto started = child.spawn();
    if (!started) return std::unexpected(started.error());
    // Posted first, so that a call from a background thread never starts the
    // wait on that thread.
    boost::asio::post(runtime,
                      [runtime, pid = started->pid] { async::spawn_logged(runtime, reap(pid), "hook command wait"); });
    return {};
}

}  // namespace zenk::server
