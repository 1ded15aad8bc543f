// The shell command a copy-mode pipe runs: a child of the server with the
// copied text on its standard input and the server's output and error. The
// operation owns the child: when it is dropped before the child was waited
// for (the client went away, the server is shutting down), the child is
// killed and reaped.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "keys/copy_mode_requests.hpp"
#include "panes/reaped_child.hpp"
#include "panes/terminal_profile.hpp"
#include "zenk/async/child_wait.hpp"
#include "zenk/pty/plain_command.hpp"
#include "zenk/pty/pty_error.hpp"
#include "zenk/text/wait_status.hpp"

namespace zenk::server::copy_mode_requests {

namespace asio = boost::asio;
using proto::ZenkError;

namespace {

std::string pipe_command_quoted(const std::string& command) { return "'" + command + "'"; }

}  // namespace

asio::awaitable<proto::Result<void>> run_pipe_command(std::string command, std::string data, std::string shell,
                                                      std::optional<std::string> cwd) {
    pty::PlainCommand description = ShellSpec(std::move(shell)).command_std_child(command);
    description.stdin_mode(pty::Stdio::Piped).stdout_mode(pty::Stdio::Inherit).stderr_mode(pty::Stdio::Inherit);
    if (cwd) description.current_dir(std::move(*cwd));
    auto spawned = description.spawn();
    if (!spawned) {
        co_return std::unexpected(
            ZenkError::server("failed to spawn pipe command " + pipe_command_quoted(command) + ": " + spawned.error().message()));
    }
    ReapedChild child(spawned->pid);
    {
        auto executor = co_await asio::this_coro::executor;
        asio::posix::stream_descriptor input(executor, spawned->stdin_pipe.release());
        if (!data.empty()) {
            auto [error, written] = co_await asio::async_write(input, asio::buffer(data),
                                                               asio::as_tuple(asio::use_awaitable));
            // A command that stops reading (it exited, or closed its input)
            // has taken what it wanted; its exit status tells the rest.
            if (error && error != asio::error::broken_pipe) {
                co_return std::unexpected(ZenkError::server("failed to write selection to " + pipe_command_quoted(command) + ": " +
                                                            pty::IoError::os(error.value()).message()));
            }
            (void)written;
        }
    }  // closes the command's input
    auto status = co_await async::wait_for_child(child.pid());
    if (!status) {
        co_return std::unexpected(ZenkError::server("failed to wait for pipe command " + pipe_command_quoted(command) + ": " +
                                                    pty::IoError::os(status.error().value()).message()));
    }
    child.mark_reaped();
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        co_return std::unexpected(ZenkError::server("pipe command " + pipe_command_quoted(command) + " exited with status " +
                                                    text::wait_status_message(*status)));
    }
    co_return proto::Result<void>{};
}

}  // namespace zenk::server::copy_mode_requests
