// The `/model` dialogues of the pseudo-terminal runner: each agent's own
// model command driven through its terminal.
#include "corvane/runner/model_picker.hpp"
#include "corvane/runner/pty_runner.hpp"
#include "corvane/runner/screen_text.hpp"
#include "pty_runner_state.hpp"
#include "text_lines.hpp"

namespace corvane::inbox {

namespace {

Result<void> send_screen(TurnStream& stream, std::int64_t& seq, std::string_view text) {
    auto sent = stream.send_chunk("screen", text, seq);
    if (!sent) return sent;
    // Advances after a successful send, so the caller's counter holds the next free number and
    // later chunks of the turn can carry on from it.
    ++seq;
    return {};
}

// The first selected row, else the first current one, else the first.
template <class Row>
std::size_t highlighted(const std::vector<Row>& rows) {
    // Selection wins over the current mark: with row 1 current and row 2 selected the result is 2.
    // The caller uses this index as the starting point for its arrow keys.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].is_selected) return i;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].is_current) return i;
    }
    return 0;
}

}  // namespace

// Picks the dialogue by agent kind. An unset kind equals none of the three compared values, so it
// ends up in the Codex dialogue, as does a kind not named here.
Result<std::string> PtyPersistentRunner::switch_model(const ModelSwitchRequest& request, TurnStream& stream,
                                                      std::int64_t& seq, const ModelSwitchLimits& limits) {
    if (state_->kind == RunnerKind::Claude) return switch_claude_model(request, stream, seq, limits);
    if (state_->kind == RunnerKind::Gemini) return switch_gemini_model(request, stream, seq, limits);
    if (state_->kind == RunnerKind::Opencode) return switch_opencode_model(request, stream, seq, limits);
    return switch_codex_model(request, stream, seq, limits);
}

// Drives two pickers by arrow keys: one for the model and, if an effort was requested, one for the
// reasoning level. Each step waits for the matching heading on the screen before sending keys,
// since keys sent earlier could reach the wrong dialogue. Success is reported once the screen
// shows a fitting model label.
Result<std::string> PtyPersistentRunner::switch_codex_model(const ModelSwitchRequest& request, TurnStream& stream,
                                                            std::int64_t& seq, const ModelSwitchLimits& limits) {
    std::string display = request.display();
    if (auto sent = send_screen(stream, seq, "Opening local Codex model picker for " + display + "..."); !sent) {
        return std::unexpected(sent.error());
    }
    // Feeds output that is already queued, so the wait below starts from the present screen and
    // not an older one.
    take_waiting_output();
    if (auto opened = open_model_command(); !opened) return std::unexpected(opened.error());

    auto picker = wait_for_screen(limits.picker, [](std::string_view s) { return detail::contains(s, "Select Model"); });
    if (!picker) return std::unexpected(picker.error());
    auto rows = parse_model_picker_options(*picker);
    if (rows.empty()) return fail("Codex model picker opened, but Corvane could not parse model options");
    std::optional<std::size_t> target;
    for (std::size_t i = 0; i < rows.size() && !target; ++i) {
        // Compares the full name and stops at the first match. If no row fits, the method returns
        // with the picker still open and nothing chosen.
        if (rows[i].name == request.model) target = i;
    }
    if (!target) return fail("Codex model picker did not list requested model `" + request.model + "`");
    // The movement is relative to the highlighted row: with the highlight on index 1 and the
    // target at index 4, three Down keys are sent before Enter.
    if (auto moved = navigate_picker(highlighted(rows), *target); !moved) return std::unexpected(moved.error());
    if (auto entered = write_bytes("\r"); !entered) return std::unexpected(entered.error());

    // Without a requested effort no second picker is awaited, and the method goes straight to the
    // confirmation.
    if (request.effort) {
        auto efforts = wait_for_screen(
            limits.picker, [](std::string_view s) { return detail::contains(s, "Select Reasoning Level"); });
        if (!efforts) return std::unexpected(efforts.error());
        auto levels = parse_effort_picker_options(*efforts);
        if (levels.empty()) return fail("Codex effort picker opened, but Corvane could not parse options");
        std::optional<std::size_t> level;
        for (std::size_t i = 0; i < levels.size() && !level; ++i) {
            if (levels[i].level == *request.effort) level = i;
        }
        if (!level) {
            return fail("Codex effort picker did not list requested effort `" + std::string(label(*request.effort)) +
                        "`");
        }
        if (auto moved = navigate_picker(highlighted(levels), *level); !moved) return std::unexpected(moved.error());
        if (auto entered = write_bytes("\r"); !entered) return std::unexpected(entered.error());
    }

    std::string expected = request.expected_model_label();
    auto confirmed = wait_for_screen(limits.picker, [&](std::string_view s) {
        // Accepts the exact expected label or one that begins with the requested model, so a
        // request for "m1" is also confirmed by "m1 high". A screen without a label keeps the wait
        // going until the limit.
        auto model = extract_model_label(s);
        return model && (*model == expected || model->starts_with(request.model));
    });
    if (!confirmed) return std::unexpected(confirmed.error());
    refresh_status_from_screen();
    std::string detected = "not detected";
    // The label on the confirming screen is preferred, then the last one remembered in the state.
    if (auto model = extract_model_label(*confirmed)) {
        detected = *model;
    } else if (state_->model_label) {
        detected = *state_->model_label;
    }
    std::string answer = "Model switched to: " + detected + "\n\nRequested: " + display;
    if (auto sent = send_screen(stream, seq, answer); !sent) return std::unexpected(sent.error());
    return answer;
}

