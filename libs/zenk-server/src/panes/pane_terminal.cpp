/*
 * Owns the process running in a pane together with the master side of its terminal, and sees to it
 * that the process is ended when the owner goes. Opening spawns the process, wraps it and makes
 * the master non-blocking. Destruction, move assignment and explicit removal all end in one
 * termination path, which sends a hangup and passes the child and the master to the shared reaper.
 * An empty `child_` marks a terminal that has nothing left to end, either because it was moved
 * from or because the reaper took over.
 */
#include "panes/pane_terminal.hpp"

#include "panes/pane_terminal_reaper.hpp"
#include "zenk/pty/unix_io.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::server {

PaneTerminal::PaneTerminal(TerminalProfile profile, std::optional<std::string> runtime_window_name,
                           pty::SpawnedPty spawned, std::shared_ptr<PaneTerminalReaper> reaper)
    : profile_(std::move(profile)),
      runtime_window_name_(std::move(runtime_window_name)),
      pid_(spawned.child.pid()),
      child_(spawned.child),
      master_(std::move(spawned.master)),
      reaper_(std::move(reaper)) {
    // Termination uses the reaper without testing it, also from the destructor, so a missing one
    // is refused here.
    if (!reaper_) throw BrokenInvariant("pane terminal reaper must exist");
}

PaneTerminal::~PaneTerminal() { terminate_with_bounded_grace(); }

// `child_` is exchanged rather than moved: a moved-from optional still holds a value, and the
// destructor of `other` would then hang up the process this object has just taken over.
PaneTerminal::PaneTerminal(PaneTerminal&& other) noexcept
    : profile_(std::move(other.profile_)),
      runtime_window_name_(std::move(other.runtime_window_name_)),
      exit_status_(other.exit_status_),
      pid_(other.pid_),
      child_(std::exchange(other.child_, std::nullopt)),
      master_(std::move(other.master_)),
      terminating_(other.terminating_),
      reaper_(std::move(other.reaper_)) {}

PaneTerminal& PaneTerminal::operator=(PaneTerminal&& other) noexcept {
    if (this != &other) {
        // The process held so far must be ended before its handle is overwritten. The
        // self-assignment test above keeps a terminal from ending its own process here.
        terminate_with_bounded_grace();
        profile_ = std::move(other.profile_);
        runtime_window_name_ = std::move(other.runtime_window_name_);
        exit_status_ = other.exit_status_;
        pid_ = other.pid_;
        child_ = std::exchange(other.child_, std::nullopt);
        master_ = std::move(other.master_);
        terminating_ = other.terminating_;
        reaper_ = std::move(other.reaper_);
    }
    return *this;
}

std::expected<std::optional<int>, pty::PtyError> PaneTerminal::poll_exit() {
    // A recorded status is answered again without another wait, since a child can be reaped just
    // once. After the reaper took the child, this gives whatever was recorded, possibly nothing.
    if (exit_status_ || !child_) return exit_status_;
    auto status = child_->try_wait();
    if (!status) return std::unexpected(status.error());
    // An empty result means the process is still running; nothing is recorded and the next poll
    // asks again.
    if (*status) exit_status_ = *status;
    return exit_status_;
}

// Results of both signals are ignored, as the processes may be gone already.
void PaneTerminal::signal_process_tree(pty::PtySignal signal) const {
    if (!child_) return;
    (void)child_->kill(signal);
    (void)child_->kill_session_leader(signal);
}

void PaneTerminal::terminate_with_bounded_grace() {
    // Makes repeated calls harmless: after an explicit termination the destructor finds
    // `terminating_` set and returns.
    if (exit_status_ || terminating_ || !child_) return;
    terminating_ = true;
    // Has to precede the exchange below, because signalling does nothing once `child_` is empty.
    signal_process_tree(pty::PtySignal::Hangup);
    pty::PtyChild child = *std::exchange(child_, std::nullopt);
    reaper_->finish_termination(child, std::move(master_));
}

proto::Result<PaneTerminal> open_pane_terminal(TerminalSize size, TerminalProfile profile,
                                               std::optional<std::string> runtime_window_name,
                                               const std::optional<proto::ProcessCommand>& command,
                                               std::shared_ptr<PaneTerminalReaper> reaper) {
    // The profile is still needed for the spawn, so it is moved into the terminal only afterwards.
    auto spawned = spawn_pane_process(size.cols, size.rows, profile, command);
    if (!spawned) return std::unexpected(spawned.error());
    PaneTerminal terminal(std::move(profile), std::move(runtime_window_name), std::move(*spawned), std::move(reaper));
    // Non-blocking before anyone can write to it: the pane's input is
    // written at once from the runtime without asking the mode first. (Its
    // output reader, a duplicate, shares the mode.) A failure ends the
    // child with the terminal.
    if (auto nonblocking = pty::set_nonblocking(terminal.master().fd()); !nonblocking) {
        return std::unexpected(
            proto::ZenkError::server("failed to make the pane terminal non-blocking: " + nonblocking.error().message()));
    }
    return terminal;
}

// The entries stay in the map; destroying them later does not signal their processes again.
void terminate_removed_terminals(PaneTerminalMap& terminals) {
    for (auto& [pane_id, terminal] : terminals) terminal.terminate_with_bounded_grace();
}

proto::Result<pty::PtyMaster> clone_terminal_for_output_reader(const PaneTerminal& terminal,
                                                               const proto::SessionName& session_name,
                                                               proto::PaneId pane_id) {
    auto clone = terminal.master().try_clone();
    if (!clone) {
        return std::unexpected(proto::ZenkError::server("failed to clone pane output reader for pane id " +
                                                        std::to_string(pane_id.value) + " in session " +
                                                        session_name.str() + ": " + clone.error().message()));
    }
    return std::move(*clone);
}

}  // namespace zenk::server
