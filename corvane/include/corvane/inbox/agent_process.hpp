// AgentProcess: one agent command-line process of a fresh run, with its
// standard input, output and error on pipes, in a process group of its own.
//
// Stopping ends the whole group: agents start helpers (shells, language
// servers) that inherit the output pipes, and a helper left running would
// keep the run's readers waiting. The group gets a hang-up first, then a
// kill once a short grace has passed.
//
// Owned by one run; not thread-safe. The pipe descriptors may be read on
// other threads.
#pragma once

#include <chrono>
#include <expected>
#include <memory>

#include "corvane/error.hpp"
#include "corvane/inbox/fresh_command.hpp"

namespace corvane::inbox {

class AgentProcess {
public:
    // Starts the command (program found through the search path). Error:
    // the operating system's text for the start.
    static Result<std::unique_ptr<AgentProcess>> start(const PreparedCommand& command);

    ~AgentProcess();  // ends the group if still running, closes the pipes
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    int pid() const { return pid_; }
    // The parent's ends; -1 once closed or taken.
    int stdin_fd() const { return stdin_fd_; }
    void close_stdin();
    // Hands the descriptor to the caller, who closes it.
    int take_stdout();
    int take_stderr();

    // Waits for the process to end; the raw wait status.
    Result<int> wait();
    // Hang-up to the group, a kill after `grace` when the leader has not
    // ended, then the raw wait status.
    Result<int> stop_group(std::chrono::milliseconds grace);

private:
    AgentProcess() = default;
    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
};

}  // namespace corvane::inbox
