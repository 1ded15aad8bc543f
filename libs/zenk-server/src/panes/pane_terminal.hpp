// PaneTerminal: the running side of one pane: its child on a
// pseudo-terminal, the master of that terminal, the profile the child was
// started with, and what the server has learned of its end.
//
// Releasing a pane terminal ends its program: unless the exit was already
// observed or the termination already began, the child's process group and
// the child get SIGHUP and the child and master go to the pane terminal
// reaper, which kills the group when the grace passes (see
// pane_terminal_reaper.hpp). Nothing here waits: releasing a terminal under
// the server-state lock costs two signals. Once the termination has begun
// the terminal no longer holds the child or the master.
//
// Every other master descriptor of the pane (reader, writers, pipes) is a
// clone of the one held here.
//
// Thread-safety: external synchronization required (the server-state lock);
// a pane terminal may be released on any thread.
#pragma once

#include <sys/types.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/pty/child_command.hpp"
#include "panes/terminal_profile.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::server {

class PaneTerminalReaper;

class PaneTerminal {
public:
    PaneTerminal(TerminalProfile profile, std::optional<std::string> runtime_window_name, pty::SpawnedPty spawned,
                 std::shared_ptr<PaneTerminalReaper> reaper);
    ~PaneTerminal();
    PaneTerminal(PaneTerminal&& other) noexcept;
    // Ends the program held before taking the other's.
    PaneTerminal& operator=(PaneTerminal&& other) noexcept;
    PaneTerminal(const PaneTerminal&) = delete;
    PaneTerminal& operator=(const PaneTerminal&) = delete;

    const TerminalProfile& profile() const { return profile_; }
    // The runtime window name computed when the pane was opened.
    const std::optional<std::string>& runtime_window_name() const { return runtime_window_name_; }
    pid_t pid() const { return pid_; }
    // The raw wait status, once observed; it never changes afterwards.
    std::optional<int> exit_status() const { return exit_status_; }
    bool terminating() const { return terminating_; }

    // The child and the master; none once the termination has begun.
    pty::PtyChild* child() { return child_ ? &*child_ : nullptr; }
    const pty::PtyChild* child() const { return child_ ? &*child_ : nullptr; }
    const pty::PtyMaster& master() const { return master_; }

    // One look without waiting: records and answers the wait status once
    // the child has exited (reaping it), nothing while it runs.
    std::expected<std::optional<int>, pty::PtyError> poll_exit();

    // Sends `signal` to the child's process group and to the child itself;
    // failures (a child already gone) are ignored.
    void signal_process_tree(pty::PtySignal signal) const;

    // Begins the bounded termination: nothing when the exit is known or the
    // termination already began; otherwise marks the terminal terminating,
    // sends SIGHUP and hands child and master to the reaper.
    void terminate_with_bounded_grace();

private:
    TerminalProfile profile_;
    std::optional<std::string> runtime_window_name_;
    std::optional<int> exit_status_;
    pid_t pid_ = 0;
    std::optional<pty::PtyChild> child_;
    pty::PtyMaster master_;
    bool terminating_ = false;
    std::shared_ptr<PaneTerminalReaper> reaper_;
};

using PaneTerminalMap = std::unordered_map<proto::PaneId, PaneTerminal>;

// Starts the pane's program (spawn_pane_process) and wraps it; the start's
// SpawnFailed error is returned unchanged.
proto::Result<PaneTerminal> open_pane_terminal(TerminalSize size, TerminalProfile profile,
                                               std::optional<std::string> runtime_window_name,
                                               const std::optional<proto::ProcessCommand>& command,
                                               std::shared_ptr<PaneTerminalReaper> reaper);

// Begins the termination of every removed terminal; they stay in the map and
// their release later sends nothing more.
void terminate_removed_terminals(PaneTerminalMap& terminals);

// A clone of the pane's master for its output reader, or the Server error
// "failed to clone pane output reader for pane id {id} in session {name}: {error}".
proto::Result<pty::PtyMaster> clone_terminal_for_output_reader(const PaneTerminal& terminal,
                                                               const proto::SessionName& session_name,
                                                               proto::PaneId pane_id);

}  // namespace zenk::server
