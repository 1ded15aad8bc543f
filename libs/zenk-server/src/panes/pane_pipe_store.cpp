/*
 * Files running pipes in a map of sessions, each holding a map of panes, and moves them between
 * entries. Destroying an `ActivePanePipe` stops its command, so pipes are moved out to the caller
 * or filed again, not dropped along the way. Moves and swaps share one sequence: take the pipes
 * out, check the destination, then file them there or back where they were. There is no locking
 * here, so that sequence relies on the caller's lock.
 */
#include "panes/pane_pipe.hpp"

#include "zenk/types/broken_invariant.hpp"

namespace zenk::server {

using proto::PaneId;
using proto::Result;
using proto::SessionName;
using proto::ZenkError;

using PipeMap = std::unordered_map<PaneId, ActivePanePipe>;

std::optional<ActivePanePipe> PanePipeStore::insert(const SessionName& session, PaneId pane, ActivePanePipe pipe) {
    auto& panes = pipes_[session];
    std::optional<ActivePanePipe> replaced;
    if (auto it = panes.find(pane); it != panes.end()) {
        // The old pipe is moved out and its slot erased first, since `emplace` leaves an existing
        // key alone and the new pipe would be lost.
        replaced = std::move(it->second);
        panes.erase(it);
    }
    panes.emplace(pane, std::move(pipe));
    return replaced;
}

std::optional<ActivePanePipe> PanePipeStore::remove(const SessionName& session, PaneId pane) {
    auto it = pipes_.find(session);
    if (it == pipes_.end()) return std::nullopt;
    auto pane_it = it->second.find(pane);
    if (pane_it == it->second.end()) return std::nullopt;
    // Moved out before the erase, which would otherwise destroy the pipe and stop its command.
    std::optional<ActivePanePipe> removed(std::move(pane_it->second));
    it->second.erase(pane_it);
    return removed;
}

bool PanePipeStore::contains(const SessionName& session, PaneId pane) const {
    auto it = pipes_.find(session);
    return it != pipes_.end() && it->second.contains(pane);
}

Result<void> PanePipeStore::rename_session(const SessionName& old_name, const SessionName& new_name) {
    // A session without an entry has nothing to rename, which counts as success even when the new
    // name is taken.
    if (!pipes_.contains(old_name)) return {};
    if (pipes_.contains(new_name)) {
        return std::unexpected(ZenkError::server("pane pipes already exist for session " + new_name.str()));
    }
    // Re-keying the extracted node keeps the inner map as it is, so no pipe is moved or stopped.
    auto node = pipes_.extract(old_name);
    if (node.empty()) throw BrokenInvariant("prevalidated pane pipes must exist");
    node.key() = new_name;
    pipes_.insert(std::move(node));
    return {};
}

PipeMap PanePipeStore::take_session(const SessionName& session) {
    auto node = pipes_.extract(session);
    return node.empty() ? PipeMap{} : std::move(node.mapped());
}

// Ids without a pipe are skipped, and a repeated id finds nothing the second time: for panes 3, 3
// and 5 with a pipe on 3 alone, the result holds just 3.
PipeMap PanePipeStore::remove_selected(const SessionName& session, const std::vector<PaneId>& panes) {
    auto& existing = pipes_[session];
    PipeMap removed;
    for (PaneId pane : panes) {
        if (auto node = existing.extract(pane); !node.empty()) removed.insert(std::move(node));
    }
    return removed;
}

Result<void> PanePipeStore::ensure_destination_accepts(const SessionName& destination, const PipeMap& pipes) const {
    auto it = pipes_.find(destination);
    if (it == pipes_.end()) return {};
    for (const auto& [pane, pipe] : pipes) {
        if (it->second.contains(pane)) {
            return std::unexpected(ZenkError::server("pane pipe already exists for pane id " +
                                                     std::to_string(pane.value) + " in session " + destination.str()));
        }
    }
    return {};
}

// Overwrites a pipe already filed under the same pane, which would stop it, so callers check the
// destination first or return pipes to the slots they came from.
void PanePipeStore::put_back(const SessionName& session, PipeMap pipes) {
    auto& panes = pipes_[session];
    for (auto& [pane, pipe] : pipes) panes.insert_or_assign(pane, std::move(pipe));
}

Result<void> PanePipeStore::move_between_sessions(const SessionName& source, const SessionName& destination,
                                                  const std::vector<PaneId>& panes) {
    if (source == destination || panes.empty()) return {};
    auto removed = remove_selected(source, panes);
    if (auto accepted = ensure_destination_accepts(destination, removed); !accepted) {
        put_back(source, std::move(removed));
        return accepted;
    }
    put_back(destination, std::move(removed));
    return {};
}

Result<void> PanePipeStore::swap_between_sessions(const SessionName& first, const std::vector<PaneId>& first_panes,
                                                  const SessionName& second, const std::vector<PaneId>& second_panes) {
    if (first == second) return {};
    auto from_first = remove_selected(first, first_panes);
    auto from_second = remove_selected(second, second_panes);
    // Both sides are already taken out, so two sessions can swap pipes that share a pane id: 4 for
    // 4 passes, but moving 4 to a session that keeps its own 4 fails. Nothing is filed until both
    // checks have passed.
    auto accepted = ensure_destination_accepts(first, from_second);
    if (accepted) accepted = ensure_destination_accepts(second, from_first);
    if (!accepted) {
        put_back(first, std::move(from_first));
        put_back(second, std::move(from_second));
        return accepted;
    }
    put_back(first, std::move(from_second));
    put_back(second, std::move(from_first));
    return {};
}

}  // namespace zenk::server
