/*
 * Runs one turn of a persistent agent: it types the prompt, polls until the turn seems finished,
 * and streams what changes on the way. Each round looks at shutdown, control requests, the screen
 * and the agent's exit, then sends what is due and tests for completion before the time limits.
 * The end of a turn is inferred from a marker, an idle prompt or silence, each of which must hold
 * for a while. Chunks go through one `TurnSender`, which numbers them, and a failed call ends the
 * turn with its error.
 */
#include "corvane/runner/turn_loop.hpp"

#include <chrono>
#include <set>

#include "corvane/inbox/stream_send.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "corvane/output/console.hpp"
#include "corvane/runner/capped_log.hpp"
#include "corvane/runner/screen_text.hpp"
#include "corvane/runner/turn_text.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPauseNotice = "[Browser stream paused. Full output stayed on the paired computer.]";
constexpr std::uint64_t kRawLogCap = 1'048'576;

bool blank(std::string_view text) { return zenk::text::trim(text).empty(); }

// Compares the numeric values, so the enumerators must stay declared in the order a turn passes
// through them.
bool at_or_after(PersistentTurnState state, PersistentTurnState other) {
    return static_cast<int>(state) >= static_cast<int>(other);
}

LocalRunnerOutput loop_answer_output(std::string text, bool success = true) {
    return LocalRunnerOutput{std::move(text), std::string(), std::nullopt, success};
}

}  // namespace

Task<Result<void>> BlockingTurnStream::send_chunk(std::string kind, std::string text, std::int64_t seq) {
    // A plain call without suspension: the thread is held until the stream returns.
    co_return stream_.send_chunk(kind, text, seq);
}

Task<Result<std::optional<RunnerControlPrompt>>> BlockingTurnStream::poll_control() {
    co_return stream_.poll_control();
}

Task<Result<void>> TurnSender::chunk(std::string kind, std::string text) {
    auto sent = co_await stream_.send_chunk(kind, text, seq_);
    if (!sent) co_return sent;
    // The number moves on after a successful send, so a chunk that failed leaves no gap in the
    // sequence.
    ++seq_;
    co_return Result<void>{};
}

Task<Result<void>> TurnSender::text_chunks(std::string kind, std::string text) {
    std::vector<std::string> pieces = split_stream_text(text);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // A long screen goes out as one "screen" chunk followed by "append" chunks: three pieces
        // are sent as screen, append, append. Other kinds keep their name for each piece.
        std::string piece_kind = (i > 0 && kind == "screen") ? std::string("append") : kind;
        auto sent = co_await chunk(piece_kind, pieces[i]);
        if (!sent) co_return sent;
    }
    co_return Result<void>{};
}

Task<Result<LocalRunnerOutput>> interrupt_turn(TurnAgent& agent, TurnSender& send, std::string job_id) {
    // The agent is interrupted before anything is reported, so no "interrupted" status goes out if
    // that call fails.
    auto interrupted = co_await agent.interrupt();
    if (!interrupted) co_return std::unexpected(std::move(interrupted.error()));
    std::string answer(kInterruptAnswer);
    std::string kind = "status";
    std::string status = answer + " State: " + std::string(label(PersistentTurnState::Interrupted));
    auto sent = co_await send.chunk(kind, status);
    if (!sent) co_return std::unexpected(std::move(sent.error()));
    output::print("\rState     : " + job_id + " interrupted\n");
    co_return loop_answer_output(std::move(answer));
}

