// `chat attach`: delivers the browser's queued prompts into an AI
// command-line tool the user already runs in a zenk pane (or prints them),
// instead of running an agent. Each poll lists the paired device's queue,
// claims every job, verifies and decrypts its prompt, types it into the
// pane, writes the audit record and reports the job as completed; nothing
// of the agent's answer goes back.
//
// One task; polls strictly one after the other.
#pragma once

#include <optional>
#include <string>

#include "corvane/error.hpp"
#include "corvane/inbox/args.hpp"

namespace corvane::inbox {

struct InboxJob;

// The pane target, or nothing for standard output. From --zenk-pane, else
// CORVANE_INBOX_ZENK_PANE, else ZENK_PANE; it must begin with "%" or hold
// a ":".
Result<std::optional<std::string>> resolve_attach_target(const AttachArgs& args);

// "zenk pane {pane}" or "stdout".
std::string attach_target_label(const std::optional<std::string>& target);

// The text typed into the pane for one job.
std::string attach_delivered_message(const InboxJob& job, std::string_view prompt);

// The job's audit record with `status`, no exit code and no output.
Result<void> write_attach_audit(const InboxJob& job, std::string status);

// The polls never wait less than this between them.
inline constexpr std::uint64_t kAttachMinimumPollSeconds = 3;

}  // namespace corvane::inbox
