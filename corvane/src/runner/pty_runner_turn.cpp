// One chat turn of the pseudo-terminal runner.
#include <chrono>
#include <set>

#include "corvane/inbox/time_labels.hpp"
#include "corvane/output/console.hpp"
#include "corvane/runner/capped_log.hpp"
#include "corvane/runner/control_prompts.hpp"
#include "corvane/runner/pty_runner.hpp"
#include "corvane/runner/runner_commands.hpp"
#include "corvane/runner/screen_text.hpp"
#include "corvane/runner/turn_text.hpp"
#include "pty_runner_state.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPauseNotice = "[Browser stream paused. Full output stayed on the paired computer.]";
constexpr std::string_view kNoOutputAnswer =
    "No readable terminal output was captured. Full terminal logs stayed on the paired computer.";

bool blank(std::string_view text) { return zenk::text::trim(text).empty(); }

bool at_or_after(PersistentTurnState state, PersistentTurnState other) {
    return static_cast<int>(state) >= static_cast<int>(other);
}

// The chunk numbering and sending of one turn.
struct TurnSender {
    TurnStream& stream;
    std::int64_t seq = 0;

    Result<void> chunk(std::string_view kind, std::string_view text) {
        auto sent = stream.send_chunk(kind, text, seq);
        if (!sent) return sent;
        ++seq;
        return {};
    }
    Result<void> text_chunks(std::string_view kind, std::string_view text) {
        auto next = send_text_chunks(stream, seq, kind, text);
        if (!next) return std::unexpected(next.error());
        seq = *next;
        return {};
    }
};

LocalRunnerOutput answer_output(std::string text, bool success = true) {
    return LocalRunnerOutput{std::move(text), std::string(), std::nullopt, success};
}

}  // namespace

