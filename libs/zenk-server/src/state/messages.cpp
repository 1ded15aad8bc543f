// The message log, the marked pane and the first, automatic name of a window.
#include <chrono>

#include "state/server_state.hpp"

namespace zenk::server {

using proto::Result;
using proto::SessionName;
using proto::ZenkError;

// The entry takes the counter's value before it is raised. Trimming does not touch the counter, so
// numbers go on rising after old entries are gone.
void ServerState::add_message(std::string text) {
    std::uint64_t number = next_message_number;
    next_message_number = saturating_increment(next_message_number);
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    message_log.push_back(MessageEntry{std::move(text), now.count(), number});
    // Trimming follows the insertion, so a limit of 0 removes the new entry as well.
    trim_message_log();
}

// Drops the oldest entries first. The limit is read on each call, so a lowered option takes effect
// at the next trim.
void ServerState::trim_message_log() {
    std::uint64_t limit = options.message_limit();
    while (message_log.size() > limit) message_log.pop_front();
}

// The mark is kept as a pane id and its position is looked up on each call, so it follows a pane
// that moves. If several sessions show the pane, the first in the store's order is given.
std::optional<proto::PaneTarget> ServerState::marked_pane_target() const {
    if (!marked_pane) return std::nullopt;
    for (const auto& [name, session] : sessions.iter()) {
        auto w = session.window_index_for_pane_id(*marked_pane);
        if (!w) continue;
        const core::Window* window = session.window_at(*w);
        if (!window) continue;
        for (const auto& pane : window->panes) {
            if (pane.id == *marked_pane) return proto::PaneTarget{name, *w, pane.index};
        }
    }
    return std::nullopt;
}

// Compares with the one place marked_pane_target gives. Another session showing the same pane gets
// false.
bool ServerState::session_has_marked_pane(const SessionName& session) const {
    auto target = marked_pane_target();
    return target && target->session_name == session;
}

Result<void> ServerState::apply_automatic_window_name(const SessionName& session, std::uint32_t window_index,
                                                      const std::optional<std::string>& name) {
    // No name to give counts as success, even for a session that does not exist.
    if (!name) return {};
    core::Session* found = sessions.session_mut(session);
    if (!found) return std::unexpected(ZenkError::session_not_found(session.str()));
    const core::Window* window = found->window_at(window_index);
    if (!window) {
        return std::unexpected(ZenkError::invalid_target(session.str() + ":" + std::to_string(window_index),
                                                         "window index does not exist in session"));
    }
    // A window that already has a name keeps it, as does one with automatic naming off.
    if (!window->automatic_name || window->name) return {};
    if (auto renamed = found->rename_window(window_index, *name); !renamed) return renamed;
    // Recorded only after the rename succeeded, and under the runtime owner, which may differ from
    // `session`.
    auto_named_windows.insert(WindowSlot{runtime_owner_or_self(session), window_index});
    // Linked windows and grouped sessions take the name with the window
    // structure operations.
    return {};
}

}  // namespace zenk::server
