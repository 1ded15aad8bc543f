// The control prompts a browser sends to steer a local agent session
// (interrupt, queue, resize, model, status, thread history) and the state of
// one persistent turn: their recognisers, the answers given locally from
// what the runner read off the agent's screen, and what is typed into the
// agent for a prompt.
//
// Pure functions apart from the store-directory lookup; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "corvane/error.hpp"
#include "corvane/inbox/args.hpp"

namespace corvane::inbox {

enum class PersistentTurnState {
    Submitting,
    Running,
    AssistantStreaming,
    CompletionObserved,
    Completed,
    Interrupted,
    Failed,
};

// "submitting", "running", "assistant_streaming", ...
std::string_view label(PersistentTurnState state);

// A control prompt: stop the agent's work, or queue a (non-empty) message
// behind it.
struct InterruptControl {
    friend bool operator==(const InterruptControl&, const InterruptControl&) = default;
};
struct QueueControl {
    std::string message;
    friend bool operator==(const QueueControl&, const QueueControl&) = default;
};
using RunnerControlPrompt = std::variant<InterruptControl, QueueControl>;

inline constexpr std::string_view kNotDetectedYet = "not detected yet";
// What ends a typed prompt: carriage return submits, tab queues.
inline constexpr std::string_view kSubmitEnter = "\r";
inline constexpr std::string_view kSubmitQueue = "\t";

std::optional<RunnerControlPrompt> classify_runner_control_prompt(std::string_view text);
// "/interrupt", "/cancel" or "/ctrl-c", trimmed.
bool is_interrupt_prompt(std::string_view prompt);
// Begins with "/queue " once leading white space is gone.
bool is_queue_prompt(std::string_view prompt);
// "/threads", trimmed.
bool is_runner_history_hydration_prompt(std::string_view prompt);

// "/resize ROWSxCOLS" (or "ROWS COLS"): not a resize prompt, a size, or the
// refusal text to send back.
struct TerminalRows {
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    friend bool operator==(const TerminalRows&, const TerminalRows&) = default;
};
using ResizePrompt = std::variant<TerminalRows, std::string>;
std::optional<ResizePrompt> parse_resize_prompt(std::string_view prompt);

// A queued message is typed as written; anything else with its context.
std::string_view persistent_submission_prompt(std::string_view prompt, std::string_view contextual);

// The text to type (with a remote "/model NAME-EFFORT" rewritten) and the
// submit byte: tab for "/queue …", carriage return otherwise.
std::pair<std::string, std::string_view> prompt_for_interactive_runner(std::string_view text);

// The text between the bracketed-paste markers "\x1b[200~" and
// "\x1b[201~", with every end marker inside it removed first: a prompt or
// its context cannot end the paste early and have the rest typed as keys.
std::string bracketed_paste(std::string_view text);

// Model, directory and status questions answered from the labels read off
// the agent's screen; nothing for any other prompt.
std::optional<std::string> local_control_output(std::string_view prompt, const std::optional<std::string>& model,
                                                const std::optional<std::string>& directory);
// The model-switch notice for "/model …"; nothing otherwise.
std::optional<std::string> model_switch_notice(std::string_view prompt, const std::optional<std::string>& model);
// The answer to "/model" and "/model …" when every message starts a fresh
// agent process.
std::optional<std::string> fresh_mode_model_control_output(std::string_view prompt, RunnerKind kind,
                                                           const std::optional<std::string>& model);

// The "queued_subturn_started" chunk's JSON text.
std::string persistent_queue_subturn_started_message(std::string_view job_id, std::string_view runner_label);
// chat-runs/{job_id}.persistent.raw.log in the store directory (not created),
// for an id that check_job_id accepts.
Result<std::filesystem::path> persistent_raw_log_path(std::string_view job_id);

}  // namespace corvane::inbox
