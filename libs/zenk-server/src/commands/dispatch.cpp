#include "commands/dispatch.hpp"

#include <string>
#include <type_traits>
#include <utility>

#include <unistd.h>

#include <unordered_map>

#include "zenk/os/process.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "sdk/pane_output_subscriptions.hpp"
#include "context/server_context.hpp"
#include "error_response.hpp"

namespace zenk::server {

namespace {

using proto::RequestKind;

// What a route is given: the request (its payload may be moved out) and who
// sent it.
struct RouteContext {
    const ServerContext& handler;
    proto::Request& request;
    std::uint32_t client_id;
    std::uint64_t connection_id;
    HookRuntime hooks;

    template <RequestKind K>
    proto::RequestPayload<K> take() {
        return std::move(*request.get_if<K>());
    }
};

template <RequestKind K>
using Route = std::integral_constant<RequestKind, K>;

// One overload per request kind whose handler exists (the answer is awaited
// into a local first: GCC 12 destroys a temporary awaited inside braces
// twice);  a kind without one is
// answered with a server error until its handler is built.
boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::KillServer>, RouteContext& context) {
    auto response = co_await context.handler.handle_kill_server();
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::ServerAccess>, RouteContext& context) {
    auto response = co_await context.handler.handle_server_access(context.take<RequestKind::ServerAccess>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::ResolveTarget>, RouteContext& context) {
    auto response = co_await context.handler.handle_resolve_target(context.take<RequestKind::ResolveTarget>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::NewSession>, RouteContext& context) {
    auto response = co_await context.handler.handle_new_session(context.take<RequestKind::NewSession>(), context.client_id);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::NewSessionExt>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_new_session_ext(context.take<RequestKind::NewSessionExt>(), context.client_id);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::HasSession>, RouteContext& context) {
    auto response = co_await context.handler.handle_has_session(context.take<RequestKind::HasSession>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::KillSession>, RouteContext& context) {
    auto response = co_await context.handler.handle_kill_session(context.take<RequestKind::KillSession>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::ListSessions>, RouteContext& context) {
    auto response = co_await context.handler.handle_list_sessions(context.take<RequestKind::ListSessions>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::RenameSession>, RouteContext& context) {
    auto response = co_await context.handler.handle_rename_session(context.take<RequestKind::RenameSession>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::PaneSnapshot>, RouteContext& context) {
    auto response = co_await context.handler.handle_pane_snapshot(context.take<RequestKind::PaneSnapshot>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::CancelSdkWait>, RouteContext& context) {
    auto response = co_await context.handler.handle_cancel_sdk_wait(context.take<RequestKind::CancelSdkWait>(),
                                                                    context.connection_id);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::CreateSessionLease>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_create_session_lease(context.take<RequestKind::CreateSessionLease>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::RenewSessionLease>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_renew_session_lease(context.take<RequestKind::RenewSessionLease>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::ReleaseSessionLease>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_release_session_lease(context.take<RequestKind::ReleaseSessionLease>());
    co_return HandleOutcome{std::move(response)};
}

// Layout, pane selection, window commands and window links.
boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SelectLayout>, RouteContext& context) {
    auto response = co_await context.handler.handle_select_layout(context.take<RequestKind::SelectLayout>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SelectCustomLayout>, RouteContext& context) {
    auto response = co_await context.handler.handle_select_custom_layout(context.take<RequestKind::SelectCustomLayout>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SelectOldLayout>, RouteContext& context) {
    auto response = co_await context.handler.handle_select_old_layout(context.take<RequestKind::SelectOldLayout>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SpreadLayout>, RouteContext& context) {
    auto response = co_await context.handler.handle_spread_layout(context.take<RequestKind::SpreadLayout>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::NextLayout>, RouteContext& context) {
    auto response = co_await context.handler.handle_next_layout(context.take<RequestKind::NextLayout>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::PreviousLayout>, RouteContext& context) {
    auto response = co_await context.handler.handle_previous_layout(context.take<RequestKind::PreviousLayout>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::ResizePane>, RouteContext& context) {
    auto response = co_await context.handler.handle_resize_pane(context.take<RequestKind::ResizePane>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SelectPane>, RouteContext& context) {
    auto response = co_await context.handler.handle_select_pane(context.take<RequestKind::SelectPane>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SelectPaneAdjacent>, RouteContext& context) {
    auto response = co_await context.handler.handle_select_pane_adjacent(context.take<RequestKind::SelectPaneAdjacent>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SelectPaneMark>, RouteContext& context) {
    auto response = co_await context.handler.handle_select_pane_mark(context.take<RequestKind::SelectPaneMark>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::LastPane>, RouteContext& context) {
    auto response = co_await context.handler.handle_last_pane(context.take<RequestKind::LastPane>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::NewWindow>, RouteContext& context) {
    auto response = co_await context.handler.handle_new_window(context.take<RequestKind::NewWindow>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::KillWindow>, RouteContext& context) {
    auto response = co_await context.handler.handle_kill_window(context.take<RequestKind::KillWindow>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SelectWindow>, RouteContext& context) {
    proto::WindowTarget target = context.take<RequestKind::SelectWindow>().target;
    auto response = co_await context.handler.handle_select_window(std::move(target), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::LastWindow>, RouteContext& context) {
    auto response = co_await context.handler.handle_last_window(context.take<RequestKind::LastWindow>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::NextWindow>, RouteContext& context) {
    auto response = co_await context.handler.handle_next_window(context.take<RequestKind::NextWindow>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::PreviousWindow>, RouteContext& context) {
    auto response = co_await context.handler.handle_previous_window(context.take<RequestKind::PreviousWindow>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::RenameWindow>, RouteContext& context) {
    auto response = co_await context.handler.handle_rename_window(context.take<RequestKind::RenameWindow>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::ResizeWindow>, RouteContext& context) {
    auto response = co_await context.handler.handle_resize_window(context.take<RequestKind::ResizeWindow>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::RotateWindow>, RouteContext& context) {
    auto response = co_await context.handler.handle_rotate_window(context.take<RequestKind::RotateWindow>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::RespawnWindow>, RouteContext& context) {
    auto response = co_await context.handler.handle_respawn_window(context.take<RequestKind::RespawnWindow>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::ListWindows>, RouteContext& context) {
    auto response = co_await context.handler.handle_list_windows(context.take<RequestKind::ListWindows>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::LinkWindow>, RouteContext& context) {
    auto response = co_await context.handler.handle_link_window(context.take<RequestKind::LinkWindow>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::UnlinkWindow>, RouteContext& context) {
    auto response = co_await context.handler.handle_unlink_window(context.take<RequestKind::UnlinkWindow>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::MoveWindow>, RouteContext& context) {
    auto response = co_await context.handler.handle_move_window(context.take<RequestKind::MoveWindow>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SwapWindow>, RouteContext& context) {
    auto response = co_await context.handler.handle_swap_window(context.take<RequestKind::SwapWindow>());
    co_return HandleOutcome{std::move(response)};
}

// Pane commands.
boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SendKeys>, RouteContext& context) {
    auto response = co_await context.handler.handle_send_keys(context.take<RequestKind::SendKeys>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SendKeysExt>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_send_keys_ext(context.client_id, context.take<RequestKind::SendKeysExt>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SendPrefix>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_send_prefix(context.client_id, context.take<RequestKind::SendPrefix>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::ListPanes>, RouteContext& context) {
    auto response = co_await context.handler.handle_list_panes(context.take<RequestKind::ListPanes>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::DisplayMessage>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_display_message(context.client_id, context.take<RequestKind::DisplayMessage>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SplitWindow>, RouteContext& context) {
    auto response = co_await context.handler.handle_split_window(context.take<RequestKind::SplitWindow>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SplitWindowExt>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_split_window_ext(context.take<RequestKind::SplitWindowExt>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::KillPane>, RouteContext& context) {
    auto response = co_await context.handler.handle_kill_pane(context.take<RequestKind::KillPane>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::RespawnPane>, RouteContext& context) {
    auto response = co_await context.handler.handle_respawn_pane(context.take<RequestKind::RespawnPane>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SwapPane>, RouteContext& context) {
    auto response = co_await context.handler.handle_swap_pane(context.take<RequestKind::SwapPane>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::JoinPane>, RouteContext& context) {
    auto response = co_await context.handler.handle_join_pane(context.take<RequestKind::JoinPane>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::MovePane>, RouteContext& context) {
    auto response = co_await context.handler.handle_move_pane(context.take<RequestKind::MovePane>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::BreakPane>, RouteContext& context) {
    auto response = co_await context.handler.handle_break_pane(context.take<RequestKind::BreakPane>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::PipePane>, RouteContext& context) {
    auto response = co_await context.handler.handle_pipe_pane(context.take<RequestKind::PipePane>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SubscribePaneOutput>, RouteContext& context) {
    auto response = co_await control::handle_subscribe_pane_output(
        context.handler, context.take<RequestKind::SubscribePaneOutput>(), context.connection_id);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SubscribePaneOutputRef>, RouteContext& context) {
    auto response = co_await control::handle_subscribe_pane_output_ref(
        context.handler, context.take<RequestKind::SubscribePaneOutputRef>(), context.connection_id);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::PaneOutputCursor>, RouteContext& context) {
    auto response = co_await control::handle_pane_output_cursor(
        context.handler, context.take<RequestKind::PaneOutputCursor>(), context.connection_id);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::UnsubscribePaneOutput>, RouteContext& context) {
    auto response = co_await control::handle_unsubscribe_pane_output(
        context.handler, context.take<RequestKind::UnsubscribePaneOutput>(), context.connection_id);
    co_return HandleOutcome{std::move(response)};
}

// Client commands.
boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::AttachSession>, RouteContext& context) {
    co_return co_await context.handler.handle_attach_session(context.take<RequestKind::AttachSession>(),
                                                             context.client_id, context.hooks);
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::AttachSessionExt>, RouteContext& context) {
    co_return co_await context.handler.handle_attach_session_ext(context.take<RequestKind::AttachSessionExt>(),
                                                                 context.client_id, context.hooks);
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::AttachSessionExt2>, RouteContext& context) {
    co_return co_await context.handler.handle_attach_session_ext2(context.take<RequestKind::AttachSessionExt2>(),
                                                                  context.client_id, context.hooks);
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SwitchClient>, RouteContext& context) {
    auto response = co_await context.handler.handle_switch_client(context.take<RequestKind::SwitchClient>(),
                                                                  context.client_id, context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SwitchClientExt>, RouteContext& context) {
    auto response = co_await context.handler.handle_switch_client_ext(context.take<RequestKind::SwitchClientExt>(),
                                                                      context.client_id, context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SwitchClientExt2>, RouteContext& context) {
    auto response = co_await context.handler.handle_switch_client_ext2(context.take<RequestKind::SwitchClientExt2>(),
                                                                       context.client_id, context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SwitchClientExt3>, RouteContext& context) {
    auto response = co_await context.handler.handle_switch_client_ext3(context.take<RequestKind::SwitchClientExt3>(),
                                                                       context.client_id, context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::DetachClient>, RouteContext& context) {
    auto response = co_await context.handler.handle_detach_client(context.client_id, context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::DetachClientExt>, RouteContext& context) {
    auto response = co_await context.handler.handle_detach_client_ext(context.take<RequestKind::DetachClientExt>(),
                                                                      context.client_id, context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SuspendClient>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_suspend_client(context.take<RequestKind::SuspendClient>(), context.client_id);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::ListClients>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_list_clients(context.take<RequestKind::ListClients>(), context.client_id);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::RefreshClient>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_refresh_client(context.take<RequestKind::RefreshClient>(), context.client_id);
    co_return HandleOutcome{std::move(response)};
}

// Panes named by position or id (client library).
boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::PaneKill>, RouteContext& context) {
    auto response = co_await context.handler.handle_pane_kill_ref(context.take<RequestKind::PaneKill>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::PaneInput>, RouteContext& context) {
    auto response = co_await context.handler.handle_pane_input_ref(context.take<RequestKind::PaneInput>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::PaneResize>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_pane_resize_ref(context.take<RequestKind::PaneResize>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::PaneSelect>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_pane_select_ref(context.take<RequestKind::PaneSelect>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::PaneRespawn>, RouteContext& context) {
    auto response = co_await context.handler.handle_pane_respawn_ref(context.take<RequestKind::PaneRespawn>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::PaneSnapshotRef>, RouteContext& context) {
    auto response = co_await context.handler.handle_pane_snapshot_ref(context.take<RequestKind::PaneSnapshotRef>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::PaneBroadcastInput>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_pane_broadcast_input(context.take<RequestKind::PaneBroadcastInput>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SetBuffer>, RouteContext& context) {
    auto response = co_await context.handler.handle_set_buffer(context.take<RequestKind::SetBuffer>(),
                                                               context.client_id, context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::LoadBuffer>, RouteContext& context) {
    auto response = co_await context.handler.handle_load_buffer(context.take<RequestKind::LoadBuffer>(),
                                                                context.client_id, context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::SaveBuffer>, RouteContext& context) {
    auto response = co_await context.handler.handle_save_buffer(context.take<RequestKind::SaveBuffer>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::ShowBuffer>, RouteContext& context) {
    auto response = co_await context.handler.handle_show_buffer(context.take<RequestKind::ShowBuffer>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::ListBuffers>, RouteContext& context) {
    auto response = co_await context.handler.handle_list_buffers(context.take<RequestKind::ListBuffers>());
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::PasteBuffer>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_paste_buffer(context.take<RequestKind::PasteBuffer>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

boost::asio::awaitable<HandleOutcome> route(Route<RequestKind::DeleteBuffer>, RouteContext& context) {
    auto response =
        co_await context.handler.handle_delete_buffer(context.take<RequestKind::DeleteBuffer>(), context.hooks);
    co_return HandleOutcome{std::move(response)};
}

template <RequestKind K>
concept Routed = requires(RouteContext& context) { route(Route<K>{}, context); };

boost::asio::awaitable<HandleOutcome> not_built_yet(RouteContext& context) {
    co_return HandleOutcome{error_response(proto::ZenkError::server(
        "'" + std::string(context.request.command_name()) + "' is not supported by this server yet"))};
}

// Not a coroutine itself: only the routes and `not_built_yet` are.
template <RequestKind K>
boost::asio::awaitable<HandleOutcome> route_kind(RouteContext& context) {
    if constexpr (Routed<K>) {
        return route(Route<K>{}, context);
    } else {
        return not_built_yet(context);
    }
}

// Generated from the request list, so that every kind has its case.
boost::asio::awaitable<HandleOutcome> route_request(RouteContext context) {
    switch (context.request.kind()) {
#define ZENK_REQUEST(tag, Variant, text, Payload) \
    case RequestKind::Variant:                    \
        co_return co_await route_kind<RequestKind::Variant>(context);
#include "zenk/proto/request_list.def"
    }
    // No decoder yields a kind outside the list; answering keeps the
    // connection alive even so.
    co_return co_await not_built_yet(context);
}

// The environment of the client process, or of the server itself when the
// request comes from the server's own command queue.
std::optional<std::unordered_map<std::string, std::string>> control_client_environment(std::uint32_t pid) {
    auto environment = static_cast<pid_t>(pid) == ::getpid() ? os::process::environment(::getpid())
                                                             : os::process::environment(static_cast<pid_t>(pid));
    if (!environment) return std::nullopt;
    return std::unordered_map<std::string, std::string>(environment->begin(), environment->end());
}

// Answered here: nothing in it can fail; a client whose environment cannot
// be read gets a terminal from its request alone.
HandleOutcome control_mode(proto::ControlModeRequest request, std::uint32_t client_id) {
    auto environment = control_client_environment(client_id);
    auto terminal = render::OuterTerminalContext::from_environment(environment ? &*environment : nullptr)
                        .with_client_terminal(request.client_terminal);
    proto::ControlModeResponse response;
    response.mode = request.mode;
    return HandleOutcome{proto::Response::from(std::move(response)), std::nullopt,
                         ControlUpgrade{std::move(terminal), request.mode}};
}

}  // namespace

boost::asio::awaitable<HandleOutcome> dispatch_to_handler(ServerContext handler, proto::Request request,
                                                          std::uint32_t client_id, std::uint64_t connection_id,
                                                          HookRuntime hooks) {
    co_return co_await route_request(RouteContext{handler, request, client_id, connection_id, hooks});
}

boost::asio::awaitable<CapturedDispatch> dispatch_captured(ServerContext handler, std::uint32_t client_id,
                                                           std::uint64_t connection_id, proto::Request request,
                                                           HookRuntime hooks) {
    std::vector<PendingInlineHook> captured;
    auto outcome = co_await dispatch_request(std::move(handler), std::move(request), client_id, connection_id,
                                             hooks.capturing(captured));
    co_return CapturedDispatch{std::move(outcome), std::move(captured)};
}

boost::asio::awaitable<HandleOutcome> dispatch_request(ServerContext handler, proto::Request request,
                                                       std::uint32_t client_id, std::uint64_t connection_id,
                                                       HookRuntime hooks) {
    if (const auto* handshake = request.get_if<RequestKind::Handshake>()) {
        if (auto valid = handshake->validate_against(proto::supported_capabilities()); !valid) {
            co_return HandleOutcome{error_response(std::move(valid).error())};
        }
        co_return HandleOutcome{proto::Response::from(proto::HandshakeResponse::current())};
    }
    if (auto held = co_await handler.take_startup_config_error()) {
        co_return HandleOutcome{error_response(std::move(*held))};
    }
    if (auto* control = request.get_if<RequestKind::ControlMode>()) {
        co_return control_mode(std::move(*control), client_id);
    }
    co_return co_await route_request(RouteContext{handler, request, client_id, connection_id, hooks});
}

}  // namespace zenk::server
