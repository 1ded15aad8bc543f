// The inside of a ZenkPersistentRunner: the library handles of its session
// and pane, and what it read off the screen. Internal to corvane's runner
// sources.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "corvane/runner/session_claim.hpp"
#include "corvane/runner/status_labels.hpp"
#include "corvane/runner/zenk_runner.hpp"
#include "zenk/sdk/pane.hpp"
#include "zenk/sdk/session.hpp"
#include "zenk/sdk/zenk.hpp"

namespace corvane::inbox {

struct ZenkPersistentRunner::State {
    State(zenk::sdk::Session session_in, std::uint32_t window_index, std::uint32_t pane_index)
        : session(std::move(session_in)), pane(session.pane(window_index, pane_index)) {}

    zenk::sdk::Session session;  // carries the runner's connection
    zenk::sdk::Pane pane;        // the first pane of the session's first window: the agent's
    std::string display_label;
    std::string session_name;
    bool created_session = false;
    std::optional<std::string> socket_path;  // the server's, for the capture command
    std::string last_screen;
    std::optional<PtyRuntimeFallback> runtime_fallback;
    std::optional<std::string> model_label;
    std::optional<std::string> directory_label;
    TypedText typed;  // what the labels are never read from
    std::optional<RunnerKind> kind;
    std::optional<SessionClaim> claim;  // this daemon's hold on the session, when it took one
    // A session of a further place beside the workspace's shared one
    // (another daemon drives that): ended when its daemon stops.
    bool further_place = false;
    // The agent was found running: before its first turn here the runner
    // waits until the screen settles, so that the rest of a turn a stopped
    // daemon gave it is not taken for this turn's answer.
    bool settle_before_turn = false;
    // The size the agent's terminal is meant to have: the one it was made
    // with, or the last one a resize prompt asked for.
    zenk::TerminalSize size{ZenkPersistentRunner::kColumns, ZenkPersistentRunner::kRows};
};

// Sleeps on the awaiting coroutine's executor.
Task<void> pause_for(std::chrono::milliseconds duration);

}  // namespace corvane::inbox
