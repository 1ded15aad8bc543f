/*
 * Polls the inbox service for encrypted jobs and delivers each decrypted prompt to a zenk pane or
 * to stdout. attach() fixes configuration, client, target and session once in an Attach, then
 * repeats poll_jobs_once with a pause between rounds. A job passes through id check, claim,
 * decryption, delivery, local audit and posted result, in that order, and a failure after the
 * claim is answered as failed. Errors come up as PollError, whose API part helps attach() decide
 * between going on and ending.
 */
#include "corvane/inbox/attach.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "corvane/api/client.hpp"
#include "corvane/crypto.hpp"
#include "corvane/inbox/audit.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/daemon_status.hpp"
#include "corvane/inbox/handlers.hpp"
#include "corvane/inbox/job_prompt.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/job_upload.hpp"
#include "corvane/output/console.hpp"
#include "corvane/runner/prompt_delivery.hpp"
#include "zenk/text/utf8.hpp"

namespace corvane::inbox {
namespace {

constexpr std::string_view kAttachCliVersion = "0.2.42";
constexpr auto kAttachClientTimeout = std::chrono::seconds(30);
constexpr std::string_view kAttachRemedy = ". Check Setup, reset pairing if needed, then run `corvane chat pair` again.";

// A variable that is not valid UTF-8 counts as unset; an empty one comes back as an empty string.
std::optional<std::string> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !zenk::text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

struct PollError {
    Error error;
    // Set when the failure came from an API call; empty when a reply arrived but could not be
    // parsed.
    std::optional<api::ApiClientError> api;
};

struct Attach {
    InboxConfig config;
    api::ApiClient client;
    std::optional<std::string> target;
    std::string label;
    // Made once per run and sent with the poll, the claim and the result, so that all three name
    // the same session.
    std::string runner_session_id;

