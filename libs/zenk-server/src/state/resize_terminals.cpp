// Bringing a session's pseudo-terminals and screens to its panes' sizes.
#include <algorithm>
#include <map>
#include <unordered_map>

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
    std::map<std::string, std::pair<SessionName, std::vector<PaneResize>>> by_runtime;
    // A pane's screen belongs to the runtime of the first window showing it
    // (as find_transcript has it), noted here rather than searched per pane.
    std::unordered_map<proto::PaneId, const SessionName*> screen_runtime;
    for (const auto& [index, window] : found->windows) {
        SessionName runtime = runtime_session_name_for_window(session, index);
        auto& entry = by_runtime.try_emplace(runtime.str(), runtime, std::vector<PaneResize>{}).first->second;
        for (const auto& pane : window.panes) {
            PtyRectangle r = pty_rectangle(*found, pane);
            entry.second.push_back(PaneResize{r.x, r.y, r.cols, r.rows, pane.id, index, pane.index});
            screen_runtime.try_emplace(pane.id, &entry.first);
        }
    }
    auto transcript_of = [&](proto::PaneId pane) -> const PaneTranscriptHandle* {
        auto it = screen_runtime.find(pane);
        return it == screen_runtime.end() ? nullptr : find_runtime_transcript(*it->second, pane);
    };
    for (auto& [key, entry] : by_runtime) {
        auto& [runtime, list] = entry;
        // Only the panes whose size changed: a program resized to the size it
        // has would see nothing, but its screen would lose its scroll region,
        // and a session of many panes would pay for every one of them.
        std::erase_if(list, [&](const PaneResize& pane) {
            const auto* transcript = transcript_of(pane.pane_id);
            if (transcript == nullptr) return false;
            return (*transcript)->with([&](const PaneTranscript& t) {
                const core::Screen& screen = t.terminal.screen();
                return screen.grid().width() == std::max<std::uint32_t>(pane.cols, 1) &&
                       screen.grid().height() == std::max<std::uint32_t>(pane.rows, 1);
            });
        });
        if (list.empty()) continue;
        if (auto resized = pane_terminals.resize_session(runtime, list); !resized) return resized;
        for (const PaneResize& pane : list) {
            if (const auto* transcript = transcript_of(pane.pane_id)) {
                (*transcript)->with([&](PaneTranscript& t) {
                    t.terminal.resize(pane.cols, pane.rows);
                    return 0;
                });
            }
            clear_attached_submitted_line(runtime, pane.pane_id);
        }
    }
    sync_pane_lifecycle_dimensions_for_session(session);
    return {};
}

}  // namespace zenk::server
