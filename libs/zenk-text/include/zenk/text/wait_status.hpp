// Display of a child's wait status (as filled in by waitpid):
// "exit status: 3", "signal: 15 (SIGTERM)", "signal: 11 (SIGSEGV) (core
// dumped)", "stopped (not terminated) by signal: 19 (SIGSTOP)",
// "continued (WIFCONTINUED)".
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace zenk::text {

std::string wait_status_message(int status);

// "SIGTERM" for 15; empty for a number without a name.
std::string_view signal_name(int signal);

}  // namespace zenk::text
