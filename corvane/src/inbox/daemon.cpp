#include "corvane/inbox/daemon.hpp"

#include <cerrno>
#include <chrono>
#include <set>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>

#include "corvane/api/client.hpp"
#include "corvane/crypto.hpp"
#include "corvane/inbox/audit.hpp"
#include "corvane/inbox/codex_import.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/daemon_header.hpp"
#include "corvane/inbox/daemon_shutdown.hpp"
#include "corvane/inbox/daemon_status.hpp"
#include "corvane/inbox/handlers.hpp"
#include "corvane/inbox/job_execution.hpp"
#include "corvane/inbox/job_upload.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/memory.hpp"
#include "corvane/inbox/realtime_channel.hpp"
#include "corvane/inbox/repo_snapshot_reuse.hpp"
#include "corvane/inbox/runner_identity.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "corvane/inbox/unfinished_jobs.hpp"
#include "corvane/output/console.hpp"
#include "corvane/runner/persistent_runner.hpp"
#include "corvane/runner/pty_runner.hpp"
#include "corvane/runner/runner_commands.hpp"
#include "zenk/text/os_error.hpp"

namespace corvane::inbox {
namespace {

using namespace boost::asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kCliVersion = "0.2.42";
constexpr auto kClientTimeout = std::chrono::seconds(30);
constexpr std::string_view kQuitNotice = "\rQuit     : shutting down Corvane Chat runner\n";
constexpr std::string_view kRemedy = ". Check Setup, reset pairing if needed, then run `corvane chat pair` again.";

// A pass's error, with the service's refusal when it was one. An error of
// the persistent agent's exit check or restart ends the daemon at once.
struct PassError {
    Error error;
    std::optional<api::ApiClientError> api;
    bool runner = false;
};

PassError from_api(api::ApiClientError error) {
    Error as_error = error.to_error();
    return {std::move(as_error), std::move(error)};
}

enum class PassOutcome { JobsReceived, NoJobs };

struct Daemon {
    DaemonArgs args;
    InboxConfig config;
    std::string api_base;
    api::ApiClient client;
    ChatJournal journal;
    RunnerRealtimeInfo identity;
    std::optional<std::vector<std::string>> runner_command;
    bool builtin_persistent = false;
    std::optional<RunnerKind> spawn_kind;
    PersistentStartup startup;  // how the persistent runner starts and restarts
    std::unique_ptr<PersistentRunner> persistent;
    ShutdownFlag shutdown;
    std::optional<DaemonShortcuts> shortcuts;
    std::string runner_session_id;
    DaemonStatusPrinter printer;
    bool quit_notice_printed = false;
    // Ids already reported as refused (not plain names, run before, not
    // recordable), and list entries that were no jobs ("#" and a
    // fingerprint when they had no id): each is reported once however
    // often it is listed.
    std::set<std::string> refused_job_ids;
    RepoSnapshotReuse repo_snapshots;
    // Held from before the first claim until the daemon stops: claims of a
    // daemon without it are answered for it (unfinished_jobs.hpp).
    SessionClaim presence;

    bool shutting_down() const { return shutdown->load(std::memory_order_acquire); }

    void quit_notice() {
        if (quit_notice_printed) return;
        quit_notice_printed = true;
        output::print(kQuitNotice);
    }

