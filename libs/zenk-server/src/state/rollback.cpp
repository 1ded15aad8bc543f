// Putting sessions back after a restructuring failed: the saved copies of
// the sessions, and the pane terminals and outputs a change took out.
#include "state/server_state.hpp"
#include "state/pane_outputs.hpp"

namespace zenk::server {

using proto::Result;
using proto::SessionName;
using proto::ZenkError;

// Overwrites the stored session in place, so the name must still be in the store: a missing
// session is an error and is not created anew. Only the session value changes here. Terminals,
// outputs and pane sizes are left to the callers.
Result<void> ServerState::replace_session(const SessionName& session, core::Session saved) {
    core::Session* target = sessions.session_mut(session);
    if (!target) {
        return std::unexpected(
            ZenkError::server("failed to roll back session " + session.str() + ": session disappeared"));
    }
    *target = std::move(saved);
    return {};
}

namespace {

// Builds one message from both failures. With session "work", cause "A" and error "B" it reads
// "failed to roll back session work after A: B". The result is a server error whatever kind the
// two were.
ZenkError failed_rollback(const SessionName& session, const ZenkError& cause, const ZenkError& error) {
    return ZenkError::server("failed to roll back session " + session.str() + " after " + cause.message() + ": " +
                             error.message());
}

}  // namespace

// Success means only that the rollback worked; the caller still has `cause` to report.
Result<void> ServerState::restore_session_after_resize_error(const SessionName& session, core::Session saved,
                                                             const ZenkError& cause) {
    if (auto put_back = replace_session(session, std::move(saved)); !put_back) return put_back;
    // resize_terminals stops at the first pane that fails, so panes before it may already have the
    // new size. Running it again over the restored rectangles brings those back, which is why the
    // session has to be replaced first.
    if (auto resized = resize_terminals(session); !resized) {
        return std::unexpected(failed_rollback(session, cause, resized.error()));
    }
    return {};
}

// Rebuilds in the order session, terminals, outputs, sizes. The resize comes last because it works
// on the panes' terminals and screens, which must be filed again before it can reach them.
Result<void> ServerState::restore_session_and_panes_after_resize_error(const SessionName& session, core::Session saved,
                                                                       PaneTerminalMap terminals,
                                                                       RemovedPaneOutputs outputs,
                                                                       const ZenkError& cause,
                                                                       const SessionName& runtime_session) {
    // On the failures below the terminals and outputs still held go with
    // this frame, which ends those panes' programs. They go back where they
    // were taken from: a linked window's panes may be filed under another
    // session than this one or its group's owner.
    const SessionName& owner = runtime_session;
    if (auto put_back = replace_session(session, std::move(saved)); !put_back) return put_back;
    if (auto inserted = pane_terminals.insert_existing_panes(owner, std::move(terminals)); !inserted) {
        return std::unexpected(ZenkError::server("failed to restore pane terminals for session " + session.str() +
                                                 " after " + cause.message() + ": " + inserted.error().message()));
    }
    insert_existing_pane_outputs(owner, std::move(outputs));
    // Resizing goes by `session`, whose layout was restored, while `owner` served only as the key
    // for filing the panes.
    if (auto resized = resize_terminals(session); !resized) {
        return std::unexpected(failed_rollback(session, cause, resized.error()));
    }
    return {};
}

// A failure in the first session leaves the second untouched, and sizes already applied are not
// undone here. Callers that need that put both sessions back themselves.
Result<void> ServerState::resize_two_sessions(const SessionName& first, const SessionName& second) {
    if (auto resized = resize_terminals(first); !resized) return resized;
    return resize_terminals(second);
}

// Both sessions are put back before either is resized, so a resize failure cannot leave one of
// them with its changed layout. If the second has disappeared, the first stays restored but no
// terminal is resized.
Result<void> ServerState::restore_two_sessions_after_resize_error(const SessionName& first, core::Session first_saved,
                                                                  const SessionName& second, core::Session second_saved,
                                                                  const ZenkError& cause) {
    if (auto put_back = replace_session(first, std::move(first_saved)); !put_back) return put_back;
    if (auto put_back = replace_session(second, std::move(second_saved)); !put_back) return put_back;
    // The message names both sessions because the returned error does not say which of the two
    // resizes failed.
    if (auto resized = resize_two_sessions(first, second); !resized) {
        return std::unexpected(ZenkError::server("failed to roll back sessions " + first.str() + " and " +
                                                 second.str() + " after " + cause.message() + ": " +
                                                 resized.error().message()));
    }
    return {};
}

// The copies go back one after the other: when the first session is missing, the second is not
// touched and its saved copy is dropped.
Result<void> ServerState::restore_cross_session_snapshots(const SessionName& first, core::Session first_saved,
                                                          const SessionName& second, core::Session second_saved) {
    if (auto put_back = replace_session(first, std::move(first_saved)); !put_back) return put_back;
    return replace_session(second, std::move(second_saved));
}

Result<void> ServerState::restore_cross_session_window_change(const SessionName& first, core::Session first_saved,
                                                              const SessionName& second, core::Session second_saved) {
    if (auto put_back = restore_cross_session_snapshots(first, std::move(first_saved), second, std::move(second_saved));
        !put_back) {
        return put_back;
    }
    // Reached only with both layouts back in the store, since the sizes are taken from them.
    return resize_two_sessions(first, second);
}

}  // namespace zenk::server