Result<LocalRunnerOutput> PtyPersistentRunner::run_job_streaming(std::string_view job_id, std::string_view prompt,
                                                                 std::string_view contextual_prompt,
                                                                 const TurnStreamConnector& connect,
                                                                 const std::atomic<bool>& shutdown,
                                                                 const PersistentTurnLimits& limits) {
    auto& st = *state_;
    // Opening: what the agent printed since the last turn goes to the log
    // and the screen before anything is typed.
    auto exited_at_open = exited_code();
    if (!exited_at_open) return std::unexpected(exited_at_open.error());
    auto log_path = persistent_raw_log_path(job_id);
    if (!log_path) return std::unexpected(log_path.error());
    while (auto chunk = st.output->try_receive()) {
        if (auto logged = append_capped_bytes_0600(*log_path, *chunk, kRawLogCap); !logged) {
            return std::unexpected(logged.error());
        }
        process_screen_bytes(*chunk);
    }
    refresh_status_from_screen();
    const std::string baseline = clean_terminal_screen(screen_text());
    st.last_screen = baseline;

    auto connection = connect();
    if (!connection) return std::unexpected(connection.error());
    TurnSender send{**connection};
    if (*exited_at_open) {
        return fail("persistent " + st.display_label + " session is not running. Restart `corvane chat daemon`.");
    }
    if (st.model_label) {
        if (auto sent = send.chunk("model", *st.model_label); !sent) return std::unexpected(sent.error());
    }
    if (st.directory_label) {
        if (auto sent = send.chunk("directory", *st.directory_label); !sent) return std::unexpected(sent.error());
    }

    PersistentTurnState state = PersistentTurnState::Submitting;
    auto interrupt_answer = [&]() -> Result<LocalRunnerOutput> {
        state = PersistentTurnState::Interrupted;
        if (auto sent = interrupt(); !sent) return std::unexpected(sent.error());
        std::string answer = "Interrupt sent to the persistent local CLI session.";
        if (auto sent = send.chunk("status", answer + " State: " + std::string(label(state))); !sent) {
            return std::unexpected(sent.error());
        }
        output::print("\rState     : " + std::string(job_id) + " interrupted\n");
        return answer_output(answer);
    };

    // Local answers.
    if (auto request = ModelSwitchRequest::parse(prompt)) {
        auto answer = switch_model(*request, **connection, send.seq, limits.model_switch);
        if (!answer) return std::unexpected(answer.error());
        return answer_output(std::move(*answer));
    }
    if (auto answer = local_control_output(prompt)) {
        if (auto sent = send.chunk("screen", *answer); !sent) return std::unexpected(sent.error());
        return answer_output(std::move(*answer));
    }
    if (auto resize = parse_resize_prompt(prompt)) {
        std::string answer;
        if (auto* size = std::get_if<TerminalRows>(&*resize)) {
            if (auto resized = resize_terminal(size->rows, size->columns); !resized) {
                return std::unexpected(resized.error());
            }
            answer = "Terminal resized to " + std::to_string(size->rows) + " rows x " + std::to_string(size->columns) +
                     " columns.\n\nState: resized";
        } else {
            answer = std::get<std::string>(*resize);
        }
        if (auto sent = send.chunk("screen", answer); !sent) return std::unexpected(sent.error());
        return answer_output(std::move(answer));
    }
    if (is_interrupt_prompt(prompt)) return interrupt_answer();

    // Submission.
    const bool queued = is_queue_prompt(prompt);
    const auto quiet = queued ? limits.queued_quiet : limits.quiet;
    const auto no_output_limit = queued ? limits.queued_no_output : limits.no_output;
    const bool quiet_completion = st.kind != RunnerKind::Codex;
    auto [typed, submit] = prompt_for_interactive_runner(persistent_submission_prompt(prompt, contextual_prompt));
    state = PersistentTurnState::Submitting;
    if (auto written = write_prompt(typed, submit); !written) return std::unexpected(written.error());
    if (!at_or_after(state, PersistentTurnState::AssistantStreaming)) state = PersistentTurnState::Running;

    const std::string queued_status = "Queued in the persistent " + st.display_label +
                                      " session. Waiting for the local CLI to start this queued turn...";
    std::string latest;
    if (queued) {
        if (auto sent = send.chunk("status", queued_status); !sent) return std::unexpected(sent.error());
        latest = "Queued in the persistent " + st.display_label +
                 " session.\n\nCorvane will stream output here when the local CLI starts the queued turn.";
    }

    std::string snapshot = latest;
    std::string browser_buffer;
    std::size_t bytes_streamed = 0;
    std::set<std::string> events_sent;
    bool output_seen = false;
    bool marker_seen = false;
    bool queued_announced = false;
    bool pause_sent = false;
    std::optional<Clock::time_point> idle_since;
    std::optional<Clock::time_point> maintenance_since;
    const auto turn_start = Clock::now();
    auto last_change = turn_start;
    auto last_activity = turn_start;
    auto last_flush = turn_start;
    auto last_heartbeat = turn_start;

    while (true) {
        if (shutdown.load()) {
            output::print("\rQuit     : interrupting " + st.display_label + " for daemon shutdown\n");
            (void)interrupt();
            return answer_output("Runner shutdown requested before this job completed.", false);
        }
        auto control = (*connection)->poll_control();
        if (!control) return std::unexpected(control.error());
        if (*control) {
            if (std::holds_alternative<InterruptControl>(**control)) return interrupt_answer();
            const std::string& message = std::get<QueueControl>(**control).message;
            std::string text = normalize_remote_runner_command(zenk::text::trim_start(message));
            std::string bytes = st.kind ? "\x1b[200~" + text + "\x1b[201~" : text;
            if (auto written = write_bytes(bytes + "\t"); !written) return std::unexpected(written.error());
            if (auto sent = send.chunk("status", queued_status); !sent) return std::unexpected(sent.error());
            last_change = last_activity = Clock::now();
        }

        std::string chunk;
        switch (st.output->receive(chunk, limits.receive)) {
            case OutputChannel::Received::Disconnected: return fail("persistent runner output channel closed");
            case OutputChannel::Received::Timeout: break;
            case OutputChannel::Received::Chunk: {
                if (auto logged = append_capped_bytes_0600(*log_path, chunk, kRawLogCap); !logged) {
                    return std::unexpected(logged.error());
                }
                auto previous_model = st.model_label;
                auto previous_directory = st.directory_label;
                std::string screen = process_screen_bytes(chunk);
                auto now = Clock::now();
                if (contains_terminal_maintenance_activity(screen)) {
                    last_activity = now;
                    if (!maintenance_since) maintenance_since = now;
                }
                if (st.model_label && st.model_label != previous_model) {
                    if (auto sent = send.chunk("model", *st.model_label); !sent) return std::unexpected(sent.error());
                }
                if (st.directory_label && st.directory_label != previous_directory) {
                    if (auto sent = send.chunk("directory", *st.directory_label); !sent) {
                        return std::unexpected(sent.error());
                    }
                }
                if (contains_codex_completion_marker(screen)) {
                    marker_seen = true;
                    if (!at_or_after(state, PersistentTurnState::Completed)) {
                        state = PersistentTurnState::CompletionObserved;
                    }
                    last_change = now;
                }
                if (output_seen && contains_codex_idle_prompt(screen)) {
                    if (!idle_since) idle_since = now;
                } else {
                    idle_since.reset();
                }
                for (std::string& event : extract_persistent_command_events(screen)) {
                    if (!events_sent.insert(event).second) continue;
                    if (auto sent = send.chunk("command_event", event); !sent) return std::unexpected(sent.error());
                }
                std::string cleaned = clean_terminal_screen(screen);
                if (!cleaned.empty() && cleaned != st.last_screen) {
                    std::string text = extract_turn_text(cleaned, baseline, typed);
                    if (!text.empty()) {
                        if (queued && !queued_announced) {
                            auto sent = send.chunk("queued_subturn_started",
                                                   persistent_queue_subturn_started_message(job_id, st.display_label));
                            if (!sent) return std::unexpected(sent.error());
                            queued_announced = true;
                        }
                        output_seen = true;
                        if (!at_or_after(state, PersistentTurnState::CompletionObserved)) {
                            state = PersistentTurnState::AssistantStreaming;
                        }
                        last_change = now;
                        std::string merged = merge_terminal_snapshot(snapshot, text);
                        std::string delta = changed_line_delta(snapshot, merged);
                        if (!delta.empty()) {
                            if (bytes_streamed < limits.browser_bytes) {
                                std::size_t n = std::min(delta.size(), limits.browser_bytes - bytes_streamed);
                                browser_buffer += zenk::text::decode_utf8_lossy(std::string_view(delta).substr(0, n));
                                bytes_streamed += n;
                                snapshot = merged;
                                latest = merged;
                            } else if (!pause_sent) {
                                browser_buffer = std::string(kPauseNotice);
                                latest = std::string(kPauseNotice);
                                pause_sent = true;
                            }
                        }
                    }
                    st.last_screen = cleaned;
                }
                break;
            }
        }

        auto exited = exited_code();
        if (!exited) return std::unexpected(exited.error());
        if (*exited) return std::unexpected(exited_error(**exited));

        auto now = Clock::now();
        if (now - last_heartbeat >= limits.heartbeat) {
            std::string beat = "Still running " + st.display_label + "... " + elapsed_label(turn_start) + " (" +
                               std::string(label(state)) + ")";
            if (auto sent = send.chunk("status", beat); !sent) return std::unexpected(sent.error());
            last_heartbeat = now;
        }
        if (!browser_buffer.empty() && (browser_buffer.size() > limits.flush_bytes || now - last_flush >= limits.flush)) {
            if (auto sent = send.text_chunks("append", browser_buffer); !sent) return std::unexpected(sent.error());
            browser_buffer.clear();
            last_flush = now;
        }

        bool complete = (marker_seen && now - last_change >= limits.marker_settle) ||
                        (idle_since && now - *idle_since >= limits.idle_settle &&
                         now - last_change >= limits.idle_settle) ||
                        (quiet_completion && output_seen && now - last_change >= quiet);
        if (complete) break;

        std::string failed(label(PersistentTurnState::Failed));
        if (!output_seen && now - turn_start >= no_output_limit && now - last_activity >= no_output_limit) {
            return fail("persistent runner produced no output after " + elapsed_label(turn_start) + " in state " +
                        failed + "; check the local CLI session");
        }
        if (!output_seen && maintenance_since && now - *maintenance_since >= limits.maintenance) {
            return fail("persistent local CLI stayed in startup/update output for " + elapsed_label(turn_start) +
                        " in state " + failed + "; restart the runner after the local CLI finishes updating");
        }
        if (now - turn_start >= limits.turn) {
            return fail("persistent runner turn exceeded " + elapsed_label(turn_start) + " in state " + failed +
                        "; start a fresh daemon if it is stuck");
        }
    }

    // Completion.
    if (state != PersistentTurnState::Interrupted && state != PersistentTurnState::Failed) {
        state = PersistentTurnState::Completed;
    }
    if (!browser_buffer.empty()) {
        if (auto sent = send.text_chunks("append", browser_buffer); !sent) return std::unexpected(sent.error());
    }
    std::string text = extract_turn_text(clean_terminal_screen(screen_text()), baseline, typed);
    if (!text.empty()) latest = merge_terminal_snapshot(latest, text);
    if (!blank(latest)) {
        if (auto sent = send.text_chunks("screen", latest); !sent) return std::unexpected(sent.error());
    }
    output::print("\rState     : " + std::string(job_id) + " " + std::string(label(state)) + "\n");
    return answer_output(blank(latest) ? std::string(kNoOutputAnswer) : latest);
}

}  // namespace corvane::inbox
