// PersistentRunner: the one persistent agent runner the chat daemon owns,
// one of the backends of `TerminalBackend`. Replacing or dropping it drops
// the runner (a pseudo-terminal runner ends its agent).
//
// Only the pseudo-terminal backend exists so far; the zenk-session backend
// joins as a second alternative once zenk's client library is there, and
// every operation here then dispatches on it.
//
// Thread-safety: external synchronization required (the daemon's task).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "corvane/error.hpp"
#include "corvane/runner/pty_runner.hpp"

namespace corvane::inbox {

class PersistentRunner {
public:
    explicit PersistentRunner(std::unique_ptr<PtyPersistentRunner> runner) : runner_(std::move(runner)) {}

    // The pseudo-terminal runner, or null for another backend.
    PtyPersistentRunner* pty() {
        auto* held = std::get_if<std::unique_ptr<PtyPersistentRunner>>(&runner_);
        return held ? held->get() : nullptr;
    }
    const std::string& display_label() const {
        return std::get<std::unique_ptr<PtyPersistentRunner>>(runner_)->display_label();
    }
    // Nothing while the agent runs; " with code N" once a pseudo-terminal
    // agent has exited.
    Result<std::optional<std::string>> exit_reason() {
        return std::get<std::unique_ptr<PtyPersistentRunner>>(runner_)->exit_reason();
    }

private:
    std::variant<std::unique_ptr<PtyPersistentRunner>> runner_;
};

}  // namespace corvane::inbox
