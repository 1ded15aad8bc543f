/*
 * Keeps pane terminals in a map of maps, session name first and pane id second, and moves them in,
 * out and between sessions. Operations on several panes check the whole request first and only
 * then move terminals, so a refused request has changed nothing; resizing is the exception and
 * works entry by entry. Single-pane queries go through a shared lookup or find, and questions
 * about a child's exit go through one polling helper that can record the status in the terminal.
 * Terminals are owned by value, so whoever receives a removed one decides when its program ends.
 */
#include "panes/pane_terminal_store.hpp"

#include <unordered_set>

#include "zenk/os/process.hpp"
#include "diagnostics/diagnostics.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::server {

using proto::PaneId;
using proto::Result;
using proto::SessionName;
using proto::ZenkError;

namespace {

// Builds the pane's name for messages: session "main" with w 1 and p 0 gives "main:1.0".
std::string terminal_target_text(const SessionName& session, std::uint32_t w, std::uint32_t p) {
    return session.str() + ":" + std::to_string(w) + "." + std::to_string(p);
}

ZenkError missing_session_terminals(const SessionName& session) {
    return ZenkError::server("missing pane terminals for session " + session.str());
}

ZenkError session_terminals_exist(const SessionName& session) {
    return ZenkError::server("pane terminals already exist for session " + session.str());
}

// Names the pane by id because the batch operations receive only ids, not the indexes used in the
// other messages.
ZenkError missing_pane_id(PaneId pane, const SessionName& session) {
    return ZenkError::server("missing pane terminal for pane id " + std::to_string(pane.value) + " in session " +
                             session.str());
}

ZenkError pane_id_exists(PaneId pane, const SessionName& session) {
    return ZenkError::server("pane terminal already exists for pane id " + std::to_string(pane.value) + " in session " +
                             session.str());
}

ZenkError inspect_failed(const SessionName& session, std::uint32_t w, std::uint32_t p, const pty::PtyError& error) {
    return ZenkError::server("failed to inspect pane terminal for " + terminal_target_text(session, w, p) + ": " +
                             error.message());
}

// Moves the terminal out before erasing its entry, so the erase destroys only a moved-from object
// and the program keeps running. Callers must have checked that the pane is present and must ask
// for each id once: a second request finds nothing and throws BrokenInvariant.
PaneTerminal take_prevalidated(PaneTerminalMap& map, PaneId pane, const char* what) {
    auto it = map.find(pane);
    if (it == map.end()) throw BrokenInvariant(what);
    PaneTerminal terminal = std::move(it->second);
    map.erase(it);
    return terminal;
}

}  // namespace

ZenkError missing_pane_terminal(const SessionName& session, std::uint32_t w, std::uint32_t p) {
    return ZenkError::server("missing pane terminal for " + terminal_target_text(session, w, p));
}

// The check comes first because operator[] would otherwise quietly return the existing map and add
// the pane to a session that is already in use.
Result<void> PaneTerminalStore::insert_session(const SessionName& session, PaneId pane, PaneTerminal terminal) {
    if (sessions_.contains(session)) return std::unexpected(session_terminals_exist(session));
    sessions_[session].emplace(pane, std::move(terminal));
    return {};
}

// Adds to a session that insert_session has already created; an unknown session is an error here
// and is not created on the way.
Result<void> PaneTerminalStore::insert_pane(const SessionName& session, PaneId pane, std::uint32_t w, std::uint32_t p,
                                            PaneTerminal terminal) {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return std::unexpected(missing_session_terminals(session));
    // Checked explicitly because emplace on a taken id would insert nothing and give no error by
    // itself, and the offered terminal would be lost.
    if (it->second.contains(pane)) {
        return std::unexpected(
            ZenkError::server("pane terminal already exists for " + terminal_target_text(session, w, p)));
    }
    it->second.emplace(pane, std::move(terminal));
    return {};
}