    api::HttpHeaders headers() const {
        return {{"x-corvane-inbox-poll-token", config.poll_token},
                {"x-corvane-inbox-runner-session", runner_session_id},
                {"x-corvane-cli-version", std::string(kAttachCliVersion)}};
    }
};

PollError attach_error_from_api(api::ApiClientError error) {
    // to_error() has to run before the move, which would leave it an emptied object to read.
    Error as_error = error.to_error();
    return {std::move(as_error), std::move(error)};
}

// Claimed already: everything that can fail after the claim.
Task<Result<void>> deliver_job(Attach* a, const InboxJob& job) {
    // `job` is a reference held across suspensions, so the caller must keep it alive until this
    // ends; in poll_jobs_once the job list lives in the coroutine's frame.
    auto prompt = verify_and_decrypt_job(a->config, job);
    if (!prompt) co_return std::unexpected(std::move(prompt.error()));
    if (auto delivered = deliver_prompt(a->target, attach_delivered_message(job, *prompt)); !delivered) {
        co_return std::unexpected(std::move(delivered.error()));
    }
    // The audit comes before the result because the metadata posted next states that it was
    // written.
    if (auto audited = write_attach_audit(job, "delivered"); !audited) co_return std::unexpected(std::move(audited.error()));
    nlohmann::json metadata = {{"action", "live_chat_attach"},
                               {"local_audit_written", true},
                               {"mode", job.mode},
                               {"safe_summary", "delivered_to_live_chat"},
                               {"target", a->label}};
    auto posted = co_await post_result(a->client, a->config, job.id, a->runner_session_id, "completed", std::nullopt,
                                       std::nullopt, std::move(metadata));
    if (!posted) co_return std::unexpected(posted.error().to_error());
    co_return Result<void>{};
}

// True when jobs were listed.
Task<std::expected<bool, PollError>> poll_jobs_once(Attach* a, DaemonStatusPrinter& printer) {
    auto reply = co_await a->client.request_json_with_headers(
        api::HttpMethod::Get, "/inbox/devices/" + a->config.device_id + "/jobs", std::nullopt, a->headers());
    if (!reply) co_return std::unexpected(attach_error_from_api(std::move(reply.error())));
    auto jobs = JobsResponse::from_json(std::move(*reply));
    if (!jobs) co_return std::unexpected(PollError{std::move(jobs.error()), {}});
    if (jobs->results.empty() && jobs->refused.empty()) co_return false;
    std::size_t count = jobs->results.size() + jobs->refused.size();
    // The idle line has no line end; the Queue line goes below it, not over it.
    printer.activity();
    output::print("\rQueue     : received " + std::to_string(count) + " encrypted chat job" + (count == 1 ? "" : "s") +
                  "\n");
    // A malformed entry is answered as failed where it has an id, so it
    // leaves the queue; the jobs beside it are delivered.
    for (const auto& entry : jobs->refused) {
        output::print("\rJob       : skipped: " + entry.reason + "\n");
        if (!entry.id) continue;
        nlohmann::json metadata = {
            {"action", "live_chat_attach"}, {"mode", entry.mode}, {"safe_summary", "live chat delivery failed"}};
        auto posted = co_await post_result(a->client, a->config, *entry.id, a->runner_session_id, "failed",
                                           std::nullopt, entry.reason, std::move(metadata));
        // A failed answer to a refused entry is printed and the round goes on, so the jobs below
        // still get their turn.
        if (!posted) output::print("\rJob       : refused job not answered: " + posted.error().to_string() + "\n");
    }
    for (const auto& job : jobs->results) {
        // The id becomes a URL path and a file name: nothing but a plain name.
        if (auto valid = check_job_id(job.id); !valid) {
            output::print("\rJob       : skipped: " + valid.error().message() + "\n");
            // No result is posted here, since that call would need the very id that was just
            // refused.
            continue;
        }
        // The claim precedes decryption and delivery, so a job that could not be claimed is not
        // delivered. Its failure ends the round, and the jobs after it in the list are left
        // untouched.
        auto claimed = co_await claim_job(a->client, a->config, job.id, a->runner_session_id, std::nullopt);
        if (!claimed) co_return std::unexpected(attach_error_from_api(std::move(claimed.error())));
        auto delivered = co_await deliver_job(a, job);
        if (delivered) {
            output::print(job.id + " delivered to " + a->label + "\n");
            continue;
        }
        std::string text = delivered.error().message();
        nlohmann::json metadata = {
            {"action", "live_chat_attach"}, {"mode", job.mode}, {"safe_summary", "live chat delivery failed"}};
        auto posted = co_await post_result(a->client, a->config, job.id, a->runner_session_id, "failed", std::nullopt,
                                           text, std::move(metadata));
        // Unlike a refused entry, a claimed job whose failure cannot be posted ends the round with
        // an error.
        if (!posted) co_return std::unexpected(attach_error_from_api(std::move(posted.error())));
        output::print(job.id + " failed: " + text + "\n");
    }
    co_return true;
}

}  // namespace

// An empty optional stands for stdout. Otherwise the argument comes first, then
// CORVANE_INBOX_ZENK_PANE, then ZENK_PANE; a value that is set but empty still ends the search and
// is refused below.
Result<std::optional<std::string>> resolve_attach_target(const AttachArgs& args) {
    if (args.target == DeliveryTarget::Stdout || args.print_only) return std::optional<std::string>{};
    std::optional<std::string> candidate = args.zenk_pane;
    if (!candidate) candidate = unicode_env("CORVANE_INBOX_ZENK_PANE");
    if (!candidate) candidate = unicode_env("ZENK_PANE");
    if (!candidate) {
        return fail(
            "attach target requires --zenk-pane <pane> or ZENK_PANE. Start a local AI CLI in zenk, then run: corvane "
            "chat attach --zenk-pane \"$ZENK_PANE\"");
    }
    // Accepts %12 or work:0.1 and refuses a bare 12. The test looks for a leading % or a colon,
    // not for whether such a pane exists.
    if (candidate->empty() || (!candidate->starts_with('%') && candidate->find(':') == std::string::npos)) {
        return fail("zenk pane target must be explicit, such as %12 or session:window.pane");
    }
    return candidate;
}

std::string attach_target_label(const std::optional<std::string>& target) {
    return target ? "zenk pane " + *target : "stdout";
}

std::string attach_delivered_message(const InboxJob& job, std::string_view prompt) {
    return "Corvane Chat job received.\n\nJob: " + job.id + "\nMode: " + job.mode +
           "\nPrompt SHA-256: " + job.prompt_sha256 + "\n\n" + std::string(prompt) + "\n";
}

Result<void> write_attach_audit(const InboxJob& job, std::string status) {
    auto audit = audit_for_job(job, std::move(status), std::nullopt, 0, 0);
    if (!audit) return std::unexpected(std::move(audit.error()));
    auto written = write_audit(*audit);
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
}

// Runs until an error ends it, or for one round with `once`. `args` is taken by value because the
// coroutine reads it after suspensions, when a caller's object might be gone.
Task<Result<void>> attach(AttachArgs args) {
    auto config = read_config();
    if (!config) co_return std::unexpected(std::move(config.error()));
    std::string api_base = args.api_base ? *args.api_base : config->api_base;
    auto client = api::ApiClient::create(api_base, std::nullopt, std::nullopt, kAttachClientTimeout);
    if (!client) co_return std::unexpected(client.error().to_error());
    // Resolved before the first poll, so a bad target stops the run while no job is claimed yet.
    auto target = resolve_attach_target(args);
    if (!target) co_return std::unexpected(std::move(target.error()));
    std::string label = attach_target_label(*target);
    output::print("Corvane Chat attached to " + label +
                  ". Remote jobs will be delivered into the live local AI CLI.\n");
    output::print("Security: this only injects prompts into the selected target; the local CLI still decides and logs "
                  "the work in this session.\n");
    auto session = crypto::random_uuid_hex();
    if (!session) co_return std::unexpected(std::move(session.error()));
    // Config, client, target and label are moved out here, so code below must go through `a`.
    Attach a{std::move(*config), std::move(*client), std::move(*target), std::move(label), "attach_" + *session};
    DaemonStatusPrinter printer;
    std::uint64_t interval = std::max(args.poll_seconds, kAttachMinimumPollSeconds);
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (;;) {
        auto polled = co_await poll_jobs_once(&a, printer);
        if (!polled) {
            // The pointer reaches into `polled` and is valid just for this round.
            const api::ApiClientError* api_error = polled.error().api ? &*polled.error().api : nullptr;
            // Pairing and login errors are shown with the remedy and polling goes on; with `once`,
            // or for other errors, the error is returned.
            if (!is_pairing_or_auth_error(api_error) || args.once) co_return std::unexpected(std::move(polled.error().error));
            printer.pairing_error(pairing_status_label(api_error),
                                  pairing_status_detail(polled.error().error, api_error) + std::string(kAttachRemedy));
        } else if (*polled) {
            printer.activity();
        } else {
            printer.idle(false, interval);
        }
        if (args.once) co_return Result<void>{};
        // The wait starts after the round's work, so the interval is the gap between rounds, not
        // the time from start to start.
        timer.expires_after(std::chrono::seconds(interval));
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
}

}  // namespace corvane::inbox
