/*
 * Takes one inbox job from encrypted prompt to uploaded encrypted result, inside a single
 * coroutine. The prompt is verified and decrypted, joined with context read from the journal, and
 * answered by a local control reply, a local memory answer, a persistent agent or a one-shot
 * process. All four leave their result in the same outcome value, so the steps after that need not
 * know who answered, apart from a label and two flags. Order matters: output files, audit entry
 * and final journal record are written before the upload, and an error on the way ends the job at
 * that step.
 */
#include "corvane/inbox/job_execution.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "corvane/api/client.hpp"
#include "corvane/base64.hpp"
#include "corvane/inbox/audit.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/context_text.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/job_prompt.hpp"
#include "corvane/inbox/job_upload.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/memory_answers.hpp"
#include "corvane/inbox/persistent_turn.hpp"
#include "corvane/inbox/prompt_context.hpp"
#include "corvane/inbox/prompt_payload.hpp"
#include "corvane/inbox/private_files.hpp"
#include "corvane/inbox/repo_graph.hpp"
#include "corvane/inbox/repo_snapshot_reuse.hpp"
#include "corvane/inbox/result_payload.hpp"
#include "corvane/inbox/runner_identity.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "corvane/output/console.hpp"
#include "corvane/runner/agent_output.hpp"
#include "corvane/runner/control_prompts.hpp"
#include "corvane/runner/persistent_runner.hpp"
#include "corvane/runner/pty_runner.hpp"
#include "corvane/runner/runner_commands.hpp"
#include "zenk/text/utf8.hpp"