// Needs no picker, because the model name goes on the command line itself. The method submits that
// line, lets the screen settle and reports what it finds. It does not wait for a confirmation,
// which is why the answer says that the command was sent and lists detected and requested model
// separately.
Result<std::string> PtyPersistentRunner::switch_claude_model(const ModelSwitchRequest& request, TurnStream& stream,
                                                             std::int64_t& seq, const ModelSwitchLimits& limits) {
    std::string line = "/model " + request.claude_command_model();
    if (auto sent = send_screen(stream, seq, "Sending Claude model command: " + line); !sent) {
        return std::unexpected(sent.error());
    }
    // Going through write_prompt records the line as typed text, so the model name echoed in it is
    // not taken for the agent's status label.
    if (auto written = write_prompt(line, "\r"); !written) return std::unexpected(written.error());
    if (auto drained = drain_screen_for(limits.settle); !drained) return std::unexpected(drained.error());
    refresh_status_from_screen();
    // Falls back to the name that was sent if no label has been seen so far. A label from before
    // the command also counts if the new screen shows none.
    std::string detected = state_->model_label.value_or(request.claude_command_model());
    std::string answer = "Claude model command sent: " + line + "\n\nDetected model: " + detected +
                         "\n\nRequested: " + request.display();
    if (auto sent = send_screen(stream, seq, answer); !sent) return std::unexpected(sent.error());
    return answer;
}

// Chooses by row number instead of arrow keys, so the highlighted row does not matter. The request
// is matched against the numbered rows on the screen, and the answer names the matched row so that
// the user can check the choice.
Result<std::string> PtyPersistentRunner::switch_gemini_model(const ModelSwitchRequest& request, TurnStream& stream,
                                                             std::int64_t& seq, const ModelSwitchLimits& limits) {
    std::string display = request.display();
    if (auto sent = send_screen(stream, seq, "Opening Gemini model picker for " + display + "..."); !sent) {
        return std::unexpected(sent.error());
    }
    take_waiting_output();
    if (auto opened = open_model_command(); !opened) return std::unexpected(opened.error());
    // The picker counts as open once at least one numbered row can be parsed, so no particular
    // heading is needed.
    auto picker = wait_for_screen(limits.picker,
                                  [](std::string_view s) { return !parse_numbered_picker_options(s).empty(); });
    if (!picker) return std::unexpected(picker.error());
    auto row = match_numbered_picker_option(request, parse_numbered_picker_options(*picker));
    if (!row) return fail("Gemini model picker did not list a model matching `" + display + "`");
    // Sends the number printed in the row, not its index in the parsed list: a row shown as 3 is
    // chosen with "3" and Enter.
    if (auto written = write_bytes(std::to_string(row->number) + "\r"); !written) {
        return std::unexpected(written.error());
    }
    if (auto drained = drain_screen_for(limits.settle); !drained) return std::unexpected(drained.error());
    refresh_status_from_screen();
    std::string detected = state_->model_label.value_or(row->label);
    std::string answer = "Gemini model selected: " + detected + "\n\nRequested: " + display +
                         "\nMatched picker row: " + std::to_string(row->number) + ". " + row->label;
    if (auto sent = send_screen(stream, seq, answer); !sent) return std::unexpected(sent.error());
    return answer;
}

// Types the model name into the picker's search and accepts the first result. The rows are not
// parsed, so a search without a fitting result is not noticed here, and the answer states just
// what was submitted and which label was detected.
Result<std::string> PtyPersistentRunner::switch_opencode_model(const ModelSwitchRequest& request, TurnStream& stream,
                                                               std::int64_t& seq, const ModelSwitchLimits& limits) {
    std::string opening =
        "Opening opencode model picker and selecting the first result for `" + request.model + "`...";
    if (auto sent = send_screen(stream, seq, opening); !sent) return std::unexpected(sent.error());
    take_waiting_output();
    if (auto opened = open_model_command(); !opened) return std::unexpected(opened.error());
    // Lowercasing the screen lets "Model" and "model" both count as the opened picker.
    auto picker = wait_for_screen(
        limits.picker, [](std::string_view s) { return detail::contains(detail::ascii_lower(s), "model"); });
    if (!picker) return std::unexpected(picker.error());
    // Written as plain keys without Enter, so the picker can filter its list first.
    if (auto written = write_bytes(request.model); !written) return std::unexpected(written.error());
    // Gives the list time to narrow down; an Enter sent at once could pick a row from the
    // unfiltered list.
    if (auto drained = drain_screen_for(limits.search_settle); !drained) return std::unexpected(drained.error());
    if (auto entered = write_bytes("\r"); !entered) return std::unexpected(entered.error());
    if (auto drained = drain_screen_for(limits.settle); !drained) return std::unexpected(drained.error());
    refresh_status_from_screen();
    std::string detected = state_->model_label.value_or(request.model);
    std::string answer = "opencode model search submitted: " + request.model +
                         "\n\nSelected the first picker result.\nDetected model: " + detected;
    if (auto sent = send_screen(stream, seq, answer); !sent) return std::unexpected(sent.error());
    return answer;
}

}  // namespace corvane::inbox