    api::HttpHeaders session_headers(bool with_write_authority) const {
        api::HttpHeaders headers{{"x-corvane-inbox-poll-token", config.poll_token},
                                 {"x-corvane-inbox-runner-session", runner_session_id}};
        if (with_write_authority) headers.emplace_back("x-corvane-runner-write-authority", identity.write_authority);
        headers.emplace_back("x-corvane-cli-version", std::string(kCliVersion));
        return headers;
    }
};

Task<api::ApiResult<nlohmann::json>> list_jobs(Daemon* d) {
    std::string path = "/inbox/devices/" + d->config.device_id +
                       "/jobs?runner_handle=" + api::percent_encode_component(d->identity.runner_handle) +
                       "&write_authority=" + api::percent_encode_component(d->identity.write_authority);
    auto reply = co_await d->client.request_json_with_headers(api::HttpMethod::Get, std::move(path), std::nullopt,
                                                             d->session_headers(true));
    co_return reply;
}

Task<Result<void>> release_runner_session(Daemon* d) {
    nlohmann::json body = {{"device_id", d->config.device_id}};
    auto reply = co_await d->client.request_json_with_headers(
        api::HttpMethod::Post, "/inbox/devices/" + d->config.device_id + "/runner/disconnect", std::move(body),
        d->session_headers(false));
    if (!reply) co_return std::unexpected(reply.error().to_error());
    co_return Result<void>{};
}

// A new agent in place of one that exited.
Task<Result<void>> restart_persistent_runner(Daemon* d, std::string reason) {
    PersistentStartup startup = d->startup;
    co_return co_await restart_persistent_runner_after_exit(std::move(reason), d->persistent, std::move(startup));
}

// Restarts the persistent agent when it has exited (or its zenk server has
// gone). An error here ends the daemon without the release request.
Task<Result<void>> recover_persistent_runner_if_exited(Daemon* d) {
    if (!d->runner_command || !d->persistent) co_return Result<void>{};
    auto reason = co_await d->persistent->exit_reason();
    if (!reason) co_return std::unexpected(std::move(reason.error()));
    if (!*reason) co_return Result<void>{};
    co_return co_await restart_persistent_runner(d, std::move(**reason));
}

// Reports a refused job once per daemon however often it is listed.
void refused_once(Daemon* d, const std::string& id, const std::string& line) {
    if (d->refused_job_ids.insert(id).second) output::print(line);
}

// Marks a job answered once the service has its result: should the service
// list it again, it is not run again. A claim left open is answered as
// failed by the next daemon.
void close_claim(Daemon* d, const std::string& id) {
    if (auto closed = d->journal.close_job_claim(id); !closed) {
        output::print("\rJournal   : " + id + " not marked as answered: " + closed.error().message() + "\n");
    }
}

// What the daemon leaves behind when it stops: the workspace's shared agent
// session stays for the next daemon to adopt; a session of a further place
// (another daemon drives the shared one) ends with this daemon. The
// presence goes: a claim left open (its answer did not reach the service)
// is answered by the next daemon.
Task<void> stop_persistent_runner(Daemon* d) {
    d->presence.remove_file();
    if (!d->persistent) co_return;
    if (auto* zenk = d->persistent->zenk(); zenk != nullptr && zenk->further_place()) co_await zenk->kill_session();
}

// Gives back the claim of a job that never reached an agent, so that it can
// run later.
void give_back_claim(Daemon* d, const std::string& id) {
    if (auto released = d->journal.release_job_claim(id, d->runner_session_id); !released) {
        output::print("\rJournal   : " + id + " claim not given back: " + released.error().message() + "\n");
    }
}

// Reports an entry of the job list that is no job, and answers it as failed
// when it has an id, once per `key` however often it is listed: otherwise it
// would stay queued at the service and come back in every listing.
Task<void> refuse_entry(Daemon* d, std::string key, RefusedJobEntry entry) {
    if (!d->refused_job_ids.insert(std::move(key)).second) co_return;
    output::print("\rJob       : skipped: " + entry.reason + "\n");
    if (!entry.id) co_return;
    auto posted = co_await post_failed_before_completion(d->client, d->config, *entry.id, d->runner_session_id,
                                                         d->identity.write_authority, entry.mode, entry.reason);
    // An id the service itself cannot route is no reason to stop serving
    // the others.
    if (!posted) output::print("\rJob       : refused job not answered: " + posted.error().to_string() + "\n");
}

// One job of a pass. An error ends the pass.
Task<std::optional<PassError>> handle_job(Daemon* d, InboxJob job) {
    auto job_start = Clock::now();
    // The id names local files: anything but a plain name is refused before
    // it is used for one. The job is answered as failed, once per store, by
    // the result call (which carries the id only as an encoded path
    // segment), or it would stay queued at the service and come back in
    // every listing. Its id is not printed.
    if (auto valid = check_job_id(job.id); !valid) {
        if (!d->refused_job_ids.insert(job.id).second) co_return std::nullopt;
        auto taken = d->journal.claim_job_run(job, d->runner_session_id);
        if (taken && *taken != JobClaim::Taken) co_return std::nullopt;
        std::string reason = valid.error().message();
        output::print("\rJob       : skipped: " + reason + "\n");
        auto posted = co_await post_failed_before_completion(d->client, d->config, job.id, d->runner_session_id,
                                                             d->identity.write_authority, job.mode, reason);
        // An id the service itself cannot route is no reason to stop serving
        // the others.
        if (!posted) output::print("\rJob       : refused job not answered: " + posted.error().to_string() + "\n");
        if (taken && posted) close_claim(d, job.id);
        if (taken && !posted) give_back_claim(d, job.id);
        co_return std::nullopt;
    }
    // A job runs at most once per store: the journal records the claim, or
    // refuses it for a job it knows, in one step before anything else
    // happens to the job, whatever the service lists and whichever daemon
    // of the store asks. A job whose claim cannot be recorded is not run
    // (nor claimed at the service); a later pass tries again.
    auto taken = d->journal.claim_job_run(job, d->runner_session_id);
    if (!taken) {
        refused_once(d, job.id,
                     "\rJob       : " + job.id + " not run: the journal cannot record it: " +
                         taken.error().message() + "\n");
        co_return std::nullopt;
    }
    if (*taken == JobClaim::AlreadyAnswered) {
        refused_once(d, job.id, "\rJob       : " + job.id + " skipped: already answered; a job runs once\n");
        co_return std::nullopt;
    }
    if (*taken == JobClaim::AlreadyTaken) {
        refused_once(d, job.id,
                     "\rJob       : " + job.id +
                         " skipped: already taken by a runner of this computer; a job runs once\n");
        co_return std::nullopt;
    }
    output::print("\rJob       : " + job.id + " received\n");
    if (job.target_runner_handle && !job.target_runner_handle->empty()) {
        output::print("\rTarget    : " + *job.target_runner_handle + "\n");
    }
    // The agent may have exited, or lost its zenk server, since the pass
    // began or during the job before: this job goes to a new one.
    if (auto recovered = co_await recover_persistent_runner_if_exited(d); !recovered) {
        give_back_claim(d, job.id);
        co_return PassError{std::move(recovered.error()), {}, true};
    }
    auto claim_start = Clock::now();
    output::print("\rClaim     : " + job.id + " claiming\n");
    auto claimed = co_await claim_job(d->client, d->config, job.id, d->runner_session_id, d->identity.write_authority);
    if (!claimed) {
        give_back_claim(d, job.id);
        co_return from_api(std::move(claimed.error()));
    }
    output::print("\rClaim     : " + job.id + " claimed in " + elapsed_label(claim_start) + "\n");

    JobExecution execution;
    execution.client = &d->client;
    execution.config = &d->config;
    execution.journal = &d->journal;
    execution.runner = &d->identity;
    execution.shutdown = d->shutdown;
    execution.runner_session_id = d->runner_session_id;
    execution.kind = d->args.runner;
    execution.runner_command = d->runner_command;
    execution.persistent = d->persistent.get();
    execution.repo_snapshots = &d->repo_snapshots;
    execution.builtin_persistent = d->builtin_persistent;
    execution.model = d->args.model;
    execution.allow_codex_mcp = d->args.allow_codex_mcp;
    execution.memory_on = d->args.memory != MemoryMode::Off;
    execution.semantic_memory = d->args.semantic_memory;
    std::string mode = job.mode;
    std::string id = job.id;
    auto executed = co_await execute_job(std::move(job), std::move(execution));
    if (executed) {
        close_claim(d, id);
        co_return std::nullopt;
    }

    std::string text = executed.error().message();
    auto posted = co_await post_failed_before_completion(d->client, d->config, id, d->runner_session_id,
                                                         d->identity.write_authority, mode, text);
    if (!posted) co_return from_api(std::move(posted.error()));
    // The job's own row, where the journal received it.
    if (auto marked = d->journal.record_transition(id, "failed"); !marked) {
        output::print("\rJournal   : " + id + " not marked as failed: " + marked.error().message() + "\n");
    }
    close_claim(d, id);
    output::print("\rJob       : " + id + " failed after " + elapsed_label(job_start) + ": " + text + "\n");
    if (text.find("realtime WebSocket") != std::string::npos) co_return PassError{std::move(executed.error()), {}};
    co_return std::nullopt;
}

Task<std::expected<PassOutcome, PassError>> poll_once(Daemon* d) {
    auto raced = co_await (list_jobs(d) || wait_for_daemon_shutdown(d->shutdown));
    if (raced.index() == 1) co_return PassOutcome::JobsReceived;
    auto reply = std::get<0>(std::move(raced));
    if (!reply) co_return std::unexpected(from_api(std::move(reply.error())));
    auto jobs = JobsResponse::from_json(std::move(*reply));
    if (!jobs) co_return std::unexpected(PassError{std::move(jobs.error()), {}});
    if (jobs->results.empty() && jobs->refused.empty()) co_return PassOutcome::NoJobs;
    std::size_t count = jobs->results.size() + jobs->refused.size();
    output::print("Queue     : received " + std::to_string(count) + " encrypted chat job" + (count == 1 ? "" : "s") +
                  "\n");
    // A malformed entry is the service's fault, not the jobs' beside it.
    for (auto& entry : jobs->refused) {
        std::string key = entry.id ? *entry.id : "#" + std::to_string(entry.fingerprint);
        co_await refuse_entry(d, std::move(key), std::move(entry));
    }
    for (auto& job : jobs->results) {
        if (d->shutting_down()) break;
        auto failed = co_await handle_job(d, std::move(job));
        if (failed) co_return std::unexpected(std::move(*failed));
    }
    co_return PassOutcome::JobsReceived;
}

// How the loop ended: an error or none; a failed runner ends the daemon
// without the release request.
struct LoopEnd {
    std::optional<Error> error;
    bool release = true;
};

Task<LoopEnd> run_loop(Daemon* d) {
    for (;;) {
        if (d->shutting_down()) {
            d->quit_notice();
            co_return LoopEnd{};
        }
        if (auto recovered = co_await recover_persistent_runner_if_exited(d); !recovered) {
            co_return LoopEnd{std::move(recovered.error()), false};
        }
        auto pass = co_await poll_once(d);
        if (!pass && pass.error().runner) co_return LoopEnd{std::move(pass.error().error), false};
        if (!pass) {
            const api::ApiClientError* api_error = pass.error().api ? &*pass.error().api : nullptr;
            if (!is_pairing_or_auth_error(api_error) || d->args.once) co_return LoopEnd{std::move(pass.error().error)};
            d->printer.pairing_error(pairing_status_label(api_error),
                                     pairing_status_detail(pass.error().error, api_error) + std::string(kRemedy));
        } else if (*pass == PassOutcome::JobsReceived) {
            d->printer.activity();
        } else {
            d->printer.idle(true, d->args.poll_seconds);
        }
        if (d->shutting_down()) {
            d->quit_notice();
            co_return LoopEnd{};
        }
        if (d->args.once) co_return LoopEnd{};
        auto wake = co_await wait_for_realtime_wake(d->api_base, d->config, &d->identity, d->runner_session_id,
                                                    d->shortcuts ? &*d->shortcuts : nullptr, d->persistent.get(),
                                                    d->shutdown);
        if (!wake) co_return LoopEnd{std::move(wake.error())};
        if (wake->kind == RealtimeWake::Kind::Shutdown) {
            // The wait printed the notice itself.
            d->quit_notice_printed = true;
            co_return LoopEnd{};
        }
        if (wake->kind == RealtimeWake::Kind::Dropped) {
            output::print("\rRealtime  : connection dropped: " + std::string(kRealtimeOversizedMessage) +
                          "; reconnecting\n");
            continue;
        }
        if (wake->kind == RealtimeWake::Kind::RunnerExited) {
            if (!d->runner_command) co_return LoopEnd{Error("persistent runner command missing"), false};
            if (auto restarted = co_await restart_persistent_runner(d, std::move(wake->exit_reason)); !restarted) {
                co_return LoopEnd{std::move(restarted.error()), false};
            }
            d->printer.activity();
        }
    }
}

}  // namespace

std::filesystem::path canonical_or_original(const std::filesystem::path& path) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    return ec ? path : canonical;
}

