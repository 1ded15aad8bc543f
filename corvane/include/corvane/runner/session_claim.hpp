// SessionClaim: one live daemon's hold on a name in the store, for as long
// as the daemon runs. Two uses:
//
// - the zenk session of a persistent agent. A workspace's agent session is
//   named from the workspace and the program alone, so that a restarted
//   daemon adopts the agent it left running; two daemons running at once on
//   one workspace would otherwise type into the same agent and read each
//   other's answers off its screen ("{session name}.session.lock");
// - the daemon itself, under its runner session: a claim that another daemon
//   can take is that of a daemon that has stopped, whose unanswered jobs are
//   then answered for it ("{runner session}.daemon.lock").
//
// The claim is an exclusive advisory lock (flock) on a file of
// "{store}/chat-runs", held for as long as the value lives; the system drops
// it when the process ends, however it ends. A missing file counts as a free
// claim: it is made on the way; a claim is only held on the file its name
// leads to.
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
    // The claim on "{store}/chat-runs/{file_name}"; with `wait`, waits
    // while another process holds it instead of giving nothing.
    static Result<std::optional<SessionClaim>> take_file(std::string_view file_name, bool wait = false);

    SessionClaim(SessionClaim&& other) noexcept;
    SessionClaim& operator=(SessionClaim&& other) noexcept;
    SessionClaim(const SessionClaim&) = delete;
    SessionClaim& operator=(const SessionClaim&) = delete;
    ~SessionClaim();

    // Removes the lock file, keeping the claim until the value goes: for a
    // name that nobody is to claim again. A failure is ignored.
    void remove_file() const;

private:
    static Result<std::optional<SessionClaim>> take_path(const std::filesystem::path& dir, std::string file_name,
                                                         bool wait);
    SessionClaim(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace corvane::inbox
