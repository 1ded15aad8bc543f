// A prompt open on an attached client's status line (a command prompt, a
// confirmation, a copy-mode search) and how each input event edits it.
//
// A command prompt has one or more fields, each a prompt text and an
// initial input; Enter answers the current field and moves to the next, and
// after the last one the answers are substituted into the template. The
// answer mode changes what keys do: one key answers (-1), digits only (-N),
// the template runs on every change (-i), the key's name answers (-k),
// Backspace on an empty input cancels (-e). A confirmation always takes one
// key.
//
// The input is edited in whole characters; the cursor counts characters.
//
// Thread-safety: plain values; the attach registry lock guards the state of
// a client, the prompt history lock the history it reads and adds to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zenk/async/oneshot.hpp"
#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/render/renderer/status.hpp"
#include "prompt/prompt_answers.hpp"
#include "prompt/prompt_history.hpp"
#include "client_modes/prompt_input_event.hpp"
#include "queue/command_queue_executor.hpp"
#include "queue/prompt_parsers.hpp"

namespace zenk::server::prompt {

namespace mode = queue::prompt_mode;

using ParseTimeValues = std::vector<std::pair<std::string, std::string>>;

// One prompt of a command prompt: its label and its initial input.
struct PromptField {
    std::string prompt;
    std::string input;
    friend bool operator==(const PromptField&, const PromptField&) = default;
};

// What a waiting command list receives when its prompt ends: the commands
// to insert after the prompt command (none when the prompt produced none)
// with their context, or the error of parsing them.
struct PromptQueueResult {
    core::command_parser::ParsedCommands commands;
    std::optional<queue::QueueExecutionContext> context;
    proto::Result<void> result;
};

// Where an ended prompt's outcome goes: nowhere (a background prompt runs
// its commands itself), to a waiting command list, or, as plain answers, to
// a caller that acts on them itself (copy-mode searches).
using PromptCompletion = std::variant<std::monostate, async::OneShotSender<PromptQueueResult>,
                                      async::OneShotSender<PromptAnswers>>;

struct CommandPromptPlan {
    queue::QueueExecutionContext context;
    std::vector<PromptField> fields;
    std::string template_text;
    ParseTimeValues values;
    std::uint8_t mode = mode::kNone;
    PromptKind kind = PromptKind::Command;
    bool background = false;
    std::optional<std::string> target_client;
    std::uint32_t current_client = 0;
};

struct ConfirmBeforePlan {
    queue::QueueExecutionContext context;
    std::string prompt;
    std::string command;
    ParseTimeValues values;
    char32_t confirm_key = U'y';
    bool default_yes = false;
    bool background = false;
    std::optional<std::string> target_client;
    std::uint32_t current_client = 0;
};

struct PromptConfirmation {
    std::string command;
    char32_t key = U'y';
    bool default_yes = false;
};

// The parsed runs of one incremental prompt. One worker at a time takes
// them in the order they were made, so the last change is the last to run.
struct PromptDispatchLane {
    struct Run {
        core::command_parser::ParsedCommands commands;
        queue::QueueExecutionContext context;
        std::uint32_t client = 0;
    };
    std::mutex mutex;
    std::deque<Run> pending;
    bool worker_running = false;
};

// A run of the template to start now.
struct PromptDispatch {
    std::string template_text;
    std::vector<std::string> answers;
    queue::QueueExecutionContext context;
    ParseTimeValues values;
    std::uint32_t client = 0;
    // The prompt's lane; none for a run of its own.
    std::shared_ptr<PromptDispatchLane> lane;
};

// How a prompt ended.
struct PromptFinalize {
    enum class Kind : std::uint8_t { Cancel, Submit, Confirm };
    Kind kind = Kind::Cancel;
    std::vector<std::string> answers;  // Submit
    bool yes = false;                  // Confirm

    static PromptFinalize cancel() { return PromptFinalize{}; }
    static PromptFinalize submit(std::vector<std::string> answers) {
        return PromptFinalize{Kind::Submit, std::move(answers), false};
    }
    static PromptFinalize confirm(bool yes) { return PromptFinalize{Kind::Confirm, {}, yes}; }
};

struct PromptAction {
    std::optional<PromptDispatch> dispatch;
    std::optional<PromptFinalize> finalize;
    bool redraw = false;
    // The key that ended a numeric prompt is also a key of its own (the
    // "k" of "3k"): it goes on to the key tables once the answer has run.
    bool pass_on = false;
};

// A prompt taken out of its client's slot, with what its end asks for.
struct FinishedPrompt {
    PromptCompletion completion;
    queue::QueueExecutionContext context;
    std::vector<std::string> answers;
    ParseTimeValues values;
    std::uint32_t client = 0;
    // The text to run: the template of a submitted command prompt, the
    // command of a confirmation answered yes; none otherwise. A prompt whose
    // completion takes plain answers sends them instead of running it.
    std::optional<std::string> command;
    // A numeric prompt (a count typed before a key): its command runs
    // before the keys typed after it are read, the key that ended it among
    // them (PromptAction::pass_on).
    bool runs_before_next_key = false;
};

class ClientPromptState {
public:
    static ClientPromptState new_command(CommandPromptPlan plan, PromptCompletion completion, std::uint32_t client);
    static ClientPromptState new_confirm(ConfirmBeforePlan plan, PromptCompletion completion, std::uint32_t client);

