/*
 * Compares a session's window sizes read before and after a client's terminal resizes it, and
 * raises a layout event for each window that differs. resize_session_for_client_and_announce takes
 * the first reading, awaits the resize, then passes that reading to announce_resized_windows,
 * which takes the second. Both readings are copies made under the state lock, which is released
 * before the next await because emit takes it again.
 */
#include "hooks/layout_notices.hpp"

#include <algorithm>

#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/session/session.hpp"
#include "clients/client_runtime.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "hooks/hook_runtime.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "state/server_state.hpp"

namespace zenk::server {

std::vector<WindowSize> session_window_sizes(const ServerState& state, const proto::SessionName& session) {
    std::vector<WindowSize> sizes;
    const core::Session* found = state.sessions.session(session);
    if (found == nullptr) return sizes;
    for (const auto& [index, window] : found->windows) sizes.push_back({index, window.width, window.height});
    return sizes;
}

boost::asio::awaitable<void> announce_resized_windows(const ServerContext& server, const proto::SessionName& session,
                                                      const std::vector<WindowSize>& before) {
    std::vector<WindowSize> after;
    {
        auto state = co_await server.state().lock();
        after = session_window_sizes(*state, session);
    }
    const HookRuntime notices_only = HookRuntime::notices_only();
    for (const WindowSize& size : after) {
        // Index, width and height must all match. With window 0 going from 80x24 to 100x30 and
        // window 1 staying at 80x24, only window 0 is announced. A window whose index is not in
        // `before` counts as changed.
        if (std::ranges::find(before, size) != before.end()) continue;
        co_await emit(server, core::lifecycle::WindowLayoutChanged{proto::WindowTarget{session, size.index}},
                      notices_only);
    }
}

boost::asio::awaitable<proto::Result<void>> resize_session_for_client_and_announce(const ServerContext& server,
                                                                                  const proto::SessionName& session,
                                                                                  std::optional<TerminalSize> size) {
    std::vector<WindowSize> before;
    {
        auto state = co_await server.state().lock();
        before = session_window_sizes(*state, session);
    }
    // A failed resize returns its error here and announces nothing.
    if (auto resized = co_await resize_session_for_attach_client(server, session, size); !resized) {
        co_return std::unexpected(std::move(resized).error());
    }
    co_await announce_resized_windows(server, session, before);
    co_return proto::Result<void>{};
}

}  // namespace zenk::server
