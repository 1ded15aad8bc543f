// Starting a hook's shell command in the background.
//
// The profile's shell runs the command with "-c", in the profile's
// directory, with exactly the profile's environment and the null device as
// standard input, output and error. The call returns once the child has
// started; the runtime waits for its exit through a pidfd and discards the
// status, so no zombie is left and no thread is held while it runs.
//
// Thread-safety: may be called from any thread; the wait runs on `runtime`.
#pragma once

#include <expected>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "zenk/pty/pty_error.hpp"
#include "panes/terminal_profile.hpp"

namespace zenk::server {

std::expected<void, pty::IoError> spawn_hook_command_with_profile(std::string_view command,
                                                                  const TerminalProfile& profile,
                                                                  const boost::asio::any_io_executor& runtime);

}  // namespace zenk::server