Task<Result<LocalRunnerOutput>> run_turn_poll_loop(TurnAgent& agent, TurnSender& send, TurnLoopInput in) {
    // `in` is held by value in the coroutine frame, so this reference stays valid across
    // suspensions. `agent` and `send` are references that the caller must keep alive until the
    // task ends.
    const PersistentTurnLimits& limits = in.limits;
    // Names for the chunk kinds: arguments of an awaited call are named
    // values, never temporaries.
    std::string kind_status = "status";
    std::string kind_model = "model";
    std::string kind_directory = "directory";
    std::string kind_event = "command_event";
    std::string kind_queued = "queued_subturn_started";
    std::string kind_append = "append";
    std::string kind_screen = "screen";

    // Submission.
    const bool queued = is_queue_prompt(in.prompt);
    // A queued prompt has its own limits because it may have to wait for the agent to start it.
    const auto quiet = queued ? limits.queued_quiet : limits.quiet;
    const auto no_output_limit = queued ? limits.queued_no_output : limits.no_output;
    // For Codex, silence does not end a turn; it takes the completion marker or the idle prompt.
    const bool quiet_completion = agent.kind() != RunnerKind::Codex;
    std::pair<std::string, std::string_view> typed_submit =
        prompt_for_interactive_runner(persistent_submission_prompt(in.prompt, in.contextual_prompt));
    const std::string typed = std::move(typed_submit.first);
    // Copies the submit keys into an owned string, as a named value for the awaited call.
    std::string submit(typed_submit.second);
    PersistentTurnState state = PersistentTurnState::Submitting;
    if (auto written = co_await agent.type_prompt(typed, submit); !written) {
        co_return std::unexpected(std::move(written.error()));
    }
    state = PersistentTurnState::Running;

    const std::string queued_status = "Queued in the persistent " + agent.display_label() +
                                      " session. Waiting for the local CLI to start this queued turn...";
    std::string latest;
    if (queued) {
        if (auto sent = co_await send.chunk(kind_status, queued_status); !sent) {
            co_return std::unexpected(std::move(sent.error()));
        }
        latest = "Queued in the persistent " + agent.display_label() +
                 " session.\n\nCorvane will stream output here when the local CLI starts the queued turn.";
    }

    // `snapshot` is the base against which new text is compared, and `latest` is what the closing
    // screen and the answer are built from. For a queued prompt both start as the waiting note.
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
    // The clocks differ in purpose: `last_change` drives the settle and quiet times, while
    // `last_activity` holds off the no-output failure.
    auto last_change = turn_start;
    auto last_activity = turn_start;
    auto last_flush = turn_start;
    auto last_heartbeat = turn_start;

    while (true) {
        // Tested first in each round, so a shutdown is noticed before more input is typed; the
        // result of detaching becomes the result of the turn.
        if (in.shutdown != nullptr && in.shutdown->load(std::memory_order_acquire)) {
            co_return co_await agent.detach_for_shutdown();
        }
        auto control = co_await send.stream().poll_control();
        if (!control) co_return std::unexpected(std::move(control.error()));
        if (*control) {
            if (std::holds_alternative<InterruptControl>(**control)) {
                co_return co_await interrupt_turn(agent, send, in.job_id);
            }
            std::string queue_prompt = "/queue " + std::get<QueueControl>(**control).message;
            std::pair<std::string, std::string_view> queued_text = prompt_for_interactive_runner(queue_prompt);
            std::string queued_submit(queued_text.second);
            if (auto written = co_await agent.type_prompt(queued_text.first, queued_submit); !written) {
                co_return std::unexpected(std::move(written.error()));
            }
            if (auto sent = co_await send.chunk(kind_status, queued_status); !sent) {
                co_return std::unexpected(std::move(sent.error()));
            }
            // Restarts both clocks, so the silence before the queued message was typed does not
            // count towards ending the turn or failing it.
            last_change = last_activity = Clock::now();
        }

        // Copies the labels before the next screen is read, so a comparison afterwards shows
        // whether they changed and an unchanged label is not sent again.
        std::optional<std::string> previous_model = agent.model_label();
        std::optional<std::string> previous_directory = agent.directory_label();
        auto looked = co_await agent.next_screen();
        if (!looked) co_return std::unexpected(std::move(looked.error()));
        // Without a screen this round, the exit check and the timers below still run.
        if (*looked) {
            const std::string& screen = (*looked)->screen;
            if (auto logged = append_capped_bytes_0600(in.raw_log, (*looked)->log_bytes, kRawLogCap); !logged) {
                co_return std::unexpected(std::move(logged.error()));
            }
            auto now = Clock::now();
            if (contains_terminal_maintenance_activity(screen)) {
                last_activity = now;
                // Set at the first sighting and not moved afterwards, so the maintenance limit
                // counts from there however often the activity shows up.
                if (!maintenance_since) maintenance_since = now;
            }
            if (agent.model_label() && agent.model_label() != previous_model) {
                std::string model = *agent.model_label();
                if (auto sent = co_await send.chunk(kind_model, model); !sent) {
                    co_return std::unexpected(std::move(sent.error()));
                }
            }
            if (agent.directory_label() && agent.directory_label() != previous_directory) {
                std::string directory = *agent.directory_label();
                if (auto sent = co_await send.chunk(kind_directory, directory); !sent) {
                    co_return std::unexpected(std::move(sent.error()));
                }
            }
            if (contains_codex_completion_marker(screen)) {
                // Stays set for the rest of the turn. Each screen with the marker restarts
                // `last_change`, so the settle time leaves room for text that arrives late.
                marker_seen = true;
                if (!at_or_after(state, PersistentTurnState::Completed)) state = PersistentTurnState::CompletionObserved;
                last_change = now;
            }
            // The idle prompt counts after output has been seen, because it can also be on the
            // screen before the answer begins. A screen without it starts the wait afresh.
            if (output_seen && contains_codex_idle_prompt(screen)) {
                if (!idle_since) idle_since = now;
            } else {
                idle_since.reset();
            }
            for (std::string& event : extract_persistent_command_events(screen)) {
                // The same command stays visible over many screens, so an event with the same text
                // is sent once per turn.
                if (!events_sent.insert(event).second) continue;
                if (auto sent = co_await send.chunk(kind_event, event); !sent) {
                    co_return std::unexpected(std::move(sent.error()));
                }
            }
            std::string cleaned = clean_terminal_screen(screen);
            // Compares cleaned text, so a screen that differs just in spinners or other chrome
            // does not count as new output.
            if (!cleaned.empty() && cleaned != agent.last_screen()) {
                std::string text(zenk::text::trim(extract_turn_text(cleaned, in.baseline, typed)));
                if (!text.empty()) {
                    // The first readable text shows that the queued turn has begun; the notice
                    // goes out once, ahead of that text.
                    if (queued && !queued_announced) {
                        std::string notice = persistent_queue_subturn_started_message(in.job_id, agent.display_label());
                        if (auto sent = co_await send.chunk(kind_queued, notice); !sent) {
                            co_return std::unexpected(std::move(sent.error()));
                        }
                        queued_announced = true;
                    }
                    output_seen = true;
                    // Text that arrives after the marker must not move the state back to
                    // streaming.
                    if (!at_or_after(state, PersistentTurnState::CompletionObserved)) {
                        state = PersistentTurnState::AssistantStreaming;
                    }
                    last_change = now;
                    std::string merged = merge_terminal_snapshot(snapshot, text);
                    std::string delta = changed_line_delta(snapshot, merged);
                    if (!delta.empty()) {
                        if (bytes_streamed < limits.browser_bytes) {
                            // Cuts the delta to what is left of the budget: with a limit of 100
                            // bytes and 90 used, a 30-byte delta gives 10. The cut can split a
                            // UTF-8 character, hence the lossy decoding, and the count is of bytes
                            // before decoding.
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
                // Moves `cleaned` away, so this must stay its last use.
                agent.set_last_screen(std::move(cleaned));
            }
        }

        auto exited = co_await agent.exited();
        if (!exited) co_return std::unexpected(std::move(exited.error()));
        // The outer result says whether the check worked, the inner value whether the agent has
        // gone; the turn ends with an error in both cases.
        if (*exited) co_return std::unexpected(std::move(**exited));

        // Read again because the awaits above take time. The heartbeat, the flush, completion and
        // the limits share this one reading.
        auto now = Clock::now();
        if (now - last_heartbeat >= limits.heartbeat) {
            std::string beat = "Still running " + agent.display_label() + "... " + elapsed_label(turn_start) + " (" +
                               std::string(label(state)) + ")";
            if (auto sent = co_await send.chunk(kind_status, beat); !sent) {
                co_return std::unexpected(std::move(sent.error()));
            }
            last_heartbeat = now;
        }
        if (!browser_buffer.empty() &&
            (browser_buffer.size() > limits.flush_bytes || now - last_flush >= limits.flush)) {
            std::string waiting = std::move(browser_buffer);
            // A moved-from string has no guaranteed content, so it is cleared before it is filled
            // again.
            browser_buffer.clear();
            if (auto sent = co_await send.text_chunks(kind_append, waiting); !sent) {
                co_return std::unexpected(std::move(sent.error()));
            }
            last_flush = now;
        }

        // Three ways to finish: the marker plus a settled screen, the idle prompt plus a settled
        // screen, or plain silence for agents other than Codex. With an `idle_settle` of 2 s, a
        // prompt seen at 10 s and text last changed at 11 s, the second way completes at 13 s.
        bool complete =
            (marker_seen && now - last_change >= limits.marker_settle) ||
            (idle_since && now - *idle_since >= limits.idle_settle && now - last_change >= limits.idle_settle) ||
            (quiet_completion && output_seen && now - last_change >= quiet);
        if (complete) break;

        std::string failed(label(PersistentTurnState::Failed));
        // Both times must run out. Startup or update activity keeps moving `last_activity`, so a
        // CLI that is busy updating does not fail here; the maintenance limit below bounds that
        // case.
        if (!output_seen && now - turn_start >= no_output_limit && now - last_activity >= no_output_limit) {
            co_return fail("persistent runner produced no output after " + elapsed_label(turn_start) + " in state " +
                           failed + "; check the local CLI session");
        }
        if (!output_seen && maintenance_since && now - *maintenance_since >= limits.maintenance) {
            co_return fail("persistent local CLI stayed in startup/update output for " + elapsed_label(turn_start) +
                           " in state " + failed + "; restart the runner after the local CLI finishes updating");
        }
        // Applies even while output flows. It comes after the completion test, so a turn that
        // finishes in this round still succeeds.
        if (now - turn_start >= limits.turn) {
            co_return fail("persistent runner turn exceeded " + elapsed_label(turn_start) + " in state " + failed +
                           "; start a fresh daemon if it is stuck");
        }
    }

    // Completion.
    state = PersistentTurnState::Completed;
    // Sends the waiting text before the closing screen, so the appended pieces keep their place in
    // the sequence.
    if (!browser_buffer.empty()) {
        if (auto sent = co_await send.text_chunks(kind_append, browser_buffer); !sent) {
            co_return std::unexpected(std::move(sent.error()));
        }
    }
    // Reads the screen once more to catch text that came after the last poll. This text is not
    // held to the `browser_bytes` budget.
    auto final_screen = co_await agent.current_screen();
    if (!final_screen) co_return std::unexpected(std::move(final_screen.error()));
    std::string text(zenk::text::trim(extract_turn_text(clean_terminal_screen(*final_screen), in.baseline, typed)));
    // If the final screen holds no readable text, what was gathered during the turn stands.
    if (!text.empty()) latest = merge_terminal_snapshot(latest, text);
    if (!blank(latest)) {
        if (auto sent = co_await send.text_chunks(kind_screen, latest); !sent) {
            co_return std::unexpected(std::move(sent.error()));
        }
    }
    output::print("\rState     : " + in.job_id + " " + std::string(label(state)) + "\n");
    // A turn without readable text still counts as a success and returns the agent's own wording
    // for that case.
    co_return loop_answer_output(blank(latest) ? std::string(agent.nothing_readable_answer()) : latest);
}

}  // namespace corvane::inbox
