// The inside of a PtyPersistentRunner: the agent, its terminal, the reader
// channel and the emulator. Internal to corvane's runner sources.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvane/runner/pty_runner.hpp"
#include "corvane/runner/status_labels.hpp"
#include "zenk/core/input/terminal_screen.hpp"
#include "zenk/pty/pty_child.hpp"
#include "zenk/pty/pty_pair.hpp"

namespace corvane::inbox {

// Unbounded, first in first out, one producer (the reader thread) and one
// consumer (the runner's owner). Safe for concurrent use.
class OutputChannel {
public:
    enum class Received { Chunk, Timeout, Disconnected };

    void send(std::string chunk);
    // No more chunks will come; those waiting can still be taken.
    void close();
    std::optional<std::string> try_receive();
    Received receive(std::string& chunk, std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> chunks_;  // guarded by mutex_
    bool closed_ = false;             // guarded by mutex_
};

struct PtyPersistentRunner::State {
    State(zenk::pty::PtyChild child_in, zenk::pty::PtyMaster master_in)
        : child(std::move(child_in)), master(std::move(master_in)) {}

    zenk::pty::PtyChild child;
    zenk::pty::PtyMaster master;  // resizing and every byte written to the agent
    std::shared_ptr<OutputChannel> output;
    zenk::core::TerminalScreen emulator{PtyPersistentRunner::kColumns, PtyPersistentRunner::kRows, 0};
    std::string display_label;
    std::string last_screen;
    std::optional<std::string> model_label;
    std::optional<std::string> directory_label;
    TypedText typed;  // what the labels are never read from
    std::optional<RunnerKind> kind;
};

}  // namespace corvane::inbox
