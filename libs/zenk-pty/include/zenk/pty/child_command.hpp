// ChildCommand: the description of a child to start on a new
// pseudo-terminal, and its start.
//
// The caller builds the description (program, optional zeroth argument,
// arguments, environment pairs applied in order with a later one winning,
// whether to start from an empty environment, working directory, terminal
// size) and `spawn` consumes it. The child runs with the slave side as its
// standard streams, in a session of its own with the slave as controlling
// terminal and its process group in the foreground, with every signal at
// its default disposition and none blocked. The size is set before the
// child exists. The parent keeps only the master; every descriptor of the
// pair is close-on-exec, so the child holds no master.
//
// Failures of the start, including a program that cannot be executed or a
// directory that cannot be entered, come back from `spawn` as
// `PtyError::Spawn` carrying the child's `errno`.
//
// Thread-safety: a description is a plain value; `spawn` may run on any
// thread (it vforks; the child makes only async-signal-safe calls).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zenk/pty/pty_child.hpp"
#include "zenk/pty/pty_error.hpp"
#include "zenk/pty/pty_pair.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::pty {

struct SpawnedPty {
    PtyChild child;
    PtyMaster master;
};

class ChildCommand {
public:
    explicit ChildCommand(std::string program) : program_(std::move(program)) {}

    // Replaces the program as the first element of the argument vector (a
    // login shell gets "-" and its name here).
    ChildCommand& arg0(std::string value) {
        arg0_ = std::move(value);
        return *this;
    }
    ChildCommand& arg(std::string value) {
        args_.push_back(std::move(value));
        return *this;
    }
    ChildCommand& args(std::vector<std::string> values) {
        args_ = std::move(values);
        return *this;
    }
    ChildCommand& env(std::string name, std::string value) {
        env_.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    // Start from an empty environment instead of the server's.
    ChildCommand& env_clear(bool clear = true) {
        env_clear_ = clear;
        return *this;
    }
    // Absent: the child inherits the server's current directory.
    ChildCommand& current_dir(std::string dir) {
        cwd_ = std::move(dir);
        return *this;
    }
    ChildCommand& size(TerminalSize value) {
        size_ = value;
        return *this;
    }

    const std::string& program() const { return program_; }
    const std::optional<std::string>& zeroth_arg() const { return arg0_; }
    const std::vector<std::string>& arguments() const { return args_; }
    const std::vector<std::pair<std::string, std::string>>& environment() const { return env_; }
    bool clears_environment() const { return env_clear_; }
    const std::optional<std::string>& working_directory() const { return cwd_; }
    const std::optional<TerminalSize>& terminal_size() const { return size_; }

    // Consumes the description: it is left empty.
    std::expected<SpawnedPty, PtyError> spawn();

private:
    std::string program_;
    std::optional<std::string> arg0_;
    std::vector<std::string> args_;
    std::vector<std::pair<std::string, std::string>> env_;
    bool env_clear_ = false;
    std::optional<std::string> cwd_;
    std::optional<TerminalSize> size_;
};

}  // namespace zenk::pty
