// Bringing a session's pseudo-terminals and screens to its panes' sizes.
#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "state/server_state.hpp"
#include "state/pane_spawning.hpp"

namespace zenk::server {

using proto::Result;
using proto::SessionName;
using proto::ZenkError;

Result<void> ServerState::resize_terminals(const SessionName& session) {
    const core::Session* found = sessions.session(session);
    if (!found) return std::unexpected(ZenkError::session_not_found(session.str()));
    if (injected_resize_failures && injected_resize_failures->session == session &&
        injected_resize_failures->failures > 0) {
        --injected_resize_failures->failures;
        return std::unexpected(
            ZenkError::server("failed to resize pane terminal for " + session.str() + ": injected failure"));
    }
    // The panes by runtime (sorted by its name), in window order. Unless a
    // window of the server is linked, every window of the session has the
    // same runtime, found once rather than per window.
    struct Planned {
        PaneResize resize;
        const PaneTranscriptHandle* transcript = nullptr;
    };
    struct RuntimePanes {
        SessionName runtime;
        std::vector<Planned> panes;
    };
    std::map<std::string, RuntimePanes> by_runtime;
    const bool any_link = !window_link_group_by_slot.empty();
    std::optional<SessionName> shared_runtime;
    if (!any_link) shared_runtime = runtime_owner_or_self(session);
    const core::Window* current = found->window_at(found->active_window);
    const std::uint32_t area = current ? current->height : 0;
    RuntimePanes* last = nullptr;
    for (const auto& [index, window] : found->windows) {
        if (last == nullptr || any_link) {
            SessionName runtime = any_link ? runtime_session_name_for_window(session, index) : *shared_runtime;
            if (last == nullptr || !(last->runtime == runtime)) {
                auto key = runtime.str();
                last = &by_runtime.try_emplace(std::move(key), RuntimePanes{std::move(runtime), {}}).first->second;
            }
        }
        for (const auto& pane : window.panes) {
            PtyRectangle r = pty_rectangle(area, pane);
            last->panes.push_back(Planned{PaneResize{r.x, r.y, r.cols, r.rows, pane.id, index, pane.index}});
        }
    }
    // A pane's screen belongs to the runtime of the first window showing it
    // (as find_transcript has it): with one runtime, that one's.
    if (by_runtime.size() == 1) {
        auto& entry = by_runtime.begin()->second;
        if (auto screens = pane_transcripts.find(entry.runtime); screens != pane_transcripts.end()) {
            for (auto& planned : entry.panes) {
                auto it = screens->second.find(planned.resize.pane_id);
                if (it != screens->second.end()) planned.transcript = &it->second;
            }
        }
    } else {
        std::unordered_map<proto::PaneId, const SessionName*> screen_runtime;
        for (const auto& [index, window] : found->windows) {
            const SessionName* runtime = nullptr;
            for (const auto& pane : window.panes) {
                if (runtime == nullptr)
                    runtime = &by_runtime.at(runtime_session_name_for_window(session, index).str()).runtime;
                screen_runtime.try_emplace(pane.id, runtime);
            }
        }
        for (auto& [key, entry] : by_runtime) {
            for (auto& planned : entry.panes) {
                auto it = screen_runtime.find(planned.resize.pane_id);
                if (it != screen_runtime.end())
                    planned.transcript = find_runtime_transcript(*it->second, planned.resize.pane_id);
            }
        }
    }
    std::vector<PaneResize> list;
    for (auto& [key, entry] : by_runtime) {
        // Only the panes whose size changed: a program resized to the size it
        // has would see nothing, but its screen would lose its scroll region,
        // and a session of many panes would pay for every one of them.
        std::erase_if(entry.panes, [&](const Planned& planned) {
            if (planned.transcript == nullptr) return false;
            const PaneResize& pane = planned.resize;
            return (*planned.transcript)->with([&](const PaneTranscript& t) {
                const core::Screen& screen = t.terminal.screen();
                return screen.grid().width() == std::max<std::uint32_t>(pane.cols, 1) &&
                       screen.grid().height() == std::max<std::uint32_t>(pane.rows, 1);
            });
        });
        if (entry.panes.empty()) continue;
        list.clear();
        for (const Planned& planned : entry.panes) list.push_back(planned.resize);
        if (auto resized = pane_terminals.resize_session(entry.runtime, list); !resized) return resized;
        for (const Planned& planned : entry.panes) {
            if (planned.transcript != nullptr) {
                (*planned.transcript)->with([&](PaneTranscript& t) {
                    t.resize(planned.resize.cols, planned.resize.rows);
                    return 0;
                });
            }
            clear_attached_submitted_line(entry.runtime, planned.resize.pane_id);
        }
    }
    sync_pane_lifecycle_dimensions_for_session(session);
    return {};
}

}  // namespace zenk::server
