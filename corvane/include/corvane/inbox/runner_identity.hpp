// A local runner's public identity: its handle, unique within the paired
// workspace, and the words under which it shows itself to the service.
//
// Handles read "@" (fresh) or "@~" (persistent), a base made of the name,
// "_" and the current Unix time in seconds modulo 100000 as five digits,
// then "_2" to "_99" when the plain handle is taken: "@codex_04217",
// "@~review_bot_99981_2". Nothing is reserved: a handle is taken once a
// runner session records it in the journal.
//
// Pure functions apart from the clock, the random source and the journal read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/inbox/args.hpp"

namespace corvane::inbox {

class ChatJournal;

struct RunnerRealtimeInfo {
    std::string runner_handle;
    std::string runner_kind;      // "codex", "claude", "gemini", "opencode"
    std::string runner_mode;      // "fresh" or "persistent"
    std::string write_authority;  // "none", "review-only", "direct", "worktree-isolated"

    friend bool operator==(const RunnerRealtimeInfo&, const RunnerRealtimeInfo&) = default;
};

// 32 bytes of secure randomness as unpadded URL-safe base64 (43 characters);
// fails with "secure random generation failed: {}".
Result<std::string> random_token();

// A user's name turned into a handle base: at most 40 of a-z, 0-9 and "_",
// never empty ("runner").
std::string sanitize_runner_handle_base(std::string_view name);

// The first handle not yet used by a runner session of the workspace.
// `persistent` and `custom_command` are the two reasons for persistent mode.
// Fails with the journal's error, or with "no available runner handle for
// this workspace; choose a different --name".
Result<RunnerRealtimeInfo> collision_safe_runner_realtime_info(ChatJournal& journal, std::string_view workspace_id,
                                                               RunnerKind kind, std::optional<std::string_view> name,
                                                               bool persistent, bool custom_command,
                                                               WriteAuthority write_authority);

// The same at a given clock reading (whole seconds since the Unix epoch).
Result<RunnerRealtimeInfo> collision_safe_runner_realtime_info_at(
    ChatJournal& journal, std::string_view workspace_id, RunnerKind kind, std::optional<std::string_view> name,
    bool persistent, bool custom_command, WriteAuthority write_authority, std::int64_t unix_seconds);

}  // namespace corvane::inbox
