/*
 * Recognizes the slash commands and questions that a chat message can carry for a terminal runner,
 * and builds the replies or the text to type into the session. The parsers return nullopt for text
 * that is not theirs, so a caller can try them one after another. A queue prompt keeps its prefix
 * through persistent_submission_prompt and loses it in prompt_for_interactive_runner, which picks
 * the matching submit key. Nothing is stored here: model and directory labels come in as
 * arguments.
 */
#include "corvane/runner/control_prompts.hpp"

#include <nlohmann/json.hpp>

#include "corvane/inbox/audit.hpp"
#include "corvane/runner/runner_commands.hpp"
#include "corvane/service.hpp"
#include "text_lines.hpp"
#include "zenk/text/lowercase.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

using detail::contains;
using zenk::text::trim;

namespace {

constexpr std::string_view kResizeUsage =
    "Resize not applied.\n\nUse `/resize <rows>x<cols>`, for example `/resize 40x120`.";
constexpr std::string_view kResizeRows = "Resize not applied.\n\nRows must be a number between 10 and 2000.";
constexpr std::string_view kResizeColumns = "Resize not applied.\n\nColumns must be a number between 40 and 400.";

std::string_view display_name(RunnerKind kind) {
    switch (kind) {
        case RunnerKind::Codex: return "Codex";
        case RunnerKind::Claude: return "Claude";
        case RunnerKind::Gemini: return "Gemini";
        case RunnerKind::Opencode: return "opencode";
    }
    // Reached only by a value outside the four enumerators; without a default case, compilers can
    // warn when an enumerator is added but not handled.
    return "Codex";
}

std::string or_placeholder(const std::optional<std::string>& label) {
    return label ? *label : std::string(kNotDetectedYet);
}

}  // namespace

std::string_view label(PersistentTurnState state) {
    switch (state) {
        case PersistentTurnState::Submitting: return "submitting";
        case PersistentTurnState::Running: return "running";
        case PersistentTurnState::AssistantStreaming: return "assistant_streaming";
        case PersistentTurnState::CompletionObserved: return "completion_observed";
        case PersistentTurnState::Completed: return "completed";
        case PersistentTurnState::Interrupted: return "interrupted";
        case PersistentTurnState::Failed: return "failed";
    }
    // A value outside the enumerators reads as a failed turn rather than as one still in progress.
    return "failed";
}

// The whole trimmed prompt must match, case included, so `/cancel now` is not an interrupt.
bool is_interrupt_prompt(std::string_view prompt) {
    std::string_view t = trim(prompt);
    return t == "/interrupt" || t == "/cancel" || t == "/ctrl-c";
}

// Only the front is trimmed, so the blank after the command survives. `/queue ` with no message
// counts here, but classify_runner_control_prompt trims both ends and does not accept it.
bool is_queue_prompt(std::string_view prompt) { return zenk::text::trim_start(prompt).starts_with("/queue "); }

bool is_runner_history_hydration_prompt(std::string_view prompt) { return trim(prompt) == "/threads"; }

std::optional<RunnerControlPrompt> classify_runner_control_prompt(std::string_view text) {
    std::string_view t = trim(text);
    if (is_interrupt_prompt(t)) return InterruptControl{};
    if (t.starts_with("/queue ")) {
        // Seven is the length of `/queue ` with its blank, so `/queue  run tests ` yields `run
        // tests`.
        std::string_view message = trim(t.substr(7));
        if (!message.empty()) return QueueControl{std::string(message)};
    }
    return std::nullopt;
}