// Passes ownership to the caller; discarding the result therefore releases the terminal. The
// session's map stays even when its last pane leaves, so insert_pane can still fill it again. An
// unknown session and an unknown pane both answer nothing.
std::optional<PaneTerminal> PaneTerminalStore::remove_pane(const SessionName& session, PaneId pane) {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return std::nullopt;
    auto pane_it = it->second.find(pane);
    if (pane_it == it->second.end()) return std::nullopt;
    PaneTerminal terminal = std::move(pane_it->second);
    it->second.erase(pane_it);
    return terminal;
}

// Extracts the session's node and moves the whole pane map out of it, so no single terminal is
// moved or released here.
std::optional<PaneTerminalMap> PaneTerminalStore::remove_session(const SessionName& session) {
    auto node = sessions_.extract(session);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

// Both names are checked before anything changes. Renaming a session to its own name is refused,
// because the new name is then found to be taken.
Result<void> PaneTerminalStore::rename_session(const SessionName& old_name, const SessionName& new_name) {
    if (!sessions_.contains(old_name)) return std::unexpected(missing_session_terminals(old_name));
    if (sessions_.contains(new_name)) return std::unexpected(session_terminals_exist(new_name));
    // Changing the key of the extracted node leaves the pane map in place, so pointers to its
    // terminals are valid again once the node is back in the store.
    auto node = sessions_.extract(old_name);
    if (node.empty()) throw BrokenInvariant("prevalidated session terminals must exist");
    node.key() = new_name;
    sessions_.insert(std::move(node));
    return {};
}

// The pointer refers to the entry inside the map. It survives inserts of other panes, since
// unordered_map keeps its elements in place when rehashing, but not the removal of this pane or
// its move to another session.
PaneTerminal* PaneTerminalStore::find(const SessionName& session, PaneId pane) {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return nullptr;
    auto pane_it = it->second.find(pane);
    return pane_it == it->second.end() ? nullptr : &pane_it->second;
}

// Casting away const is harmless here because the other overload only searches and modifies
// nothing.
const PaneTerminal* PaneTerminalStore::find(const SessionName& session, PaneId pane) const {
    return const_cast<PaneTerminalStore*>(this)->find(session, pane);
}

// Unlike find, this tells the two misses apart: an unknown session gives session_not_found, a
// known session without the pane gives the missing-terminal error.
Result<PaneTerminal*> PaneTerminalStore::lookup(const SessionName& session, PaneId pane, std::uint32_t w,
                                                std::uint32_t p) {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return std::unexpected(ZenkError::session_not_found(session.str()));
    auto pane_it = it->second.find(pane);
    if (pane_it == it->second.end()) return std::unexpected(missing_pane_terminal(session, w, p));
    return &pane_it->second;
}

Result<const PaneTerminal*> PaneTerminalStore::lookup(const SessionName& session, PaneId pane, std::uint32_t w,
                                                      std::uint32_t p) const {
    return const_cast<PaneTerminalStore*>(this)->lookup(session, pane, w, p);
}

// Returns a pointer into the stored terminal, so it must not be kept beyond the pane's stay in
// this session.
Result<const TerminalProfile*> PaneTerminalStore::pane_profile(const SessionName& session, PaneId pane, std::uint32_t w,
                                                               std::uint32_t p) const {
    auto terminal = lookup(session, pane, w, p);
    if (!terminal) return std::unexpected(terminal.error());
    return &(*terminal)->profile();
}

// The descriptor is only lent: the stored master still owns it, so the caller must not close it.
// Use clone_pane_master for one with its own lifetime.
Result<int> PaneTerminalStore::pane_master_fd(const SessionName& session, PaneId pane, std::uint32_t w,
                                              std::uint32_t p) const {
    auto terminal = lookup(session, pane, w, p);
    if (!terminal) return std::unexpected(terminal.error());
    return (*terminal)->master().fd();
}

// Two levels of absence: an error means the pane was not found, while a pointer to an empty
// optional means the pane has no runtime window name.
Result<const std::optional<std::string>*> PaneTerminalStore::pane_runtime_window_name(const SessionName& session,
                                                                                      PaneId pane, std::uint32_t w,
                                                                                      std::uint32_t p) const {
    auto terminal = lookup(session, pane, w, p);
    if (!terminal) return std::unexpected(terminal.error());
    return &(*terminal)->runtime_window_name();
}

// Goes through find, so an unknown session is reported as a missing pane terminal and not as
// session_not_found.
Result<std::uint32_t> PaneTerminalStore::pane_pid(const SessionName& session, PaneId pane, std::uint32_t w,
                                                  std::uint32_t p) const {
    const PaneTerminal* terminal = find(session, pane);
    if (!terminal) return std::unexpected(missing_pane_terminal(session, w, p));
    return static_cast<std::uint32_t>(terminal->pid());
}

// Asks for the path behind the child's descriptor 0, its standard input. A failure to read it
// gives the same error as a pane that is not in the store, so callers cannot tell the two apart.
Result<std::string> PaneTerminalStore::pane_tty_path(const SessionName& session, PaneId pane, std::uint32_t w,
                                                     std::uint32_t p) const {
    const PaneTerminal* terminal = find(session, pane);
    if (!terminal) return std::unexpected(missing_pane_terminal(session, w, p));
    auto path = os::process::fd_path(terminal->pid(), 0);
    if (!path) return std::unexpected(missing_pane_terminal(session, w, p));
    return *path;
}

// Adds the pane's name to a failed inspection. On success an empty optional means the child is
// still running. The terminal is taken as non-const because polling may reap the child and record
// its status.
Result<std::optional<int>> PaneTerminalStore::poll(const SessionName& session, PaneId pane, std::uint32_t w,
                                                   std::uint32_t p, PaneTerminal& terminal) {
    (void)pane;
    auto status = terminal.poll_exit();
    if (!status) return std::unexpected(inspect_failed(session, w, p, status.error()));
    return *status;
}

// An unknown session is an error, but an unknown pane in a known session simply counts as not
// alive.
Result<bool> PaneTerminalStore::pane_is_alive(const SessionName& session, PaneId pane, std::uint32_t w,
                                              std::uint32_t p) {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return std::unexpected(ZenkError::session_not_found(session.str()));
    auto pane_it = it->second.find(pane);
    if (pane_it == it->second.end()) return false;
    auto status = poll(session, pane, w, p, pane_it->second);
    if (!status) return std::unexpected(status.error());
    // This tests whether a status is present, not its value: a clean exit with status 0 is still a
    // value and gives false, while an empty optional gives true.
    return !*status;
}

// A pane missing from a known session answers an empty optional, the same as a running child;
// pane_is_alive separates the two cases.
Result<std::optional<int>> PaneTerminalStore::pane_exit_status(const SessionName& session, PaneId pane, std::uint32_t w,
                                                               std::uint32_t p) {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return std::unexpected(ZenkError::session_not_found(session.str()));
    auto pane_it = it->second.find(pane);
    if (pane_it == it->second.end()) return std::optional<int>{};
    return poll(session, pane, w, p, pane_it->second);
}

// The clone is a separate master object owned by the caller, and the stored one stays where it is.
Result<pty::PtyMaster> PaneTerminalStore::clone_pane_master(const SessionName& session, PaneId pane, std::uint32_t w,
                                                            std::uint32_t p) const {
    auto terminal = lookup(session, pane, w, p);
    if (!terminal) return std::unexpected(terminal.error());
    auto clone = (*terminal)->master().try_clone();
    if (!clone) {
        return std::unexpected(ZenkError::server("failed to clone pane terminal for " +
                                                 terminal_target_text(session, w, p) + ": " + clone.error().message()));
    }
    return std::move(*clone);
}

// Polls before cloning, so an exit that nobody has recorded yet is noticed here. The child may
// still exit after the check, so a returned master does not promise a running program.
Result<pty::PtyMaster> PaneTerminalStore::clone_pane_master_if_alive(const SessionName& session, PaneId pane,
                                                                     std::uint32_t w, std::uint32_t p) {
    auto terminal = lookup(session, pane, w, p);
    if (!terminal) return std::unexpected(terminal.error());
    auto status = poll(session, pane, w, p, **terminal);
    if (!status) return std::unexpected(status.error());
    if (*status) return std::unexpected(ZenkError::server("target pane has exited"));
    return clone_pane_master(session, pane, w, p);
}

// Stops at the first missing pane and names it. An empty list succeeds, but only if the session
// exists.
Result<void> PaneTerminalStore::ensure_panes_exist(const SessionName& session, const std::vector<PaneId>& panes) const {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return std::unexpected(missing_session_terminals(session));
    for (PaneId pane : panes) {
        if (!it->second.contains(pane)) return std::unexpected(missing_pane_id(pane, session));
    }
    return {};
}

// Checking the full list before the first removal makes this all or nothing. The check also proves
// that the session exists, which is why at() cannot throw below. The session keeps its map even if
// the batch empties it.
Result<PaneTerminalMap> PaneTerminalStore::remove_pane_batch(const SessionName& session,
                                                             const std::vector<PaneId>& panes) {
    if (auto checked = ensure_panes_exist(session, panes); !checked) return std::unexpected(checked.error());
    auto& map = sessions_.at(session);
    PaneTerminalMap removed;
    for (PaneId pane : panes) {
        removed.emplace(pane, take_prevalidated(map, pane, "prevalidated pane terminal must exist"));
    }
    return removed;
}

// Takes back terminals in the form remove_pane_batch hands them out. Ids cannot repeat within the
// argument because it is itself a map, so only clashes with the session's own panes need checking.
Result<void> PaneTerminalStore::insert_existing_panes(const SessionName& session, PaneTerminalMap terminals) {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return std::unexpected(missing_session_terminals(session));
    for (const auto& [pane, terminal] : terminals) {
        if (it->second.contains(pane)) return std::unexpected(pane_id_exists(pane, session));
    }
    // Every id is known to be free at this point, so each emplace really inserts and no terminal
    // is dropped.
    for (auto& [pane, terminal] : terminals) it->second.emplace(pane, std::move(terminal));
    return {};
}

// Runs every check on both sessions before the first move. Only entries of the inner maps change,
// so both session iterators stay valid throughout.
Result<void> PaneTerminalStore::move_panes_between_sessions(const SessionName& source, const SessionName& target,
                                                            const std::vector<PaneId>& panes) {
    // An empty list or equal names succeed before any lookup, even for unknown sessions. Without
    // the equality test, a move within one session would fail below, because each pane would
    // already be in the target.
    if (panes.empty() || source == target) return {};
    auto source_it = sessions_.find(source);
    if (source_it == sessions_.end()) return std::unexpected(missing_session_terminals(source));
    auto target_it = sessions_.find(target);
    if (target_it == sessions_.end()) return std::unexpected(missing_session_terminals(target));
    for (PaneId pane : panes) {
        if (!source_it->second.contains(pane)) return std::unexpected(missing_pane_id(pane, source));
    }
    for (PaneId pane : panes) {
        if (target_it->second.contains(pane)) return std::unexpected(pane_id_exists(pane, target));
    }
    for (PaneId pane : panes) {
        target_it->second.emplace(
            pane, take_prevalidated(source_it->second, pane, "prevalidated source pane terminal must exist"));
    }
    return {};
}

// Exchanges two lists that may differ in length. With panes 1 and 2 in the first session and 3 and
// 4 in the second, swapping [1] against [3, 4] leaves 2, 3 and 4 in the first and 1 in the second.
Result<void> PaneTerminalStore::swap_panes_between_sessions(const SessionName& first,
                                                            const std::vector<PaneId>& first_panes,
                                                            const SessionName& second,
                                                            const std::vector<PaneId>& second_panes) {
    if (first == second) return {};
    auto first_it = sessions_.find(first);
    if (first_it == sessions_.end()) return std::unexpected(missing_session_terminals(first));
    auto second_it = sessions_.find(second);
    if (second_it == sessions_.end()) return std::unexpected(missing_session_terminals(second));
    auto& first_map = first_it->second;
    auto& second_map = second_it->second;
    for (PaneId pane : first_panes) {
        if (!first_map.contains(pane)) return std::unexpected(missing_pane_id(pane, first));
    }
    for (PaneId pane : second_panes) {
        if (!second_map.contains(pane)) return std::unexpected(missing_pane_id(pane, second));
    }
    // An arriving id clashes only with a pane that stays. These sets let the two checks below
    // ignore ids that are themselves about to leave the receiving map.
    std::unordered_set<PaneId> leaving_first(first_panes.begin(), first_panes.end());
    std::unordered_set<PaneId> leaving_second(second_panes.begin(), second_panes.end());
    for (PaneId pane : second_panes) {
        if (first_map.contains(pane) && !leaving_first.contains(pane)) {
            return std::unexpected(pane_id_exists(pane, first));
        }
    }
    for (PaneId pane : first_panes) {
        if (second_map.contains(pane) && !leaving_second.contains(pane)) {
            return std::unexpected(pane_id_exists(pane, second));
        }
    }
    // Both groups are taken out completely before either is put in. Inserting earlier could meet
    // an id that has yet to leave, and emplace would then drop the arriving terminal.
    PaneTerminalMap from_first;
    PaneTerminalMap from_second;
    for (PaneId pane : first_panes) {
        from_first.emplace(pane, take_prevalidated(first_map, pane, "prevalidated source pane terminal must exist"));
    }
    for (PaneId pane : second_panes) {
        from_second.emplace(pane,
                            take_prevalidated(second_map, pane, "prevalidated destination pane terminal must exist"));
    }
    for (auto& [pane, terminal] : from_second) first_map.emplace(pane, std::move(terminal));
    for (auto& [pane, terminal] : from_first) second_map.emplace(pane, std::move(terminal));
    return {};
}

// Applies the entries in order with no check in advance and stops at the first failure. If the
// second of three panes is missing, the first keeps its new size and the third is not tried.
Result<void> PaneTerminalStore::resize_session(const SessionName& session, const std::vector<PaneResize>& list) {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return std::unexpected(missing_session_terminals(session));
    for (const PaneResize& entry : list) {
        std::string target = terminal_target_text(session, entry.window_index, entry.pane_index);
        auto pane_it = it->second.find(entry.pane_id);
        if (pane_it == it->second.end()) {
            return std::unexpected(ZenkError::server("missing pane terminal for " + target));
        }
        // Acts on the stored master; its clones refer to the same terminal, so they need no resize
        // of their own.
        auto resized = pane_it->second.master().resize(entry.cols, entry.rows);
        if (!resized) {
            return std::unexpected(
                ZenkError::server("failed to resize pane terminal for " + target + ": " + resized.error().message()));
        }
    }
    return {};
}

// Visits the children of all sessions. A failure for one pane is logged and the walk goes on, so
// it cannot keep the others stopped.
void PaneTerminalStore::continue_stopped_panes() {
    for (auto& [session, panes] : sessions_) {
        for (auto& [pane, terminal] : panes) {
            const pty::PtyChild* child = terminal.child();
            // A terminal whose termination has begun no longer holds its child; the reaper has it.
            if (!child) continue;
            std::string fields = " session=" + session.str() + " pane_id=" + std::to_string(pane.value) +
                                 " pid=" + std::to_string(child->pid());
            // Three outcomes: an error is logged as a warning, true means the child was stopped
            // and has been continued, and false needs no action and is not logged.
            auto continued = child->continue_if_stopped();
            if (!continued) {
                diag_warn("failed to inspect stopped pane process: " + continued.error().message() + fields);
            } else if (*continued) {
                diag_debug("continued stopped pane process group" + fields);
            }
        }
    }
}

}  // namespace zenk::server