namespace corvane::inbox {
namespace {

using Clock = std::chrono::steady_clock;

// The leading carriage return moves the cursor back to column zero, so the text starts at the left
// edge even if something was left on the current terminal line.
void status_line(std::string_view text) { output::print("\r" + std::string(text) + "\n"); }


// Folds "failed" and "nothing there" into the same empty value. Use it just for context the prompt
// can do without, because the error is dropped without a message.
template <class T>
std::optional<T> ok_or_nothing(Result<std::optional<T>> result) {
    if (!result) return std::nullopt;
    return std::move(*result);
}

// Turns an absent value into an explicit JSON null, so the metadata key is still present in the
// posted result.
nlohmann::json optional_text(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

// The string goes into the result metadata as "action". It follows the job's runner kind alone, so
// a job answered from local memory with kind Claude still reports "claude_print_direct". The
// return after the switch covers a value outside the listed enumerators.
std::string_view runner_action(RunnerKind kind) {
    switch (kind) {
    case RunnerKind::Codex:
        return "codex_exec_direct";
    case RunnerKind::Claude:
        return "claude_print_direct";
    case RunnerKind::Gemini:
        return "gemini_prompt_direct";
    case RunnerKind::Opencode:
        return "opencode_run_direct";
    }
    return "codex_exec_direct";
}

// Metadata counterpart of runner_action for the "sandbox" key. It is a label chosen by kind;
// nothing here sets up or checks a sandbox.
std::string_view runner_sandbox(RunnerKind kind) {
    switch (kind) {
    case RunnerKind::Codex:
        return "local-codex-config";
    case RunnerKind::Claude:
        return "local-claude-config";
    case RunnerKind::Gemini:
        return "local-gemini-config";
    case RunnerKind::Opencode:
        return "local-opencode-config";
    }
    return "local-codex-config";
}

// Empty output creates no file and yields an empty optional, which is success, not an error;
// execute_job later reports it as local_stdout_written or local_stderr_written false. Pass the
// suffix without its dot: "stderr.txt" becomes ".stderr.txt" here.
Result<std::optional<std::filesystem::path>> write_run_output(std::string_view job_id, std::string_view suffix,
                                                              std::string_view bytes) {
    if (bytes.empty()) return std::optional<std::filesystem::path>{};
    auto path = job_file_path(job_id, "." + std::string(suffix));
    if (!path) return std::unexpected(std::move(path.error()));
    if (auto written = write_bytes_0600(*path, bytes); !written) return std::unexpected(std::move(written.error()));
    return std::optional<std::filesystem::path>(std::move(*path));
}

// Both parameters are taken by value so they live in the coroutine frame across every co_await.
// The pointers inside x are not owned: config, journal and client must be non-null and outlive the
// task, while runner, persistent and repo_snapshots may be null. An error result means the job
// could not be carried through; a runner that ran and reported failure is uploaded as "failed" and
// still returns success.
Task<Result<void>> execute_job(InboxJob job, JobExecution x) {
    const InboxConfig& config = *x.config;
    ChatJournal& journal = *x.journal;
    const api::ApiClient& client = *x.client;
    std::optional<std::string> write_authority;
    if (x.runner != nullptr) write_authority = x.runner->write_authority;

    // 1. Workspace.
    auto job_start = Clock::now();
    if (auto same = check_job_workspace(config, job); !same) co_return std::unexpected(std::move(same.error()));
    // The id later becomes part of local file names through write_run_output, so it is checked
    // before any other use.
    if (auto valid = check_job_id(job.id); !valid) co_return std::unexpected(std::move(valid.error()));

    // 2. Only review jobs run here.
    if (job.mode != "review") {
        status_line("Policy    : " + job.id + " blocked mode " + job.mode);
        nlohmann::json metadata = {{"mode", job.mode},
                                   {"safe_summary", "mode requires future scratch-workspace policy"}};
        // A blocked job is answered without decrypting its prompt and without touching the journal
        // or the audit. Once the refusal is posted the job counts as handled, hence the success
        // result below.
        auto posted = co_await post_result(client, config, job.id, x.runner_session_id, "failed", write_authority,
                                           std::string("mode_requires_future_policy"), std::move(metadata));
        if (!posted) co_return std::unexpected(posted.error().to_error());
        status_line(job.id + " blocked: mode " + job.mode + " is not executable in this daemon");
        co_return Result<void>{};
    }

    // 3. Verify and decrypt.
    auto decrypt_start = Clock::now();
    status_line("Decrypt   : " + job.id + " verifying encrypted prompt");
    auto ciphertext = base64::decode_checked(job.ciphertext, base64::Alphabet::Standard, base64::Padding::With);
    if (!ciphertext) co_return fail(ciphertext.error());
    // The hash covers the decoded bytes, not the base64 text, and is compared before any
    // decryption is tried.
    if (sha256_hex(*ciphertext) != job.ciphertext_sha256) co_return fail("ciphertext hash mismatch");
    auto plaintext = decrypt_prompt(config, job, *ciphertext);
    if (!plaintext) co_return std::unexpected(std::move(plaintext.error()));
    // This second hash covers the whole plaintext, before parsing. It is not interchangeable with
    // the hash stored with the context pack, which covers parsed.prompt alone.
    if (sha256_hex(*plaintext) != job.prompt_sha256) co_return fail("prompt hash mismatch");
    ParsedPrompt parsed = parse_prompt_payload(*plaintext);
    // Journal rows for the job begin here, after both hashes have matched, so a job that fails
    // verification leaves no record from this function.
    if (auto r = journal.record_job_received(job, parsed, x.kind); !r) co_return std::unexpected(std::move(r.error()));
    if (auto r = journal.record_orchestration_child(job, parsed, x.runner_session_id); !r) {
        co_return std::unexpected(std::move(r.error()));
    }
    status_line("Decrypt   : " + job.id + " verified in " + elapsed_label(decrypt_start));

    // 4, 5.
    bool history_request = is_runner_history_hydration_prompt(parsed.prompt);
    // The flag does not choose who answers. It changes the progress messages, the output type and
    // whether a snapshot hash is sent.
    if (history_request) status_line("Hydrate   : " + job.id + " browser requested runner history from local SQLite");
    if (auto r = journal.record_transition(job.id, "decrypted"); !r) co_return std::unexpected(std::move(r.error()));

    // 6. Context; everything but the recent messages is optional.
    auto recent = journal.recent_context(parsed.thread_id, job.id, config.workspace_path, parsed.prompt, x.memory_on,
                                         x.semantic_memory);
    if (!recent) co_return std::unexpected(std::move(recent.error()));
    if (auto timeline = ok_or_nothing(journal.journal_timeline_context(config.workspace_id, job.id, 12))) {
        // Joining the timeline to the recent messages means that both the prompt builder and
        // local_memory_answer below get to see it.
        recent->push_back(std::move(*timeline));
    }
    auto thread_summary = ok_or_nothing(journal.thread_summary_context(config.workspace_id, parsed.thread_id));
    auto workspace_summary = ok_or_nothing(journal.workspace_summary_context(config.workspace_id));
    auto directives = journal.user_directive_context(config.workspace_id);
    // A failed read of the directives gives an empty list, and the job goes on without them.
    std::vector<PromptContextMessage> directive_list = directives ? std::move(*directives) : decltype(directive_list){};
    RepoSnapshotReuse single_job;
    // With no shared object from the caller, a local one serves this job alone. It is declared
    // outside the expression because the reference needs it to stay alive.
    RepoSnapshotReuse& snapshots = x.repo_snapshots != nullptr ? *x.repo_snapshots : single_job;
    auto repo = snapshots.prepare(journal, config.workspace_id, config.workspace_path);
    // A snapshot error is shown but does not stop the job; whatever git_context came back is still
    // passed on below.
    if (repo.snapshot_error) status_line("Context   : repo snapshot skipped: " + repo.snapshot_error->message());
    auto repository = combine_context_sections({
        std::move(repo.git_context),
        ok_or_nothing(journal.repo_symbol_context(config.workspace_id, parsed.prompt)),
        ok_or_nothing(journal.repo_import_context(config.workspace_id, parsed.prompt)),
        ok_or_nothing(journal.repo_call_context(config.workspace_id, parsed.prompt)),
        ok_or_nothing(journal.repo_test_hint_context(config.workspace_id, parsed.prompt)),
    });
    PersistentRunner* persistent = x.persistent;
    std::string_view pack_mode = persistent != nullptr ? kPersistentContextMode : kFreshContextMode;
    ContextPackBuild build = build_contextual_runner_prompt_with_sources(
        parsed, pack_mode, *recent, directive_list, thread_summary, workspace_summary, repository);
    // Recorded before any runner starts, so the journal shows which context was prepared even when
    // the run then fails. The returned id is also sent in the result metadata.
    auto pack_id = journal.record_context_pack(job.id, parsed.thread_id, config.workspace_id, x.runner_session_id,
                                               pack_mode, sha256_hex(parsed.prompt), build);
    if (!pack_id) co_return std::unexpected(std::move(pack_id.error()));
    std::size_t sources = build.items.size();
    status_line("Context   : " + job.id + " pack " + *pack_id + " recorded with " + std::to_string(sources) + " source" +
         (sources == 1 ? "" : "s"));

    // 7, 8. Who answers.
    auto runner_start = Clock::now();
    bool has_command = x.runner_command.has_value();
    // The label names whoever answers and is overwritten below when that changes. A command of
    // {"tool", "--fast"} gives "tool"; an empty command list falls back to the word for the kind,
    // since front() on an empty vector is undefined.
    std::string label = has_command && !x.runner_command->empty() ? x.runner_command->front()
                                                                   : std::string(word(x.kind));
    // Decides later whether stdout goes through browser_stdout_for_runner. Local answers clear it,
    // and the built-in fallback for an exited agent sets it again.
    bool fresh_builtin = persistent == nullptr && !has_command;
    bool persistent_outcome = false;

    // The journal is asked first, and an error from it ends the job. local_memory_answer is
    // consulted when the journal has no answer.
    auto local_answer = journal.local_continuity_answer(parsed, config.workspace_id, job.id, config.workspace_path);
    if (!local_answer) co_return std::unexpected(std::move(local_answer.error()));
    std::optional<std::string> answer = std::move(*local_answer);
    if (!answer) answer = local_memory_answer(parsed, *recent);
    std::optional<std::string> control;
    // Control replies exist just for the fresh built-in runner. With a persistent agent or a
    // custom command the same prompt is handled like any other.
    if (persistent == nullptr && !has_command) control = fresh_mode_model_control_output(parsed.prompt, x.kind, x.model);

    LocalRunnerOutput outcome;
    // Control is tested before the memory answer, so it wins when both are present.
    if (control) {
        label = "corvane-control";
        fresh_builtin = false;
        status_line("Runner    : " + job.id + " using local control; no CLI launch");
        // Empty stderr, exit code 0 and success make a local reply look like a finished run, so
        // the recording and upload steps need no special case.
        outcome = {std::move(*control), "", 0, true};
    } else if (answer) {
        label = "corvane-memory";
        fresh_builtin = false;
        if (history_request) {
            status_line("Hydrate   : " + job.id + " building runner history snapshot; no CLI launch");
        } else {
            status_line("Runner    : " + job.id + " using local SQLite answer; no CLI launch");
        }
        outcome = {std::move(*answer), "", 0, true};
    } else {
        status_line("Runner    : " + job.id + " starting " + label);
        // The context carries bare pointers to the client, config and journal. They stay valid
        // because each run is awaited within this coroutine.
        FreshRunContext context;
        context.client = &client;
        context.config = &config;
        context.runner = x.runner;
        context.runner_session_id = x.runner_session_id;
        context.job_id = job.id;
        context.journal = &journal;
        context.thread_id = parsed.thread_id;
        context.shutdown = x.shutdown;
        context.limits = x.limits;
        // A placeholder that each branch below overwrites; its own value is not read.
        Result<LocalRunnerOutput> ran = LocalRunnerOutput{};
        if (persistent != nullptr) {
            std::string typed_prompt = parsed.prompt;
            std::string contextual = build.prompt;
            // The context is passed without std::move because the fallbacks below may need it
            // again. The one-shot calls do move it, as the last use on their path.
            ran = co_await run_persistent_turn(*persistent, typed_prompt, contextual, context);
            if (!ran && persistent->zenk() != nullptr && is_zenk_runtime_unstable_error(ran.error())) {
                // The zenk runtime broke down: once per runner, the agent
                // moves to a pseudo-terminal and the turn runs again there.
                if (auto fallback = persistent->take_runtime_fallback()) {
                    status_line(
                        "Runner    : persistent terminal backend recovered after instability; continuing locally");
                    auto moved = PtyPersistentRunner::spawn(fallback->command, fallback->working_directory,
                                                            fallback->kind);
                    // Merges a failed spawn and an agent that dies during the startup window into
                    // one result, so a single test covers both.
                    Result<void> alive = moved ? (*moved)->ensure_alive_after_startup(fallback->startup_window)
                                               : Result<void>(std::unexpected(moved.error()));
                    if (!alive) {
                        // The new error replaces the zenk one, so the exit check below decides on
                        // the pseudo-terminal's failure.
                        ran = std::unexpected(std::move(alive.error()));
                    } else {
                        *persistent = PersistentRunner(std::move(*moved));
                        // The replacement was assigned through the caller's pointer, so later
                        // turns with that runner also use the pseudo-terminal.
                        std::string again_prompt = parsed.prompt;
                        std::string again_contextual = build.prompt;
                        ran = co_await run_pty_persistent_turn(*persistent->pty(), again_prompt, again_contextual,
                                                               context);
                    }
                }
            }
            // Set before the one-shot fallback, which leaves it false: an answer from that process
            // is not reported as persistent delivery.
            if (ran) persistent_outcome = true;
            if (!ran && has_command && is_persistent_runner_exit_error(ran.error())) {
                // The agent is gone; this turn runs as a one-shot process,
                // and the daemon restarts the agent before the next one.
                if (x.builtin_persistent) {
                    status_line("Runner    : " + job.id + " persistent " + label + " exited; falling back to fresh " +
                         std::string(word(x.kind)) + " for this turn");
                    label = std::string(word(x.kind)) + "-fresh-fallback";
                    fresh_builtin = true;
                    // The fallback reuses the prompt built for the persistent agent, and the
                    // metadata keeps reporting that pack mode.
                    ran = co_await run_builtin_review_streaming(x.kind, config.workspace_path, build.prompt, x.model,
                                                                x.allow_codex_mcp, std::move(context));
                } else {
                    status_line("Runner    : " + job.id + " persistent " + label +
                         " exited; falling back to one-shot runner command for this turn");
                    label = x.runner_command->empty() ? "runner-fresh-fallback"
                                                      : x.runner_command->front() + "-fresh-fallback";
                    ran = co_await run_command_review_streaming(*x.runner_command, config.workspace_path,
                                                                build.prompt, std::move(context));
                }
            }
        } else if (has_command) {
            ran = co_await run_command_review_streaming(*x.runner_command, config.workspace_path, build.prompt,
                                                        std::move(context));
        } else {
            ran = co_await run_builtin_review_streaming(x.kind, config.workspace_path, build.prompt, x.model,
                                                        x.allow_codex_mcp, std::move(context));
        }
        // Launch and turn errors leave here, before output files, audit, final record and upload.
        // A run that finished unsuccessfully is not such an error and continues with
        // outcome.success false.
        if (!ran) co_return std::unexpected(std::move(ran.error()));
        outcome = std::move(*ran);
    }

    // 10.
    std::string exit_text = outcome.exit_code ? std::to_string(*outcome.exit_code) : "persistent";
    // The time runs from before the local answer lookups, and "persistent" stands in for a missing
    // exit code, which the metadata sends as null.
    status_line("Runner    : " + job.id + " finished " + label + " in " + elapsed_label(runner_start) + " (exit " + exit_text +
         ")");
    std::string status = outcome.success ? "completed" : "failed";
    std::optional<std::string> runner_model;
    std::optional<std::string> runner_directory;
    // Read after the run, so the labels come from the replacement if the agent was moved. They are
    // filled in whenever a persistent runner was supplied, even if a local answer or fallback
    // served this turn.
    if (persistent != nullptr) {
        runner_model = persistent->model_label();
        runner_directory = persistent->directory_label();
    }

    // 11. Outputs.
    auto stdout_path = write_run_output(job.id, "stdout.jsonl", outcome.stdout_text);
    if (!stdout_path) co_return std::unexpected(std::move(stdout_path.error()));
    auto stderr_path = write_run_output(job.id, "stderr.txt", outcome.stderr_text);
    if (!stderr_path) co_return std::unexpected(std::move(stderr_path.error()));
    std::optional<RunnerKind> display_kind = x.kind;
    std::string browser_stdout =
        fresh_builtin ? browser_stdout_for_runner(display_kind, outcome.stdout_text) : outcome.stdout_text;
    // The browser texts are separate from the raw output: files, audit and stdout_bytes use the
    // raw text, while browser_stdout_bytes and the sealed payload use these.
    std::string browser_stderr = stderr_for_browser(display_kind, outcome.success, outcome.stderr_text);
    bool fresh_codex = fresh_builtin && x.kind == RunnerKind::Codex;
    // For example, a persistent Codex agent exits and the built-in fallback answers:
    // persistent_outcome is false and fresh_builtin true, so the result is
    // "streaming_with_encrypted_final".
    std::string output_delivery = persistent_outcome ? "persistent_realtime_with_encrypted_final"
                                  : fresh_codex      ? "streaming_with_encrypted_final"
                                                     : "encrypted_final";
    // The history test comes first, so a history request answered from local memory is reported as
    // "history_snapshot", not "local_continuity_answer".
    std::string output_type = history_request            ? "history_snapshot"
                              : label == "corvane-memory" ? "local_continuity_answer"
                                                          : "assistant_text";
    // Hashes the same bytes that are sealed below. Other jobs send null.
    nlohmann::json snapshot_hash = history_request ? nlohmann::json(sha256_hex(browser_stdout)) : nlohmann::json();
    if (history_request) {
        status_line("Hydrate   : " + job.id + " snapshot ready (" + std::to_string(browser_stdout.size()) + " bytes)");
    }
    // Covers memory answers alone, since no runner was given the journal for them. The lossy
    // decoding replaces invalid UTF-8 in the journal copy; the sealed bytes stay as they were.
    if (label == "corvane-memory" && should_record_prompt_for_continuity(parsed.prompt)) {
        auto recorded = journal.record_stream(job.id, parsed.thread_id, 0, "stdout",
                                              zenk::text::decode_utf8_lossy(browser_stdout));
        if (!recorded) co_return std::unexpected(std::move(recorded.error()));
    }

    // 12. Seal.
    auto sealed = encrypt_result_payload(config, browser_stdout, browser_stderr);
    if (!sealed) co_return std::unexpected(std::move(sealed.error()));

    // 13, 14. Audit.
    auto upload_start = Clock::now();
    // The upload timer is already running, so the "uploaded in" time also includes the audit and
    // the final journal record.
    status_line("Result    : " + job.id + " uploading encrypted result");
    auto audit = audit_for_job(job, status, outcome.exit_code, outcome.stdout_text.size(), outcome.stderr_text.size());
    if (!audit) co_return std::unexpected(std::move(audit.error()));
    // A failed audit write stops the job before the upload, which is why the metadata can state
    // local_audit_written as a constant true.
    if (auto written = write_audit(*audit); !written) co_return std::unexpected(std::move(written.error()));

    // 15.
    std::optional<std::string_view> model_view, directory_view;
    // These views point into runner_model and runner_directory, which must stay unchanged until
    // record_final has returned.
    if (runner_model) model_view = *runner_model;
    if (runner_directory) directory_view = *runner_directory;
    // The final state is stored before the upload, so a failed upload leaves a journal that
    // already holds the status and output paths.
    if (auto r = journal.record_final(job.id, status, model_view, directory_view, *stdout_path, *stderr_path); !r) {
        co_return std::unexpected(std::move(r.error()));
    }

    // 16. A plain map: members in key order.
    nlohmann::json metadata = {
        {"mode", job.mode},
        {"action", runner_action(x.kind)},
        {"runner", label},
        {"runner_model", optional_text(runner_model)},
        {"runner_directory", optional_text(runner_directory)},
        {"sandbox", runner_sandbox(x.kind)},
        {"ephemeral", true},
        {"stdout_bytes", outcome.stdout_text.size()},
        {"stderr_bytes", outcome.stderr_text.size()},
        {"browser_stdout_bytes", browser_stdout.size()},
        {"browser_stderr_bytes", browser_stderr.size()},
        {"exit_code", outcome.exit_code ? nlohmann::json(*outcome.exit_code) : nlohmann::json(nullptr)},
        {"safe_summary", optional_text(safe_summary_for_prompt(parsed.prompt, outcome.stdout_text))},
        {"context_pack_id", *pack_id},
        {"context_pack_mode", pack_mode},
        {"context_pack_sources", sources},
        {"context_source", sources == 0 ? "current_prompt_only" : "runner_sqlite_context_pack"},
        {"encrypted_result", std::move(*sealed)},
        {"encrypted_result_omitted", false},
        {"omitted_reason", ""},
        {"browser_output_note", fresh_codex ? "Live command events streamed over the encrypted realtime channel. Final "
                                              "assistant text is included in the encrypted completion payload."
                                            : ""},
        {"output_delivery", output_delivery},
        {"execution", "direct_local_runner"},
        {"output_type", output_type},
        {"source_label", label == "corvane-memory" ? "local SQLite" : ""},
        {"hydration_snapshot_sha256", snapshot_hash},
        {"local_audit_written", true},
        {"local_stdout_written", stdout_path->has_value()},
        {"local_stderr_written", stderr_path->has_value()},
    };
    std::optional<std::string> error_message;
    // Depends on the success flag, not the exit code, so it is also set when a failed run has no
    // code. It names the kind, not the label.
    if (!outcome.success) error_message = std::string(word(x.kind)) + "_exit_nonzero";

    // 17, 18.
    auto uploaded = co_await post_result_with_oversize_fallback(client, config, x.runner_session_id, job.id, status,
                                                                write_authority, error_message, std::move(metadata));
    if (!uploaded) co_return std::unexpected(uploaded.error().to_error());
    status_line("Result    : " + job.id + " uploaded in " + elapsed_label(upload_start));
    status_line("Job       : " + job.id + " " + status + " in " + elapsed_label(job_start));
    co_return Result<void>{};
}

}  // namespace corvane::inbox
