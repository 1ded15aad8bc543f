// PlainCommand: a child process without a terminal of its own (a hook's
// shell command, a command whose output is captured).
//
// The description mirrors ChildCommand: program, optional zeroth argument,
// arguments, environment pairs (later wins) over the server's environment or
// an empty one, working directory; and for each standard stream whether the
// child inherits the server's, gets the null device or a pipe whose other
// end the caller receives. The child starts with default signal
// dispositions and nothing blocked, in the server's session (and its process
// group unless `own_process_group`). The start's
// failures come back from `spawn` with the child's `errno`.
//
// The caller owns the child: it must wait for it (a pidfd wait on the
// runtime), or it stays a zombie.
//
// Thread-safety: a description is a plain value; `spawn` may run on any thread.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zenk/pty/pty_error.hpp"
#include "zenk/pty/unique_fd.hpp"

namespace zenk::pty {

enum class Stdio : std::uint8_t { Inherit, Null, Piped };

struct PlainChild {
    pid_t pid = 0;
    UniqueFd stdin_pipe;   // write end, when stdin was Piped
    UniqueFd stdout_pipe;  // read end, when stdout was Piped
    UniqueFd stderr_pipe;  // read end, when stderr was Piped
};

class PlainCommand {
public:
    explicit PlainCommand(std::string program) : program_(std::move(program)) {}

    PlainCommand& arg0(std::string value) {
        arg0_ = std::move(value);
        return *this;
    }
    PlainCommand& arg(std::string value) {
        args_.push_back(std::move(value));
        return *this;
    }
    PlainCommand& env(std::string name, std::string value) {
        env_.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    PlainCommand& env_clear(bool clear = true) {
        env_clear_ = clear;
        return *this;
    }
    PlainCommand& current_dir(std::string dir) {
        cwd_ = std::move(dir);
        return *this;
    }
    // The child leads a process group of its own (its pid), so that it and
    // everything it starts can be signalled together.
    PlainCommand& own_process_group(bool own = true) {
        own_group_ = own;
        return *this;
    }
    PlainCommand& stdin_mode(Stdio mode) {
        stdio_[0] = mode;
        return *this;
    }
    PlainCommand& stdout_mode(Stdio mode) {
        stdio_[1] = mode;
        return *this;
    }
    PlainCommand& stderr_mode(Stdio mode) {
        stdio_[2] = mode;
        return *this;
    }

    const std::string& program() const { return program_; }
    const std::optional<std::string>& zeroth_arg() const { return arg0_; }
    const std::vector<std::string>& arguments() const { return args_; }
    const std::vector<std::pair<std::string, std::string>>& environment() const { return env_; }
    bool clears_environment() const { return env_clear_; }
    const std::optional<std::string>& working_directory() const { return cwd_; }

    // Consumes the description: it is left empty.
    std::expected<PlainChild, IoError> spawn();

private:
    std::string program_;
    std::optional<std::string> arg0_;
    std::vector<std::string> args_;
    std::vector<std::pair<std::string, std::string>> env_;
    bool env_clear_ = false;
    std::optional<std::string> cwd_;
    bool own_group_ = false;
    Stdio stdio_[3] = {Stdio::Inherit, Stdio::Inherit, Stdio::Inherit};
};

}  // namespace zenk::pty
