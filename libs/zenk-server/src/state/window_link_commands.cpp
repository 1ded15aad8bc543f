// link-window and unlink-window: one window shown in several places.
#include <algorithm>
#include <map>
#include <optional>

#include "zenk/proto/request_records_session.hpp"
#include "state/server_state.hpp"
#include "state/pane_outputs.hpp"
#include "panes/pane_pipe.hpp"
#include "window_errors.hpp"

namespace zenk::server {

using proto::PaneId;
using proto::Result;
using proto::SessionName;
using proto::WindowTarget;
using proto::ZenkError;

namespace {

struct ReplacedWindow {
    std::vector<PaneId> panes;
    std::size_t link_count = 1;
    SessionName runtime_session;
};

}  // namespace

Result<WindowTarget> ServerState::link_window(const proto::LinkWindowRequest& request) {
    const SessionName& s_name = request.source.session_name;
    const std::uint32_t s = request.source.window_index;
    const SessionName& t_name = request.target.session_name;
    const std::uint32_t t = request.target.window_index;
    const core::Session* target_session = sessions.session(t_name);
    if (!target_session) return std::unexpected(ZenkError::session_not_found(t_name.str()));

    std::uint32_t n = t;
    if (request.after || request.before) {
        if (!target_session->window_at(t)) return std::unexpected(missing_window(t_name, t));
        if (request.after && !request.before) {
            if (t == UINT32_MAX) {
                return std::unexpected(ZenkError::server("window index space exhausted for session " + t_name.str()));
            }
            n = t + 1;
        }
    }
    // Members of a session group show one window at each index, so an index
    // of another member is the source's own place too.
    const auto members = sessions.session_group_members(s_name);
    const bool same_windows = s_name == t_name || std::find(members.begin(), members.end(), t_name) != members.end();
    if (same_windows && n == s) return std::unexpected(ZenkError::server("same index: " + std::to_string(n)));

    const core::Session* source_session = sessions.session(s_name);
    const core::Window* found = source_session ? source_session->window_at(s) : nullptr;
    if (!found) return std::unexpected(missing_window(s_name, s));
    core::Window window = *found;
    std::vector<PaneId> panes;
    for (const auto& pane : window.panes) panes.push_back(pane.id);
    if (auto checked = pane_terminals.ensure_panes_exist(runtime_session_name_for_window(s_name, s), panes); !checked) {
        return std::unexpected(checked.error());
    }

    const core::Session* saved = sessions.session(t_name);
    if (!saved) return std::unexpected(ZenkError::session_not_found(t_name.str()));
    std::optional<ReplacedWindow> replaced;
    if (!request.after && !request.before) {
        const core::Window* there = saved->window_at(n);
        if (there && there->id == window.id && request.kill_destination) {
            // The place shows the source window already (through a link):
            // replacing it with itself changes nothing but the selection.
            if (!request.detached) {
                core::Session* shown = sessions.session_mut(t_name);
                if (auto selected = shown->select_window(n); !selected) return std::unexpected(selected.error());
                if (auto synced = synchronize_session_group_from(t_name); !synced)
                    return std::unexpected(synced.error());
            }
            return WindowTarget{t_name, n};
        }
        if (there && there->id != window.id) {
            ReplacedWindow facts{{}, window_link_count(t_name, n), runtime_session_name_for_window(t_name, n)};
            for (const auto& pane : there->panes) facts.panes.push_back(pane.id);
            replaced = std::move(facts);
        }
    }
    // Making room at n moves the windows from n up to the first free index
    // up by one; the source moves with them when it lies in that run.
    std::uint32_t source_after = s;
    if (same_windows && (request.after || request.before) && n <= s) {
        auto free = saved->lowest_available_window_index_at_or_above(n);
        if (free && s < *free) source_after = s + 1;
    }

    core::Session* target = sessions.session_mut(t_name);
    if (!target) return std::unexpected(ZenkError::session_not_found(t_name.str()));
    // What the server keeps per index (link slots, options, hooks, name
    // marks) moves up with the windows that make room, and back on failure.
    std::map<std::uint32_t, std::uint32_t> shifted;
    std::optional<core::Session> before_room;
    if (request.after || request.before) {
        auto gap = target->lowest_available_window_index_at_or_above(n);
        if (!gap) return std::unexpected(gap.error());
        before_room = *target;
        if (auto room = target->make_room_for_window(n); !room) return std::unexpected(room.error());
        for (std::uint32_t k = n; k < *gap; ++k) shifted.emplace(k, k + 1);
        rekey_window_indexes(t_name, shifted);
    }
    if (auto linked = target->link_window(n, std::move(window), request.kill_destination, !request.detached); !linked) {
        if (before_room) {
            std::map<std::uint32_t, std::uint32_t> back;
            for (const auto& [from, to] : shifted) back.emplace(to, from);
            rekey_window_indexes(t_name, back);
            if (auto restored = replace_session(t_name, std::move(*before_room)); !restored) {
                return std::unexpected(restored.error());
            }
        }
        return std::unexpected(linked.error());
    }

    if (replaced) {
        const WindowTarget place{t_name, n};
        options.remove_window(place);
        hooks.remove_window(place);
        clear_auto_named_window(t_name, n);
        if (replaced->link_count <= 1) {
            for (PaneId pane : replaced->panes) {
                if (auto pipe = pane_pipes.remove(replaced->runtime_session, pane)) {
                    ActivePanePipe::stop(std::move(*pipe));
                }
            }
            auto removed = pane_terminals.remove_pane_batch(replaced->runtime_session, replaced->panes);
            if (!removed) return std::unexpected(removed.error());
            terminate_removed_terminals(*removed);
            remove_pane_outputs(replaced->runtime_session, replaced->panes);
            remove_pane_lifecycles(replaced->panes);
        } else {
            // The target's group members still show the replaced window at
            // n until the group is brought in step; that is the replaced
            // place itself, not a place left alone.
            std::vector<WindowSlot> others = window_link_slots_for(t_name, n);
            const auto target_members = sessions.session_group_members(t_name);
            std::erase_if(others, [&](const WindowSlot& slot) {
                return slot.window_index == n &&
                       std::find(target_members.begin(), target_members.end(), slot.session) != target_members.end();
            });
            detach_window_link_slot(t_name, n);
            if (auto rehomed = rehome_dissolved_link_slots(others, replaced->runtime_session); !rehomed) {
                return std::unexpected(rehomed.error());
            }
        }
    }
    attach_window_link_slot(s_name, source_after, t_name, n);
    // The target's group members get the new place first: bringing the
    // linked copies in step copies whole groups from other members, which
    // would otherwise drop it.
    if (auto synced = synchronize_session_group_from(t_name); !synced) return std::unexpected(synced.error());
    if (auto synced = synchronize_linked_window_from_slot(s_name, source_after); !synced)
        return std::unexpected(synced.error());
    if (auto synced = synchronize_session_group_from(t_name); !synced) return std::unexpected(synced.error());
    if (s_name != t_name) {
        if (auto synced = synchronize_session_group_from(s_name); !synced) return std::unexpected(synced.error());
    }
    sync_pane_lifecycle_dimensions_for_session(t_name);
    if (s_name != t_name) sync_pane_lifecycle_dimensions_for_session(s_name);
    return WindowTarget{t_name, n};
}

Result<std::pair<SessionName, std::uint32_t>> ServerState::unlink_window(const WindowTarget& target,
                                                                         bool kill_if_last) {
    const SessionName& name = target.session_name;
    const std::uint32_t i = target.window_index;
    if (window_link_count(name, i) == 1) {
        if (!kill_if_last) return std::unexpected(ZenkError::message("window only linked to one session"));
        auto killed = kill_window(target, false);
        if (!killed) return std::unexpected(killed.error());
        return std::pair{killed->session_name, killed->current_window};
    }
    const SessionName former_runtime = runtime_session_name_for_window(name, i);
    core::Session* session = sessions.session_mut(name);
    if (!session) return std::unexpected(ZenkError::session_not_found(name.str()));
    const std::uint32_t was_current = session->active_window;
    const std::optional<std::uint32_t> last = session->last_window;
    if (auto removed = session->remove_window(i); !removed) return std::unexpected(removed.error());
    if (i == was_current && last && session->active_window == *last) {
        session->restore_last_window_after_active_unlink();
    }
    const WindowTarget place{name, i};
    options.remove_window(place);
    hooks.remove_window(place);
    clear_auto_named_window(name, i);
    const std::vector<WindowSlot> others = window_link_slots_for(name, i);
    detach_window_link_slot(name, i);
    if (auto synced = synchronize_session_group_from(name); !synced) return std::unexpected(synced.error());
    // The place left alone keeps the panes running; they follow it to its
    // own runtime session.
    if (auto rehomed = rehome_dissolved_link_slots(others, former_runtime); !rehomed) {
        return std::unexpected(rehomed.error());
    }
    return std::pair{name, sessions.session(name)->active_window};
}

}  // namespace zenk::server
