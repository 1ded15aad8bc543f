#include "corvane/inbox/unfinished_jobs.hpp"

#include <map>
#include <system_error>

#include "corvane/api/client.hpp"
#include "corvane/inbox/audit.hpp"
#include "corvane/inbox/job_upload.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/output/console.hpp"

namespace corvane::inbox {
namespace {

constexpr std::string_view kPresenceSuffix = ".daemon.lock";

std::string presence_file(std::string_view runner_session_id) {
    return std::string(runner_session_id) + std::string(kPresenceSuffix);
}

// The presence of a daemon that has stopped, held so that no other daemon
// takes it for one that stopped at the same time; nothing while that daemon
// runs, or when its presence cannot be looked at. A job without a runner
// session (received before claims were kept) belongs to no running daemon.
struct StoppedDaemon {
    bool stopped = false;
    std::optional<SessionClaim> presence;
};

StoppedDaemon look_at(std::string_view runner_session_id) {
    if (runner_session_id.empty()) return {true, std::nullopt};
    auto taken = SessionClaim::take_file(presence_file(runner_session_id));
    if (!taken) {
        output::print("\rJournal   : runner session " + std::string(runner_session_id) +
                      " not looked at: " + taken.error().message() + "\n");
        return {};
    }
    if (!*taken) return {};
    return {true, std::move(*taken)};
}

// Presence files of daemons that stopped without removing theirs: a missing
// file tells the same, so they go.
void remove_stopped_presences(std::string_view own) {
    auto dir = chat_runs_dir();
    if (!dir) return;
    std::error_code ec;
    std::filesystem::directory_iterator it(*dir, ec);
    if (ec) return;
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        if (!name.ends_with(kPresenceSuffix) || name == presence_file(own)) continue;
        auto taken = SessionClaim::take_file(name);
        if (taken && *taken) (*taken)->remove_file();
    }
}

}  // namespace

Result<SessionClaim> take_daemon_presence(std::string_view runner_session_id) {
    // Only a daemon clearing presences of stopped ones can hold it, for a
    // moment.
    auto taken = SessionClaim::take_file(presence_file(runner_session_id), true);
    if (!taken) return std::unexpected(std::move(taken.error()));
    if (!*taken) return fail("runner session " + std::string(runner_session_id) + " is held by another process");
    return std::move(**taken);
}

Task<void> answer_unfinished_jobs(UnfinishedJobs x) {
    ChatJournal& journal = *x.journal;
    auto claims = journal.unfinished_job_claims(x.config->workspace_id);
    if (!claims) {
        output::print("\rJournal   : unanswered jobs not read: " + claims.error().message() + "\n");
        co_return;
    }
    std::map<std::string, StoppedDaemon> owners;
    for (const OpenJobClaim& claim : *claims) {
        if (claim.runner_session_id == x.runner_session_id) continue;
        auto owner = owners.find(claim.runner_session_id);
        if (owner == owners.end())
            owner = owners.emplace(claim.runner_session_id, look_at(claim.runner_session_id)).first;
        if (!owner->second.stopped) continue;
        // Whoever closes the claim answers the job.
        auto closed = journal.close_job_claim(claim.job_id);
        if (!closed) {
            output::print("\rJournal   : " + claim.job_id + " not answered: " + closed.error().message() + "\n");
            continue;
        }
        if (!*closed) continue;
        if (auto recorded =
                journal.record_final(claim.job_id, "failed", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
            !recorded) {
            output::print("\rJournal   : " + claim.job_id + " not marked as failed: " + recorded.error().message() +
                          "\n");
        }
        auto posted =
            co_await post_failed_before_completion(*x.client, *x.config, claim.job_id, x.runner_session_id,
                                                   x.write_authority, claim.mode, std::string(kStoppedInTheMiddle));
        if (posted) {
            output::print("\rJob       : " + claim.job_id + " failed: " + std::string(kStoppedInTheMiddle) + "\n");
            continue;
        }
        output::print("\rJob       : " + claim.job_id + " left unanswered: " + posted.error().to_string() + "\n");
        if (auto reopened = journal.reopen_job_claim(claim.job_id); !reopened) {
            output::print("\rJournal   : " + claim.job_id +
                          " not kept for the next start: " + reopened.error().message() + "\n");
        }
    }
    for (auto& [session, owner] : owners) {
        if (owner.presence) owner.presence->remove_file();
    }
    remove_stopped_presences(x.runner_session_id);
}

}  // namespace corvane::inbox