// There are three outcomes: nullopt when the prompt is not a resize command, a message for the
// user when it is malformed or out of range, and the size when it is valid. A bare `/resize` has
// no blank left after trimming and gives nullopt.
std::optional<ResizePrompt> parse_resize_prompt(std::string_view prompt) {
    std::string_view t = trim(prompt);
    if (!t.starts_with("/resize ")) return std::nullopt;
    std::string_view rest = trim(t.substr(8));
    std::vector<std::string_view> parts;
    // An x in either case is the separator if there is one, otherwise blanks are. `40x120`, `40 X
    // 120` and `40 120` all give 40 and 120, while `40x120x2` gives three parts and the usage
    // text.
    if (rest.find_first_of("xX") != std::string_view::npos) {
        std::size_t start = 0;
        while (true) {
            std::size_t at = rest.find_first_of("xX", start);
            parts.push_back(rest.substr(start, at == std::string_view::npos ? at : at - start));
            // The last piece runs to the end and may be empty, so `40x` still counts as two parts
            // and gets the message about columns instead of the usage text.
            if (at == std::string_view::npos) break;
            start = at + 1;
        }
    } else {
        parts = zenk::text::split_whitespace(rest);
    }
    if (parts.size() != 2) return std::string(kResizeUsage);
    auto rows = zenk::text::parse_int<std::uint16_t>(trim(parts[0]));
    if (!rows) return std::string(kResizeRows);
    auto columns = zenk::text::parse_int<std::uint16_t>(trim(parts[1]));
    if (!columns) return std::string(kResizeColumns);
    // Both numbers are parsed before either range is checked, so `5xabc` reports the columns and
    // `5x10` reports the rows.
    if (*rows < 10 || *rows > 2000) return std::string(kResizeRows);
    if (*columns < 40 || *columns > 400) return std::string(kResizeColumns);
    return TerminalRows{*rows, *columns};
}

// A queue prompt is passed on without the contextual text, because prompt_for_interactive_runner
// looks for `/queue ` at the front. The result is a view of one of the arguments and lives no
// longer than that text.
std::string_view persistent_submission_prompt(std::string_view prompt, std::string_view contextual) {
    return is_queue_prompt(prompt) ? prompt : contextual;
}

// Returns the text to type and the key sequence that submits it. Leading blanks are dropped to
// test for the queue prefix, but other text goes to the normalizer as it came.
std::pair<std::string, std::string_view> prompt_for_interactive_runner(std::string_view text) {
    std::string_view s = zenk::text::trim_start(text);
    if (s.starts_with("/queue ")) {
        return {normalize_remote_runner_command(zenk::text::trim_start(s.substr(7))), kSubmitQueue};
    }
    return {normalize_remote_runner_command(text), kSubmitEnter};
}

// Programs that support bracketed paste take what lies between the two markers as pasted text, so
// a newline inside it is not read as a pressed Enter key. An end marker within the text would
// close the paste early and turn the rest into keystrokes, so each one is removed.
std::string bracketed_paste(std::string_view text) {
    constexpr std::string_view kStart = "\x1b[200~";
    constexpr std::string_view kEnd = "\x1b[201~";
    std::string body(text);
    // Removing one marker can join the pieces around it into another.
    std::size_t at = 0;
    while ((at = body.find(kEnd, at)) != std::string::npos) {
        body.erase(at, kEnd.size());
        // The marker has six bytes, so a newly joined one can start at most five bytes before the
        // cut. If ESC `[20` stands before a removed marker and `1~` after it, the cut is at 4, the
        // search resumes at 0 and finds the joined marker.
        at = at >= kEnd.size() - 1 ? at - (kEnd.size() - 1) : 0;
    }
    return std::string(kStart) + body + std::string(kEnd);
}

// Only words the notice; the switch itself is not made here. A bare `/model` gives nullopt because
// trimming removes the blank that the prefix needs.
std::optional<std::string> model_switch_notice(std::string_view prompt, const std::optional<std::string>& model) {
    std::string_view t = trim(prompt);
    if (!t.starts_with("/model ")) return std::nullopt;
    return "Model switch requested: " + std::string(trim(t.substr(7))) +
           "\n\nCurrent detected model: " + or_placeholder(model) +
           "\n\nCorvane will attempt vendor-specific `/model` automation in persistent mode. If it cannot find or "
           "select the requested model, use the local CLI picker directly or restart fresh mode with `--model "
           "<model>`.";
}

