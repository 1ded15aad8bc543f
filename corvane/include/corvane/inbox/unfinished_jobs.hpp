// The jobs a daemon of this store claimed and never answered because it
// stopped in the middle of them (killed, crashed, its machine went down):
// the next daemon of the workspace answers each as failed, once, and never
// gives it to an agent again.
//
// A running daemon shows that it runs by holding its presence
// (SessionClaim "{runner session}.daemon.lock") from before its first claim
// until it stops; claims of a daemon whose presence another can take are
// those of a daemon that has stopped. Two daemons starting at once answer
// each such job once between them (the journal's `close_job_claim`).
//
// Runs on the daemon's task at start, before its first pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/inbox/daemon_parts.hpp"
#include "corvane/runner/session_claim.hpp"
#include "corvane/task.hpp"

namespace corvane::inbox {

// The error message a job left unfinished is answered with.
inline constexpr std::string_view kStoppedInTheMiddle =
    "the Corvane Chat runner stopped in the middle of this job; it is not run again";

// This daemon's presence, taken before it claims any job; an error when the
// store cannot hold it. `remove_file` when the daemon stops.
Result<SessionClaim> take_daemon_presence(std::string_view runner_session_id);

// What answering needs of the daemon; the pointers outlive the call.
struct UnfinishedJobs {
    const api::ApiClient* client = nullptr;
    const InboxConfig* config = nullptr;
    ChatJournal* journal = nullptr;
    std::string runner_session_id;  // this daemon's
    std::optional<std::string> write_authority;
};

// Answers the workspace's unanswered jobs of every daemon that has stopped
// as failed with `kStoppedInTheMiddle` (the journal records the turn as
// failed, what was streamed of it as its answer), one console line each; an
// answer the service did not take leaves the job for the next start. Then
// removes the presence files of stopped daemons. Problems are told on the
// console; none stops the daemon.
Task<void> answer_unfinished_jobs(UnfinishedJobs jobs);

}  // namespace corvane::inbox
