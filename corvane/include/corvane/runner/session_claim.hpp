// SessionClaim: one live daemon's hold on the zenk session of a persistent
// agent. A workspace's agent session is named from the workspace and the
// program alone, so that a restarted daemon adopts the agent it left
// running; two daemons running at once on one workspace would otherwise type
// into the same agent and read each other's answers off its screen.
//
// The claim is an exclusive advisory lock (flock) on
// "{store}/chat-runs/{session name}.session.lock", held for as long as the
// value lives; the system drops it when the process ends, however it ends.
//
// Blocking file-system calls; a claim is owned by one runner.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "corvane/error.hpp"

namespace corvane::inbox {

class SessionClaim {
public:
    // The claim on `session_name` below the store directory; nothing when
    // another process holds it. An error when the lock file cannot be made
    // (the store directory cannot be resolved or written).
    static Result<std::optional<SessionClaim>> take(std::string_view session_name);
    // The same with the lock file's directory given.
    static Result<std::optional<SessionClaim>> take_in(const std::filesystem::path& dir, std::string_view session_name);

    SessionClaim(SessionClaim&& other) noexcept;
    SessionClaim& operator=(SessionClaim&& other) noexcept;
    SessionClaim(const SessionClaim&) = delete;
    SessionClaim& operator=(const SessionClaim&) = delete;
    ~SessionClaim();

private:
    explicit SessionClaim(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace corvane::inbox
