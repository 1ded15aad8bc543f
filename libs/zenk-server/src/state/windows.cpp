// The window commands that act on one session's windows in place:
// navigation, renaming, resizing, respawning and creation.
#include <algorithm>
#include <map>

#include "zenk/proto/request_records_session.hpp"
#include "state/server_state.hpp"
#include "state/pane_spawning.hpp"
#include "panes/pane_terminal.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::server {

using proto::Result;
using proto::SessionName;
using proto::WindowTarget;
using proto::ZenkError;

namespace {

// Runs a step on the session's model and turns the window index it yields into a full target. The
// step returns a Result, and its error is passed on unchanged. An unknown session is reported
// before the step runs.
template <typename Step>
Result<WindowTarget> navigate(ServerState& state, const SessionName& session, Step step) {
    core::Session* found = state.sessions.session_mut(session);
    if (!found) return std::unexpected(ZenkError::session_not_found(session.str()));
    auto index = step(*found);
    if (!index) return std::unexpected(index.error());
    return WindowTarget{session, *index};
}

// The session's base-index read as a window index; anything else is 0.
std::uint32_t window_base_index_of_session(const ServerState& state, const SessionName& session) {
    // Accepts decimal digits with one optional leading plus: "+12" gives 12, while "+", "-1", "3a"
    // and an unset option give 0.
    auto text = state.options.resolve(&session, proto::OptionName::BaseIndex);
    if (!text) return 0;
    std::string_view digits = *text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so value is at most UINT32_MAX before it is multiplied and the
        // 64-bit sum cannot overflow. 4294967295 is accepted; 4294967296 yields 0 instead of
        // wrapping.
        if (value > UINT32_MAX) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

Result<WindowTarget> ServerState::last_window(const SessionName& session) {
    return navigate(*this, session, [](core::Session& s) { return s.select_last_window(); });
}

Result<WindowTarget> ServerState::next_window(const SessionName& session, bool alerts_only) {
    return navigate(*this, session, [&](core::Session& s) { return s.next_window_alert_mode(alerts_only); });
}

Result<WindowTarget> ServerState::previous_window(const SessionName& session, bool alerts_only) {
    return navigate(*this, session, [&](core::Session& s) { return s.previous_window_alert_mode(alerts_only); });
}

Result<WindowTarget> ServerState::select_window(const WindowTarget& target) {
    // The model's selection returns no index, so the active window is read back after it has
    // succeeded. The return type is spelled out because the two return statements have different
    // types.
    return navigate(*this, target.session_name, [&](core::Session& s) -> Result<std::uint32_t> {
        if (auto selected = s.select_window(target.window_index); !selected) return std::unexpected(selected.error());
        return s.active_window;
    });
}

// Renames the window in the model first, so that a bad index fails before any mark is cleared or
// any other session is updated.
Result<WindowTarget> ServerState::rename_window(const WindowTarget& target, std::string name) {
    const SessionName& session = target.session_name;
    core::Session* found = sessions.session_mut(session);
    if (!found) return std::unexpected(ZenkError::session_not_found(session.str()));
    if (auto renamed = found->rename_window(target.window_index, std::move(name)); !renamed) {
        return std::unexpected(renamed.error());
    }
    // The same window can be seen through link slots and, at the same index, through the members
    // of the session's group. The automatic-name mark is cleared at each of these places, since a
    // mark left at one of them would still class the chosen name as automatic.
    std::vector<WindowSlot> places = window_link_slots_for(session, target.window_index);
    for (const auto& member : sessions.session_group_members(session)) {
        places.push_back(WindowSlot{member, target.window_index});
    }
    for (const WindowSlot& place : places) clear_auto_named_window(place.session, place.window_index);
    // The new name goes to the linked windows first and then to the session's group.
    if (auto synced = synchronize_linked_window_from_slot(session, target.window_index); !synced) {
        return std::unexpected(synced.error());
    }
    if (auto synced = synchronize_session_group_from(session); !synced) return std::unexpected(synced.error());
    return target;
}

// Works out the new size from the window's present one inside the callback, so the size read and
// the size set belong to the same model. The helper then resizes the terminals to match.
Result<WindowTarget> ServerState::resize_window(const proto::ResizeWindowRequest& request) {
    const WindowTarget& target = request.target;
    auto resized = mutate_session_and_resize_terminals(target.session_name, [&](core::Session& s) -> Result<void> {
        const core::Window* window = s.window_at(target.window_index);
        if (!window) {
            return std::unexpected(
                ZenkError::invalid_target(target.session_name.str() + ":" + std::to_string(target.window_index),
                                          "window index does not exist in session"));
        }
        // A dimension not given keeps its present value. The sums use int, so an adjustment may
        // pass below zero or above the 16-bit range before it is clamped.
        int width = request.width.value_or(window->width);
        int height = request.height.value_or(window->height);
        if (request.adjustment) {
            using Kind = proto::ResizeWindowAdjustment::Kind;
            const auto& value = request.adjustment->value;
            // Each adjustment kind stores its own cells count, so visit reads the number and
            // kind() supplies the direction. The adjustment is applied on top of an explicit width
            // or height: height 30 with Up 5 gives 25.
            int cells = std::visit([](const auto& step) { return int(step.cells); }, value);
            switch (request.adjustment->kind()) {
                case Kind::Up: height -= cells; break;
                case Kind::Down: height += cells; break;
                case Kind::Left: width -= cells; break;
                case Kind::Right: width += cells; break;
            }
        }
        // Keeps each dimension between 1 and 65535 before it is narrowed. Height 10 with Up 20
        // gives -10, which becomes 1; width 65530 with Right 10 gives 65540, which becomes 65535.
        // Without the clamp the cast would wrap.
        auto fit = [](int cells) { return static_cast<std::uint16_t>(std::clamp(cells, 1, 65535)); };
        return s.resize_window(target.window_index, TerminalSize{fit(width), fit(height)});
    });
    if (!resized) return std::unexpected(resized.error());
    return target;
}

// Restarts a window with a single pane that keeps the id of its first one. The request is checked
// in full before the old programs are ended, because they cannot be brought back afterwards. The
// model is then collapsed, the window selected, and the new program started.
Result<WindowTarget> ServerState::respawn_window(const WindowTarget& target, bool kill, const PaneSpawnRequest& spawn) {
    const SessionName& name = target.session_name;
    const std::uint32_t index = target.window_index;
    if (spawn.command && process_command_is_empty(*spawn.command)) {
        return std::unexpected(ZenkError::empty_process_command());
    }
    const core::Session* found = sessions.session(name);
    if (!found) return std::unexpected(ZenkError::session_not_found(name.str()));
    const core::Window* window = found->window_at(index);
    if (!window)
        return std::unexpected(core::invalid_window_target_with_reason(name, index, core::kWindowIndexMissing));
    std::vector<proto::PaneId> panes;
    // The ids are copied because the session's panes are rewritten further down, while the cleanup
    // and the respawn still need them.
    for (const auto& pane : window->panes) panes.push_back(pane.id);
    // Guards the front() call below, which needs at least one pane.
    if (panes.empty()) return std::unexpected(ZenkError::server("window has no panes"));
    const SessionName runtime = runtime_session_name_for_window(name, index);
    if (!kill) {
        // A dead pane kept with remain-on-exit still has its terminal; only
        // a running program makes the window active.
        for (const auto& pane : window->panes) {
            // Only a successful answer of true blocks the respawn. A failed lookup counts as not
            // running.
            auto alive = pane_terminals.pane_is_alive(runtime, pane.id, index, pane.index);
            if (alive && *alive)
                return std::unexpected(ZenkError::server("window still active; use -k to force respawn"));
        }
    }
    // Starts at 1 because the first pane is kept. With panes 4, 7 and 9, panes 7 and 9 are removed
    // and 4 is reused for the new program.
    for (std::size_t i = 1; i < panes.size(); ++i) remove_pane_terminal_from_runtime(runtime, panes[i]);
    const proto::PaneId first = panes.front();
    // The kept pane's pipe is stopped before its old terminal is taken out and ended, so nothing
    // of the old program stays attached to the reused id.
    if (auto pipe = pane_pipes.remove(runtime, first)) ActivePanePipe::stop(std::move(*pipe));
    if (auto old = pane_terminals.remove_pane(runtime, first)) old->terminate_with_bounded_grace();
    // The new program runs under the same pane id, so an exit record of the old one would
    // otherwise be taken for its own.
    if (auto records = pane_exit_records.find(runtime); records != pane_exit_records.end()) {
        records->second.erase(first);
    }
    core::Session* session = sessions.session_mut(name);
    if (!session) return std::unexpected(ZenkError::session_not_found(name.str()));
    // Reduces the model to the one kept pane before a terminal is started for it.
    if (auto collapsed = session->respawn_window_with_pane_id(index, first); !collapsed) {
        return std::unexpected(collapsed.error());
    }
    if (auto selected = session->select_window(index); !selected) return std::unexpected(selected.error());
    if (auto started = spawn_window_terminal(name, index, spawn, true); !started) {
        return std::unexpected(started.error());
    }
    if (auto synced = synchronize_linked_window_from_slot(name, index); !synced) return std::unexpected(synced.error());
    if (auto synced = synchronize_session_group_from(name); !synced) return std::unexpected(synced.error());
    sync_pane_lifecycle_dimensions_for_session(name);
    return target;
}

// Adds a window at a given index, at a given index with the others moved up, or at the first free
// index from base-index. The model and the per-index records are prepared first and the program is
// started after them; from the rekey to that start, failures go through undo.
Result<WindowTarget> ServerState::create_window_at_requested_index(const SessionName& name,
                                                                   const WindowPlacement& placement,
                                                                   const PaneSpawnRequest& spawn) {
    if (spawn.command && process_command_is_empty(*spawn.command)) {
        return std::unexpected(ZenkError::empty_process_command());
    }
    const core::Session* found = sessions.session(name);
    if (!found) return std::unexpected(ZenkError::session_not_found(name.str()));
    core::Session saved = *found;
    if (auto checked = ensure_session_panes_exist(name, saved); !checked) return std::unexpected(checked.error());
    // The new window takes the size of the session's current window.
    const core::Window& current = saved.window();
    const TerminalSize size{current.width, current.height};
    const std::uint32_t base_index = window_base_index_of_session(*this, name);
    const proto::PaneId pane = sessions.take_pane_id();
    // Copied whole, so undo can also drop marks that were set under the new index.
    const auto saved_marks = auto_named_windows;

    core::Session* session = sessions.session_mut(name);
    if (!session) return std::unexpected(ZenkError::session_not_found(name.str()));
    std::uint32_t index = 0;
    std::map<std::uint32_t, std::uint32_t> shifted;
    if (placement.index) {
        index = *placement.index;
        if (placement.insert) {
            // The gap has to be read before make_room_for_window fills it. Only the unbroken run
            // from index up to the gap moves: with windows 1, 2, 3 and 5 and an insert at 2, the
            // gap is 4, so 2 goes to 3 and 3 to 4, while 5 stays. If index is free the gap equals
            // it and nothing is recorded.
            auto gap = session->lowest_available_window_index_at_or_above(index);
            if (!gap) return std::unexpected(gap.error());
            if (auto room = session->make_room_for_window(index); !room) return std::unexpected(room.error());
            for (std::uint32_t k = index; k < *gap; ++k) shifted.emplace(k, k + 1);
        } else if (session->window_at(index)) {
            return std::unexpected(
                ZenkError::server("create window failed: index " + std::to_string(index) + " in use"));
        }
        if (auto inserted = session->insert_window_with_initial_pane_with_id(index, size, pane); !inserted) {
            // The windows may already have moved up, so the saved session is put back. The
            // per-index records have not been shifted at this point and need no undo.
            if (auto put_back = replace_session(name, saved); !put_back) return std::unexpected(put_back.error());
            return std::unexpected(inserted.error());
        }
    } else {
        auto created = session->create_window_at_or_above_with_pane_id(size, base_index, pane);
        if (!created) return std::unexpected(created.error());
        index = created->first;
    }
    // Whatever the server keeps per index moves up with the windows.
    rekey_window_indexes(name, shifted);
    // Reverses the index moves, then restores the marks, then the session, and returns the error
    // to report: the given one, or the one from replace_session if that fails. Moves of 2 to 3 and
    // 3 to 4 are undone as 3 to 2 and 4 to 3.
    auto undo = [&](const ZenkError& error) -> ZenkError {
        if (!shifted.empty()) {
            std::map<std::uint32_t, std::uint32_t> back;
            for (const auto& [from, to] : shifted) back.emplace(to, from);
            rekey_window_indexes(name, back);
        }
        auto_named_windows = saved_marks;
        if (auto put_back = replace_session(name, saved); !put_back) return put_back.error();
        return error;
    };
    if (placement.name) {
        if (auto renamed = session->rename_window(index, *placement.name); !renamed) {
            return std::unexpected(undo(renamed.error()));
        }
    }
    if (!placement.detached) {
        if (auto selected = session->select_window(index); !selected) return std::unexpected(undo(selected.error()));
    }
    // Started after naming and selecting, so a failure in either of those leaves no running
    // program to clean up.
    if (auto started = spawn_window_terminal(name, index, spawn, false); !started) {
        return std::unexpected(undo(started.error()));
    }
    if (auto synced = synchronize_session_group_from(name); !synced) return std::unexpected(synced.error());
    sync_pane_lifecycle_dimensions_for_session(name);
    return WindowTarget{name, index};
}

}  // namespace zenk::server