Result<void> ensure_config_workspace_matches_current_directory(const InboxConfig& config) {
    auto paired = canonical_or_original(config.workspace_path);
    std::error_code ec;
    auto here = std::filesystem::current_path(ec);
    if (ec) return fail(zenk::text::os_error_message(ec.value()));
    auto current = canonical_or_original(here);
    auto p = paired.begin();
    auto c = current.begin();
    for (; p != paired.end(); ++p, ++c) {
        // A trailing "/" leaves an empty last component that matches anything.
        if (p->empty() && std::next(p) == paired.end()) break;
        if (c == current.end() || *p != *c) {
            return fail("this Corvane Chat pairing is for `" + paired.string() + "`, but the runner was started from `" +
                        current.string() +
                        "`. Run `corvane chat pair` in this folder before starting the daemon, or start the daemon "
                        "from the paired workspace.");
        }
    }
    return {};
}

Result<void> combine_daemon_release_result(std::optional<Error> loop_error, std::optional<Error> release_error) {
    if (!loop_error && !release_error) return {};
    if (loop_error && !release_error) return std::unexpected(std::move(*loop_error));
    if (!loop_error) return fail("runner lease release failed: " + release_error->message());
    output::print("\rQuit     : runner lease release warning: " + release_error->message() + "\n");
    return std::unexpected(std::move(*loop_error));
}