// Answers from the labels passed in, without asking the session. Commands are matched with their
// case, questions by lowercase fragments anywhere in the prompt.
std::optional<std::string> local_control_output(std::string_view prompt, const std::optional<std::string>& model,
                                                const std::optional<std::string>& directory) {
    std::string_view t = trim(prompt);
    std::string q = zenk::text::to_lower(t);
    std::string m = or_placeholder(model);
    std::string d = or_placeholder(directory);
    // `What model are you using?` matches, but `what model` alone does not, since a second
    // fragment is required.
    bool asks_model = contains(q, "what model") && (contains(q, "using") || contains(q, "current"));
    // `where am i` already contains `am i` and so matches by itself; `what dir` needs one of the
    // other fragments as well.
    bool asks_directory = (contains(q, "what dir") || contains(q, "where am i")) &&
                          (contains(q, "using") || contains(q, "current") || contains(q, "am i"));
    // Tested before the questions, so a switch request whose text happens to contain such a
    // fragment is still handled as a switch.
    if (t.starts_with("/model ")) return model_switch_notice(t, model);
    if (t == "/status") return "Current local Codex session:\n\nModel: " + m + "\nDirectory: " + d;
    if (asks_model) return "Current local Codex model: " + m;
    if (asks_directory) return "Current local Codex directory: " + d;
    if (t == "/model") {
        return "Current model: " + m + "\nCurrent directory: " + d +
               "\n\nModel commands:\n\n/model gpt-5.5-low\n/model gpt-5.5-medium\n/model gpt-5.5-high\n/model "
               "gpt-5.5-xhigh\n\nSend one of those commands to switch the local Codex session. The exact available "
               "models still depend on your installed Codex CLI and account.";
    }
    return std::nullopt;
}

// Handles just the two `/model` forms. Each message runs in a new process, so a switch could not
// carry over, and the reply gives the restart command that pins the model instead.
std::optional<std::string> fresh_mode_model_control_output(std::string_view prompt, RunnerKind kind,
                                                           const std::optional<std::string>& model) {
    std::string_view t = trim(prompt);
    std::string m = "the selected CLI's default model";
    // A label made only of blanks counts as unset and keeps the default wording.
    if (model && !trim(*model).empty()) m = std::string(trim(*model));
    std::string id(word(kind));
    if (t == "/model") {
        return "Fresh mode has no persistent local session to switch.\n\nCurrent fresh-run model: " + m +
               "\n\nTo pin a model for future messages, stop this runner and restart it with:\n\ncorvane chat daemon "
               "--runner " +
               id +
               " --model <model>\n\nTo switch models from chat with `/model ...`, start the runner with "
               "`--persistent`.";
    }
    if (t.starts_with("/model ")) {
        std::string r(trim(t.substr(7)));
        return "Model switch not applied.\n\nThis runner is in fresh mode, so `/model " + r +
               "` cannot change future messages. Fresh mode starts a new " + std::string(display_name(kind)) +
               " process for each message.\n\nCurrent fresh-run model: " + m +
               "\n\nRestart the runner to pin that model:\n\ncorvane chat daemon --runner " + id + " --model " + r +
               "\n\nOr use `--persistent` if you want `/model ...` to control one long-lived local CLI session.";
    }
    return std::nullopt;
}

std::string persistent_queue_subturn_started_message(std::string_view job_id, std::string_view runner_label) {
    nlohmann::json value = nlohmann::json::object();
    value["runner_label"] = std::string(runner_label);
    value["schema_version"] = std::string(kServiceDomain) + "/chat-queued-subturn-v1";
    value["status"] = "running";
    // The number is fixed, so job `abc` has the subturn id `abc:queued:1` each time this is
    // called.
    value["subturn_id"] = std::string(job_id) + ":queued:1";
    // With the replace handler, invalid UTF-8 in a label becomes a replacement character; the
    // default handler would throw. The indent of -1 keeps the JSON on one line.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::filesystem::path> persistent_raw_log_path(std::string_view job_id) {
    return job_file_path(job_id, ".persistent.raw.log");
}

}  // namespace corvane::inbox