    // The input, as UTF-8.
    std::string input() const;
    std::size_t cursor() const { return cursor_; }
    const std::string& prompt_text() const { return prompt_text_; }
    const std::vector<std::string>& answers() const { return answers_; }
    std::uint8_t mode() const { return mode_; }
    PromptKind kind() const { return kind_; }
    std::uint32_t client() const { return client_; }
    bool is_confirmation() const { return confirmation_.has_value(); }
    // True when the prompt sends its outcome to a caller that waits.
    bool has_waiting_caller() const { return !std::holds_alternative<std::monostate>(completion_); }
    const std::string& saved_paste() const { return saved_paste_; }

    // Editing; each answers whether it changed anything.
    bool push_char(char32_t c);
    bool insert_text(std::u32string_view text);
    bool delete_left();
    bool delete_at_cursor();
    bool delete_to_end();
    bool clear_input();
    bool delete_word_left(std::string_view separators);
    bool paste_saved();
    bool move_left();
    bool move_right();
    bool move_home();
    bool move_end();
    // Replaces the input, cursor at its end.
    bool set_history(std::string_view text);

    // Records the answer and moves to the next field; all answers after the
    // last field, else nothing.
    std::optional<std::vector<std::string>> submit_response(std::string answer);

    // A run of the template with `answers`; none for a confirmation.
    std::optional<PromptDispatch> current_command_dispatch(std::vector<std::string> answers) const;
    // The first run of an incremental prompt, with the answer "=".
    std::optional<PromptDispatch> initial_incremental_dispatch() const;

    render::RenderedPrompt rendered_prompt() const;

    static FinishedPrompt into_finished(ClientPromptState state, const PromptFinalize& finalize);

    // process_prompt_event's pieces reach the fields directly.
    friend PromptAction process_prompt_event(ClientPromptState& state, const PromptInputEvent& event,
                                             PromptHistoryStore& history, std::string_view separators,
                                             std::size_t history_limit);

private:
    ClientPromptState() = default;
    void enter_field(std::size_t index);

    PromptCompletion completion_;
    queue::QueueExecutionContext context_;
    std::vector<PromptField> fields_;
    std::vector<std::string> answers_;
    std::size_t field_index_ = 0;
    std::string prompt_text_;
    std::u32string input_;
    std::u32string initial_input_;
    std::size_t cursor_ = 0;
    std::size_t history_position_ = 0;
    std::optional<std::u32string> saved_input_;
    std::string saved_paste_;
    std::optional<PromptConfirmation> confirmation_;
    std::string template_text_;
    ParseTimeValues values_;
    std::uint8_t mode_ = mode::kNone;
    PromptKind kind_ = PromptKind::Command;
    std::uint32_t client_ = 0;
    std::shared_ptr<PromptDispatchLane> lane_;
};

// Applies one input event. `separators` is the word-separators option (for
// C-w), `history_limit` the prompt-history-limit option.
PromptAction process_prompt_event(ClientPromptState& state, const PromptInputEvent& event, PromptHistoryStore& history,
                                  std::string_view separators, std::size_t history_limit);

// The event's key name: the character itself, "Enter", "C-x", a named
// key's name.
std::string prompt_key_string(const PromptInputEvent& event);

// Puts the answers into the template, one after another: answer i replaces
// every "%i" (i up to 9) and the first "%%" left; a third "%" right after
// the sequence escapes `"`, `$`, `;`, `\` and `~` in the answer with a
// backslash. Between single quotes ('%%') a quote in the answer is written
// '\'' so that it stays inside the one quoted word. Other "%" sequences
// stay for the later answers.
std::string substitute_prompt_template(std::string_view template_text, const std::vector<std::string>& answers);

// True when the prompt's accepted command kills a pane: a tree chooser
// over that pane goes first.
bool prompt_accept_should_dismiss_mode_tree(const FinishedPrompt& finished);

}  // namespace zenk::server::prompt