Task<Result<void>> daemon(DaemonArgs args) {
    if (args.no_realtime) {
        co_return fail("--no-realtime is no longer supported for Corvane Chat. WebSocket realtime is required.");
    }
    bool persistent = args.persistent || args.persistent_experimental;
    if (args.semantic_memory) {
        co_return fail(
            "semantic memory is not available in this Corvane CLI build; use the default local SQLite/FTS/vector "
            "memory or install a semantic-enabled build");
    }
    auto config = read_config();
    if (!config) co_return std::unexpected(std::move(config.error()));
    if (auto here = ensure_config_workspace_matches_current_directory(*config); !here) {
        co_return std::unexpected(std::move(here.error()));
    }
    std::string api_base = args.api_base ? *args.api_base : config->api_base;
    TerminalBackend resolved_backend = resolve_persistent_terminal_backend(args.terminal_backend);
    auto client = api::ApiClient::create(api_base, std::nullopt, std::nullopt, kClientTimeout);
    if (!client) co_return std::unexpected(client.error().to_error());
    bool execute = args.dry_run ? args.execute_review : true;
    bool custom_command = !args.runner_command.empty();
    bool effective_persistent = persistent || custom_command;
    std::optional<std::vector<std::string>> runner_command;
    if (custom_command) {
        runner_command = normalize_runner_command(args.runner_command);
    } else if (persistent) {
        std::optional<std::string_view> model;
        if (args.model) model = *args.model;
        runner_command = default_persistent_runner_command(args.runner, model);
    }
    std::optional<RunnerKind> spawn_kind;
    if (!custom_command) spawn_kind = args.runner;

    auto journal = ChatJournal::open();
    if (!journal) co_return std::unexpected(std::move(journal.error()));
    if (args.import_codex_memory) {
        auto imported = import_codex_memory_into_journal(*journal, std::nullopt, std::nullopt, 100);
        if (imported) {
            output::print("Memory   : imported " + std::to_string(imported->imported_items) + " Codex item" +
                          (imported->imported_items == 1 ? "" : "s") + " from " +
                          std::to_string(imported->scanned_files) + " local session file" +
                          (imported->scanned_files == 1 ? "" : "s") + "\n");
        } else {
            output::print("Memory   : Codex import skipped: " + imported.error().message() + "\n");
        }
    }
    MemoryStats stats;
    if (auto counted = journal->memory_stats()) stats = *counted;
    std::optional<std::string_view> name;
    if (args.name) name = *args.name;
    auto identity = collision_safe_runner_realtime_info(*journal, config->workspace_id, args.runner, name, persistent,
                                                        custom_command, args.write_authority);
    if (!identity) co_return std::unexpected(std::move(identity.error()));
    PersistentStartup startup;
    if (runner_command) startup.command = *runner_command;
    startup.working_directory = config->workspace_path;
    startup.workspace_id = config->workspace_id;
    startup.runner_handle = identity->runner_handle;
    startup.configured = args.terminal_backend;
    startup.resolved = resolved_backend;
    startup.kind = spawn_kind;
    std::unique_ptr<PersistentRunner> persistent_runner;
    if (execute && runner_command) {
        PersistentStartup first = startup;
        auto spawned = co_await PersistentRunner::spawn_with_startup_check(std::move(first));
        if (!spawned) co_return std::unexpected(std::move(spawned.error()));
        persistent_runner = std::move(*spawned);
    }

    DaemonHeaderSettings header;
    header.workspace_label = config->workspace_label;
    header.kind = args.runner;
    header.model = args.model;
    header.execute = execute;
    if (custom_command) header.runner_command = runner_command;
    header.effective_persistent = effective_persistent;
    header.allow_codex_mcp = args.allow_codex_mcp;
    header.memory_off = args.memory == MemoryMode::Off;
    header.semantic_memory = args.semantic_memory;
    header.memory_items = stats.total_items;
    header.codex_items = stats.codex_items;
    header.vectorized_items = stats.vector_items;
    header.semantic_items = stats.semantic_items;
    header.write_authority = args.write_authority;
    print_daemon_header(header);
    if (!execute) co_return Result<void>{};

    ShutdownFlag shutdown = install_daemon_shutdown_flag();
    std::optional<DaemonShortcuts> shortcuts = start_daemon_shortcuts(shutdown);
    std::optional<RawModeGuard> raw_mode;
    if (shortcuts) raw_mode.emplace();
    auto session = crypto::random_uuid_hex();
    if (!session) co_return std::unexpected(std::move(session.error()));
    std::string runner_session_id = "run_" + *session;
    std::optional<std::string_view> model;
    if (args.model) model = *args.model;
    std::string transport_label = !effective_persistent                   ? "structured"
                                  : resolved_backend == TerminalBackend::Zenk ? "zenk"
                                                                              : "pty";
    if (auto recorded = journal->record_runner_session(runner_session_id, *config, *identity,
                                                       transport_label, model,
                                                       args.memory != MemoryMode::Off, args.semantic_memory);
        !recorded) {
        co_return std::unexpected(std::move(recorded.error()));
    }

    auto presence = take_daemon_presence(runner_session_id);
    if (!presence) co_return std::unexpected(std::move(presence.error()));

    bool builtin_persistent = persistent && !custom_command;
    Daemon d{std::move(args),
             std::move(*config),
             std::move(api_base),
             std::move(*client),
             std::move(*journal),
             std::move(*identity),
             std::move(runner_command),
             builtin_persistent,
             spawn_kind,
             std::move(startup),
             std::move(persistent_runner),
             shutdown,
             std::move(shortcuts),
             std::move(runner_session_id),
             DaemonStatusPrinter{},
             false,
             {},
             RepoSnapshotReuse(),
             std::move(*presence)};
    co_await answer_unfinished_jobs(
        UnfinishedJobs{&d.client, &d.config, &d.journal, d.runner_session_id, d.identity.write_authority});
    LoopEnd end = co_await run_loop(&d);
    co_await stop_persistent_runner(&d);
    if (!end.release) co_return std::unexpected(std::move(*end.error));
    std::optional<Error> loop_error = std::move(end.error);
    auto released = co_await release_runner_session(&d);
    std::optional<Error> release_error;
    if (!released) release_error = std::move(released.error());
    co_return combine_daemon_release_result(std::move(loop_error), std::move(release_error));
}

}  // namespace corvane::inbox
