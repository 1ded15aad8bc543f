// Putting a session back as it was after a change that failed half-way.
#include <utility>

#include "zenk/core/session/session.hpp"
#include "zenk/server/handler_state.hpp"
#include "zenk/server/pane_terminals/pane_outputs.hpp"

namespace zenk::server {

using proto::Result;
using proto::SessionName;
using proto::ZenkError;

// Puts a saved session back over the changed one and brings its terminals back to the old sizes,
// for a caller whose change failed part-way. The layout has to be restored first, because
// resize_terminals reads the sizes from the stored session. The two restore methods return the
// error to report: the caller's own one if the rollback worked, otherwise one about the rollback.
Result<void> HandlerState::replace_session(core::Session saved) {
    core::Session* current = sessions.session_mut(saved.name);
    if (!current) {
        return std::unexpected(ZenkError::server("failed to roll back session " + saved.name.str() +
                                                 ": session disappeared"));
    }
    *current = std::move(saved);
    return {};
}

// For changes that took no panes away. If the second resize fails too, the message carries both
// the first error and the new one.
ZenkError HandlerState::restore_session_after_resize_error(const SessionName& session, core::Session saved,
                                                           ZenkError error) {
    if (auto restored = replace_session(std::move(saved)); !restored) return restored.error();
    if (auto resized = resize_terminals(session); !resized) {
        return ZenkError::server("failed to roll back session " + session.str() + " after " + error.message() +
                                 ": " + resized.error().message());
    }
    return error;
}

// For changes that also removed panes. Terminals and outputs go back under the runtime owner
// before the resize, so that the resize covers the returned panes as well.
ZenkError HandlerState::restore_session_and_panes_after_resize_error(const SessionName& session, core::Session saved,
                                                                    PaneTerminalMap terminals,
                                                                    RemovedPaneOutputs outputs, ZenkError error) {
    SessionName owner = runtime_owner_or_self(session);
    if (auto restored = replace_session(std::move(saved)); !restored) return restored.error();
    if (auto back = pane_terminals.insert_existing_panes(owner, std::move(terminals)); !back) return back.error();
    insert_existing_pane_outputs(owner, std::move(outputs));
    if (auto resized = resize_terminals(session); !resized) {
        return ZenkError::server("failed to roll back session " + session.str() + " after " + error.message() +
                                 ": " + resized.error().message());
    }
    return error;
}

}  // namespace zenk::server
