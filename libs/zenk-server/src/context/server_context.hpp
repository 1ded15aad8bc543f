// ServerContext: the one object through which request handling reaches the
// shared server state.
//
// The serve task builds exactly one; every connection task, background
// command thread and timer task works on a copy. Copies share everything: a
// copy is one more reference to the same components, never a copy of their
// contents, and the components live until the last strong copy goes (which
// releases the server state and so ends the pane programs). Long-lived tasks
// hold a `WeakServerContext` instead, which upgrades only while the server
// state is still alive, so they never keep a stopped server alive.
//
// The components, each with its own lock:
//   state                    ServerState               async, rank ServerState
//   attached_clients         ActiveAttachState          async, rank AttachRegistry
//   control_clients          ActiveControlState         async, rank ControlRegistry
//   silence_timers           SilenceTimers              blocking
//   prompt_history           PromptHistoryStore         async, rank PromptHistory
//   wait_for                 WaitForStore               blocking
//   lifecycle_events         broadcast sender (256)     (thread-safe channel)
//   startup_config_errors    ZenkError list             async, unranked
//   socket_path              text                       blocking
//   server_access            ServerAccessStore          blocking
//   shutdown_pending         flag                       atomic
//   shutdown_handle          optional ShutdownHandle    blocking
//   startup_config_loads     counter                    atomic
//   next_connection_id       counter from 1             atomic
//   output_subscriptions     OutputSubscriptionState    blocking
//   retained_exited_outputs  RetainedExitedPaneOutputs  blocking
//   sdk_waits                SdkWaitState               blocking
//   session_leases           SessionLeaseStore          blocking
//   lease_janitor_started    flag                       atomic
//   snapshot_coalescers      coalescer registry         blocking
//   snapshot_revisions       revision registry          blocking
// Blocking locks guard short synchronous work only: take them one at a time
// and never across a suspension point.
//
// Thread-safety: a ServerContext may be copied and used from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/ipc/io_error.hpp"
#include "zenk/ipc/peer.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/response.hpp"
#include "context/side_registries.hpp"
#include "panes/pane_output.hpp"
#include "connection/server_access.hpp"

namespace zenk::proto {
struct ResolveTargetRequest;
struct ServerAccessRequest;
struct NewSessionRequest;
struct NewSessionExtRequest;
struct KillSessionRequest;
struct ListSessionsRequest;
struct RenameSessionRequest;
struct PaneTarget;
struct CancelSdkWaitRequest;
struct CreateSessionLeaseRequest;
struct RenewSessionLeaseRequest;
struct ReleaseSessionLeaseRequest;
struct SelectLayoutRequest;
struct SelectCustomLayoutRequest;
struct SelectLayoutTarget;
struct SpreadLayoutRequest;
struct NextLayoutRequest;
struct PreviousLayoutRequest;
struct ResizePaneRequest;
struct PaneKillRequest;
struct PaneInputRequest;
struct PaneResizeRequest;
struct PaneSelectRequest;
struct PaneRespawnRequest;
struct PaneSnapshotRefRequest;
struct PaneBroadcastInputRequest;
struct SelectPaneRequest;
struct SelectPaneAdjacentRequest;
struct SelectPaneMarkRequest;
struct WindowTarget;
struct NewWindowRequest;
struct KillWindowRequest;
struct NextWindowRequest;
struct PreviousWindowRequest;
struct RenameWindowRequest;
struct ResizeWindowRequest;
struct RotateWindowRequest;
struct RespawnWindowRequest;
struct ListWindowsRequest;
struct LinkWindowRequest;
struct UnlinkWindowRequest;
struct MoveWindowRequest;
struct SwapWindowRequest;
struct SendKeysRequest;
struct SendKeysExtRequest;
struct SendPrefixRequest;
struct ListPanesRequest;
struct DisplayMessageRequest;
struct SplitWindowRequest;
struct SplitWindowExtRequest;
struct KillPaneRequest;
struct RespawnPaneRequest;
struct SwapPaneRequest;
struct JoinPaneRequest;
struct MovePaneRequest;
struct BreakPaneRequest;
struct PipePaneRequest;
struct AttachSessionExtRequest;
struct AttachSessionExt2Request;
struct SwitchClientExtRequest;
struct SwitchClientExt2Request;
struct SwitchClientExt3Request;
struct DetachClientExtRequest;
struct ListClientsRequest;
struct RefreshClientRequest;
struct SetBufferRequest;
struct LoadBufferRequest;
struct SaveBufferRequest;
struct ListBuffersRequest;
struct PasteBufferRequest;
}  // namespace zenk::proto

namespace zenk::proto::attach {
struct AttachShellCommand;
}

namespace zenk::core {
class LifecycleEvent;
}

namespace zenk::core::events {
struct SubscriptionLimits;
class PaneSnapshotCoalescerRegistry;
}  // namespace zenk::core::events

namespace zenk::async {
template <typename T>
class Guarded;
template <typename T>
class BroadcastSender;
template <typename T>
class BroadcastReceiver;
}  // namespace zenk::async

namespace zenk::server {

template <typename T>
class AsyncGuarded;
class ServerState;
struct ActiveAttachState;
struct ActiveControlState;
struct QueuedLifecycleEvent;
class OutputSubscriptionState;
class RetainedExitedPaneOutputs;
class SdkWaitState;
class ShutdownHandle;
struct PaneCallbacks;
struct PaneExitNotice;
class HookRuntime;
class SessionLeaseStore;
struct HookCommandRunner;
class PaneInputQueues;
struct PaneInputWrite;
struct AttachControl;
class KeyTableClock;
class ClientFlags;
struct HandleOutcome;
namespace control {
struct ManagedClient;
}

namespace detail {
struct ServerComponents;
}

class WeakServerContext;

// How long a pending shutdown may be held back by client-library output
// subscriptions (or retained output) before it is carried out anyway.
inline constexpr std::chrono::milliseconds kDefaultShutdownDrainDeadline{2000};

class ServerContext {
public:
    using Environment = std::map<std::string, std::string>;

    // Every component fresh; the global environment seeded from `environment`.
    static ServerContext with_owner_uid_and_environment(std::uint32_t owner_uid,
                                                         std::optional<Environment> environment,
                                                         const core::events::SubscriptionLimits& limits);
    // The same with this process's own environment.
    static ServerContext with_owner_uid_and_subscription_limits(std::uint32_t owner_uid,
                                                                 const core::events::SubscriptionLimits& limits);

    WeakServerContext downgrade() const;

    // ---- Components ----
    AsyncGuarded<ServerState>& state() const;
    AsyncGuarded<ActiveAttachState>& attached_clients() const;
    AsyncGuarded<ActiveControlState>& control_clients() const;
    async::Guarded<SilenceTimers>& silence_timers() const;
    AsyncGuarded<PromptHistoryStore>& prompt_history() const;
    async::Guarded<WaitForStore>& wait_for() const;
    const async::BroadcastSender<QueuedLifecycleEvent>& lifecycle_events() const;
    async::Guarded<ServerAccessStore>& server_access() const;
    async::Guarded<OutputSubscriptionState>& output_subscriptions() const;
    async::Guarded<RetainedExitedPaneOutputs>& retained_exited_outputs() const;
    async::Guarded<SdkWaitState>& sdk_waits() const;
    async::Guarded<SessionLeaseStore>& session_leases() const;
    std::atomic<bool>& lease_janitor_started() const;
    async::Guarded<core::events::PaneSnapshotCoalescerRegistry>& snapshot_coalescers() const;
    async::Guarded<PaneSnapshotRevisionRegistry>& snapshot_revisions() const;
    std::atomic<std::uint64_t>& startup_config_loads() const;
    // The time the key-table timers go by (attach/key_tables.hpp); tests
    // install a clock of their own.
    std::shared_ptr<const KeyTableClock> key_table_clock() const;
    void set_key_table_clock(std::shared_ptr<const KeyTableClock> clock) const;
    // The command-queue seam hook commands run through (hook_execution.hpp).
    async::Guarded<std::shared_ptr<const HookCommandRunner>>& hook_command_runner() const;

    // ---- Root operations ----

    void set_socket_path(std::string path) const;
    // "/tmp/zenk-test.sock" until `set_socket_path`.
    std::string socket_path() const;

    // Stores the handle through which pending shutdowns are carried out.
    void install_shutdown_handle(ShutdownHandle handle) const;

    // Each accepted connection takes the next id (the first is 1).
    std::uint64_t take_connection_id() const;

    // kill-server: clears the retained output of exited panes, marks the
    // shutdown pending and answers at once; the caller then runs
    // `request_shutdown_if_pending` once the answer is written. A shutdown
    // still held back by client-library subscriptions after the drain
    // deadline is carried out anyway.
    boost::asio::awaitable<proto::Response> handle_kill_server() const;

    // server-access: lists the access list (-l), or adds (-a), removes (-d)
    // or sets read-only (-r) or read-write (-w) access for one user.
    boost::asio::awaitable<proto::Response> handle_server_access(proto::ServerAccessRequest request) const;

    // resolve-target: the target a command would act on for the text (or
    // none), with the exact texts of target resolution on failure.
    boost::asio::awaitable<proto::Response> handle_resolve_target(proto::ResolveTargetRequest request) const;

    // ---- Sessions (handler_session_*.cpp) ----
    // `requester_pid` is the process that sent the request.
    boost::asio::awaitable<proto::Response> handle_new_session(proto::NewSessionRequest request,
                                                               std::uint32_t requester_pid) const;
    boost::asio::awaitable<proto::Response> handle_new_session_ext(proto::NewSessionExtRequest request,
                                                                   std::uint32_t requester_pid) const;
    boost::asio::awaitable<proto::Response> handle_has_session(proto::SessionName target) const;
    boost::asio::awaitable<proto::Response> handle_kill_session(proto::KillSessionRequest request) const;
    boost::asio::awaitable<proto::Response> handle_list_sessions(proto::ListSessionsRequest request) const;
    boost::asio::awaitable<proto::Response> handle_rename_session(proto::RenameSessionRequest request) const;

    // ---- Layout and resize (handler_layout_commands.cpp) ----
    // One session mutation each; on success window-layout-changed (not for
    // a resize-pane without adjustment) and a redraw of the session.
    boost::asio::awaitable<proto::Response> handle_select_layout(proto::SelectLayoutRequest request,
                                                                 HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_select_custom_layout(proto::SelectCustomLayoutRequest request,
                                                                        HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_select_old_layout(proto::SelectLayoutTarget target,
                                                                     HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_spread_layout(proto::SpreadLayoutRequest request,
                                                                 HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_next_layout(proto::NextLayoutRequest request, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_previous_layout(proto::PreviousLayoutRequest request,
                                                                   HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_resize_pane(proto::ResizePaneRequest request, HookRuntime hooks) const;

    // ---- Pane selection (handler_pane_selection.cpp) ----
    boost::asio::awaitable<proto::Response> handle_select_pane(proto::SelectPaneRequest request, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_select_pane_adjacent(proto::SelectPaneAdjacentRequest request,
                                                                        HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_select_pane_mark(proto::SelectPaneMarkRequest request,
                                                                    HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_last_pane(proto::WindowTarget target, HookRuntime hooks) const;

    // ---- Window commands (handler_window_commands.cpp) ----
    boost::asio::awaitable<proto::Response> handle_new_window(proto::NewWindowRequest request, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_kill_window(proto::KillWindowRequest request, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_select_window(proto::WindowTarget target, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_last_window(proto::SessionName session, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_next_window(proto::NextWindowRequest request, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_previous_window(proto::PreviousWindowRequest request,
                                                                   HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_rename_window(proto::RenameWindowRequest request,
                                                                 HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_resize_window(proto::ResizeWindowRequest request,
                                                                 HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_rotate_window(proto::RotateWindowRequest request,
                                                                 HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_respawn_window(proto::RespawnWindowRequest request) const;
    boost::asio::awaitable<proto::Response> handle_list_windows(proto::ListWindowsRequest request) const;

    // ---- Window movement and links (handler_window_links.cpp) ----
    boost::asio::awaitable<proto::Response> handle_link_window(proto::LinkWindowRequest request, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_unlink_window(proto::UnlinkWindowRequest request,
                                                                 HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_move_window(proto::MoveWindowRequest request, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_swap_window(proto::SwapWindowRequest request) const;

    // ---- Pane snapshots (handler_pane_snapshot.cpp) ----
    boost::asio::awaitable<proto::Response> handle_pane_snapshot(proto::PaneTarget target) const;
    // The same with the state already locked by the caller.
    proto::Response handle_resolved_pane_snapshot(const ServerState& state, const proto::PaneTarget& target) const;
    // Drops the snapshot revisions and coalescer state of removed panes.
    void forget_pane_snapshot_coalescers(const std::vector<proto::PaneId>& panes) const;

    // ---- Pane programs and their exit (handler_pane_exit.cpp) ----
    // The callbacks every new pane's reader gets.
    PaneCallbacks pane_callbacks(const ServerState& state) const;
    // Handles the end of one pane's program: keeps it dead or removes it.
    boost::asio::awaitable<void> handle_pane_exit_event(PaneExitNotice notice) const;
    // SIGCHLD: looks again at exited panes whose status was not known yet.
    boost::asio::awaitable<void> retry_pending_pane_exits() const;
    // Keeps a removed pane's output readable for a while.
    boost::asio::awaitable<void> retain_removed_pane_output(proto::PaneTarget target, proto::SessionName runtime_session,
                                                            proto::PaneId pane,
                                                            std::optional<PaneOutputSender> sender) const;

    // ---- Pane input (handler_send_keys.cpp, pane_input.hpp) ----
    // Every write to a pane joins that pane's queue here.
    PaneInputQueues& pane_input_queues() const;
    // Writes a prepared write and answers send-keys with `key_count`.
    boost::asio::awaitable<proto::Response> write_bytes_to_target(PaneInputWrite write, std::string bytes,
                                                                  std::uint64_t key_count) const;
    boost::asio::awaitable<proto::Response> handle_send_keys(proto::SendKeysRequest request) const;
    // `client_id` sent the request: without a target it names the session.
    boost::asio::awaitable<proto::Response> handle_send_keys_ext(std::uint32_t client_id,
                                                                 proto::SendKeysExtRequest request) const;
    boost::asio::awaitable<proto::Response> handle_send_prefix(std::uint32_t client_id,
                                                               proto::SendPrefixRequest request) const;

    // ---- Panes named by position or id, for the client library
    // (pane_by_id.cpp; kill and respawn in handler_pane_management.cpp,
    // resize in handler_layout_commands.cpp, select in
    // handler_pane_selection.cpp). Each resolves its reference under the
    // state lock and then takes its text command's road. ----
    boost::asio::awaitable<proto::Response> handle_pane_kill_ref(proto::PaneKillRequest request,
                                                                 HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_pane_input_ref(proto::PaneInputRequest request) const;
    boost::asio::awaitable<proto::Response> handle_pane_resize_ref(proto::PaneResizeRequest request,
                                                                   HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_pane_select_ref(proto::PaneSelectRequest request,
                                                                   HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_pane_respawn_ref(proto::PaneRespawnRequest request) const;
    boost::asio::awaitable<proto::Response> handle_pane_snapshot_ref(proto::PaneSnapshotRefRequest request) const;
    // The same input to several panes, each encoded for its own pane; one
    // pane's failure never stops the others. Always answers
    // PaneBroadcastInput.
    boost::asio::awaitable<proto::Response> handle_pane_broadcast_input(proto::PaneBroadcastInputRequest request) const;

    // ---- list-panes and display-message (handler_pane_inspection.cpp) ----
    boost::asio::awaitable<proto::Response> handle_list_panes(proto::ListPanesRequest request) const;
    boost::asio::awaitable<proto::Response> handle_display_message(std::uint32_t client_id,
                                                                   proto::DisplayMessageRequest request) const;

    // ---- split-window and pane management (handler_split_window.cpp,
    // handler_pane_management.cpp); `hooks` carries the request's inline
    // hooks and whether its events are dropped ----
    boost::asio::awaitable<proto::Response> handle_split_window(proto::SplitWindowRequest request,
                                                                HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_split_window_ext(proto::SplitWindowExtRequest request,
                                                                    HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_kill_pane(proto::KillPaneRequest request, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_respawn_pane(proto::RespawnPaneRequest request) const;
    boost::asio::awaitable<proto::Response> handle_swap_pane(proto::SwapPaneRequest request, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_join_pane(proto::JoinPaneRequest request, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_move_pane(proto::MovePaneRequest request, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_break_pane(proto::BreakPaneRequest request, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_pipe_pane(proto::PipePaneRequest request, HookRuntime hooks) const;

    // ---- Client commands (handler_client_*.cpp); `requester` is the
    // process that sent the request ----
    // attach-session: a new client is answered with the attach upgrade; a
    // requester that is already a client is moved to the session.
    boost::asio::awaitable<HandleOutcome> handle_attach_session(std::optional<proto::SessionName> target,
                                                                std::uint32_t requester, HookRuntime hooks) const;
    boost::asio::awaitable<HandleOutcome> handle_attach_session_ext(proto::AttachSessionExtRequest request,
                                                                    std::uint32_t requester, HookRuntime hooks) const;
    boost::asio::awaitable<HandleOutcome> handle_attach_session_ext2(proto::AttachSessionExt2Request request,
                                                                     std::uint32_t requester, HookRuntime hooks) const;
    // The session to attach when none is named: unattached first, then one
    // whose pane program runs, then the most recently attached or active.
    boost::asio::awaitable<proto::Result<proto::SessionName>> preferred_session_name() const;
    // Expands the template for the session into its working directory (an
    // empty expansion clears it).
    boost::asio::awaitable<proto::Result<void>> update_session_cwd_from_template(const proto::SessionName& session,
                                                                                 std::string template_text) const;
    // Replaces the client's flags; a client admitted read-only stays so.
    boost::asio::awaitable<proto::Result<void>> set_attached_client_flags(std::uint32_t client,
                                                                          ClientFlags flags) const;

    // switch-client in its four forms, and its reusable steps.
    boost::asio::awaitable<proto::Response> handle_switch_client(proto::SessionName target, std::uint32_t requester,
                                                                 HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_switch_client_ext(proto::SwitchClientExtRequest request,
                                                                     std::uint32_t requester, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_switch_client_ext2(proto::SwitchClientExt2Request request,
                                                                      std::uint32_t requester, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_switch_client_ext3(proto::SwitchClientExt3Request request,
                                                                      std::uint32_t requester, HookRuntime hooks) const;
    // Makes the window and pane a target text names current; its session.
    boost::asio::awaitable<proto::Result<proto::SessionName>> apply_switch_target(std::string target,
                                                                                  bool zoom) const;
    // Moves the client to the session; the switch-client answer or an error.
    boost::asio::awaitable<proto::Response> switch_managed_client_to_session(control::ManagedClient client,
                                                                             proto::SessionName session,
                                                                             std::uint32_t requester,
                                                                             bool skip_environment_update,
                                                                             HookRuntime hooks) const;
    boost::asio::awaitable<proto::Result<proto::SessionName>> current_managed_session_name(
        control::ManagedClient client) const;
    // The next (or previous) session after `current` in the sort order.
    boost::asio::awaitable<proto::Result<std::optional<proto::SessionName>>> adjacent_session_name(
        std::optional<proto::SessionName> current, std::optional<std::string> sort_order, bool next) const;
    // Puts the client in the table, arming the prefix time-out for "prefix".
    boost::asio::awaitable<proto::Result<void>> apply_attached_key_table(std::uint32_t client, std::string table,
                                                                         proto::SessionName current) const;

    // detach-client and suspend-client.
    boost::asio::awaitable<proto::Response> handle_detach_client(std::uint32_t requester, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_detach_client_ext(proto::DetachClientExtRequest request,
                                                                     std::uint32_t requester, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_suspend_client(std::optional<std::string> target,
                                                                  std::uint32_t requester) const;
    // Tells one attached client to detach (to kill itself, or to run
    // `shell_command`, which only the client's own user may give:
    // `requester_user`); the session it was on.
    boost::asio::awaitable<proto::Result<proto::SessionName>> detach_attach_client_with_mode(
        std::optional<std::string> shell_command, std::string_view command, std::uint32_t client, bool kill,
        std::optional<std::uint32_t> requester_user = std::nullopt) const;
    // Detaches every other attached client of the session; never fails.
    boost::asio::awaitable<void> detach_other_attach_clients_for_session(const proto::SessionName& session,
                                                                         std::uint32_t keep, bool kill,
                                                                         HookRuntime hooks) const;

    // list-clients and refresh-client.
    boost::asio::awaitable<proto::Response> handle_list_clients(proto::ListClientsRequest request,
                                                                std::uint32_t requester) const;
    boost::asio::awaitable<proto::Response> handle_refresh_client(proto::RefreshClientRequest request,
                                                                  std::uint32_t requester) const;

    // ---- Paste buffers (handler_buffers.cpp); `requester` is the process
    // that sent the request. Every store and removal raises its
    // paste-buffer event once the state lock is released. ----
    boost::asio::awaitable<proto::Response> handle_set_buffer(proto::SetBufferRequest request, std::uint32_t requester,
                                                              HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_load_buffer(proto::LoadBufferRequest request,
                                                               std::uint32_t requester, HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_save_buffer(proto::SaveBufferRequest request) const;
    boost::asio::awaitable<proto::Response> handle_show_buffer(std::optional<std::string> name) const;
    boost::asio::awaitable<proto::Response> handle_list_buffers(proto::ListBuffersRequest request) const;
    boost::asio::awaitable<proto::Response> handle_paste_buffer(proto::PasteBufferRequest request,
                                                                HookRuntime hooks) const;
    boost::asio::awaitable<proto::Response> handle_delete_buffer(std::optional<std::string> name,
                                                                 HookRuntime hooks) const;
    // Stores content under "buffer-limit" (no name: an automatic one); the
    // name it was stored under.
    boost::asio::awaitable<proto::Result<std::string>> store_buffer(std::optional<std::string> name,
                                                                    std::string content, HookRuntime hooks) const;
    // Best effort: the bytes to the clipboard of the requester's terminal
    // (or of the only attached client's); never fails.
    boost::asio::awaitable<void> copy_bytes_to_attached_clipboard(std::string command, std::string bytes,
                                                                  std::uint32_t requester) const;

    // ---- The follow-up steps of the handler road (handler_road.cpp) ----
    // Marks a shutdown pending when no session is left and the global
    // exit-empty is exactly "on"; true when it did.
    boost::asio::awaitable<bool> queue_shutdown_if_server_empty() const;
    // Attached terminal clients (not suspended) plus control clients of the
    // session.
    boost::asio::awaitable<std::size_t> attached_count(const proto::SessionName& session) const;
    boost::asio::awaitable<void> refresh_control_session(const proto::SessionName& session) const;

    // ---- Redrawing attached clients (attach/attach_refresh.cpp) ----
    // The whole view of each client is composed again and queued to its
    // attach task; nothing waits for a client to draw. Call with no lock held.
    // Every client of the session that is not suspended, then its control
    // clients. A composition that fails for one client sends nothing to any.
    boost::asio::awaitable<void> refresh_attached_session(const proto::SessionName& session) const;
    // One client, when it shows `session` and is not suspended.
    boost::asio::awaitable<void> refresh_attached_client(const proto::SessionName& session,
                                                         std::uint32_t client) const;
    // The same without the client's menus, popups and tree chooser.
    boost::asio::awaitable<void> refresh_attached_client_base_only(const proto::SessionName& session,
                                                                   std::uint32_t client) const;
    // The session of every attached client (once per client), then every
    // control client's session.
    boost::asio::awaitable<void> refresh_all_attached_sessions() const;
    // Only the status line of one client, for its terminal, sent as a write
    // through its channel; "refresh-client requires an attached client"
    // when it is not registered (or its task has gone).
    boost::asio::awaitable<proto::Result<void>> refresh_attached_client_status(const proto::SessionName& session,
                                                                               std::uint32_t client) const;

    // ---- Sending to attach tasks (attach/attach_sending.cpp) ----
    // Queues `control` for the client's attach task and answers the session
    // the client showed. A switch advances the client's switch generation;
    // the ending controls (detach, exited, detach-kill, detach-exec) set its
    // closing flag first. With `session`, the client is recorded as showing
    // it (the one it showed becomes its last session when they differ).
    // "{command} requires an attached client" when the client is not
    // registered, or its task has gone (its entry is then removed). Pass the
    // control as a named local (std::move), never a temporary.
    boost::asio::awaitable<proto::Result<proto::SessionName>> send_attach_control(
        std::uint32_t client, AttachControl control, std::optional<proto::SessionName> session,
        std::string_view command) const;
    // Shows `frame` over the view of every client of the session that is not
    // suspended and puts `restore` back after `display_time` (a restore is
    // dropped by a client that switched view or showed a newer overlay
    // since). True when at least one client was sent the overlay.
    boost::asio::awaitable<bool> send_attached_overlay(const proto::SessionName& session, std::string frame,
                                                       std::string restore,
                                                       std::chrono::nanoseconds display_time) const;
    // The session has ended: its attached clients are told "[exited]" and
    // leave the registry (clients that showed it last forget it), and its
    // control clients are ended.
    boost::asio::awaitable<void> exit_attached_session(const proto::SessionName& session) const;
    // The shell command a client of the session runs on its own terminal
    // (a lock command, detach-client -E): `command` with the shell and
    // directory of a run-shell child of the session.
    boost::asio::awaitable<proto::Result<proto::attach::AttachShellCommand>> attach_shell_command_for_session(
        const proto::SessionName& session, std::string command) const;

    // ---- Attached input (attach/attached_input.cpp) ----
    // What an attached client types goes to the active pane of its session
    // (key bindings do not exist yet); a read-only client types nothing.
    // `pending_input` keeps an incomplete key sequence between messages.
    boost::asio::awaitable<ipc::IoResult<void>> handle_attached_live_input(std::uint32_t client,
                                                                           std::string& pending_input,
                                                                           std::string bytes) const;
    // The same for a keystroke message; true when the input was handled.
    boost::asio::awaitable<ipc::IoResult<bool>> handle_attached_live_input_inner(std::uint32_t client,
                                                                                std::string& pending_input,
                                                                                std::string bytes) const;
    // The session the client shows; "attached client disappeared" when it
    // is not registered.
    boost::asio::awaitable<proto::Result<proto::SessionName>> attached_session_name(std::uint32_t client) const;
    void sync_session_silence_timers(const proto::SessionName& session) const;
    void cancel_session_silence_timers(const proto::SessionName& session) const;
    void remove_session_leases(const std::vector<proto::SessionName>& sessions) const;
    // The session leases of client-library users: ttl checks ("session
    // lease ttl must be greater than zero", "... at least 500ms"); create
    // fails for a missing session and starts the lease janitor once; renew
    // with a wrong or expired token is "owned session lease lost".
    boost::asio::awaitable<proto::Response> handle_create_session_lease(proto::CreateSessionLeaseRequest request) const;
    boost::asio::awaitable<proto::Response> handle_renew_session_lease(proto::RenewSessionLeaseRequest request) const;
    boost::asio::awaitable<proto::Response> handle_release_session_lease(proto::ReleaseSessionLeaseRequest request) const;

    // cancel-sdk-wait: cancels the wait only when `connection_id` made it.
    boost::asio::awaitable<proto::Response> handle_cancel_sdk_wait(proto::CancelSdkWaitRequest request,
                                                                   std::uint64_t connection_id) const;

    // Raises a lifecycle event: prepared under the state lock and published
    // for the lifecycle task; dropped while `hooks` has hooks disabled.
    boost::asio::awaitable<void> emit(core::LifecycleEvent event, const HookRuntime& hooks) const;

    // A changed access mode reaches the user's attached and control clients.
    boost::asio::awaitable<void> update_live_access_mode(std::uint32_t uid, AccessMode mode) const;
    // Detaches the user's attached clients and ends its control clients.
    boost::asio::awaitable<void> disconnect_clients_by_uid(std::uint32_t uid) const;
    // Ends a control client with `reason`; answers the session it was on, or
    // "detach-client requires an attached client" when there is none.
    boost::asio::awaitable<proto::Result<std::optional<proto::SessionName>>> exit_control_client(
        std::uint32_t pid, std::string reason) const;

    bool shutdown_pending() const;
    void mark_shutdown_pending() const;

    // Carries out a pending shutdown when no client-library output
    // subscription and no unexpired retained output holds it back; true when
    // this call took the pending flag.
    bool request_shutdown_if_pending() const;

    // Carries out a pending shutdown whatever still holds it back; true when
    // this call took the pending flag.
    bool carry_out_pending_shutdown() const;

    std::chrono::nanoseconds shutdown_drain_deadline() const;
    void set_shutdown_drain_deadline(std::chrono::nanoseconds deadline) const;

    // Appends one start-up configuration error.
    boost::asio::awaitable<void> add_startup_config_error(proto::ZenkError error) const;
    // The held start-up configuration errors, once: one unchanged, several
    // joined by line feeds into one server error.
    boost::asio::awaitable<std::optional<proto::ZenkError>> take_startup_config_error() const;
    // The held start-up configuration errors, once, each as it was recorded.
    boost::asio::awaitable<std::vector<proto::ZenkError>> take_startup_config_errors() const;

    // The peer's access mode; looked up again for every request, so that a
    // changed access list reaches connections already open.
    AccessMode access_mode_for_peer(const ipc::PeerIdentity& peer) const;

    // SIGCHLD: resumes the stopped programs of every pane, under the state lock.
    boost::asio::awaitable<void> continue_stopped_panes() const;

    // Shuts the wait-for store down so its pending waiters end.
    void shutdown_wait_for() const;

    // A receiver of the lifecycle events sent from now on.
    async::BroadcastReceiver<QueuedLifecycleEvent> subscribe_lifecycle_events() const;

private:
    friend class WeakServerContext;
    explicit ServerContext(std::shared_ptr<detail::ServerComponents> components)
        : components_(std::move(components)) {}
    // Handlers that join and leave a session's panes to the same runtime.
    boost::asio::awaitable<proto::Response> join_or_move_pane(proto::JoinPaneRequest request, bool move,
                                                               HookRuntime hooks) const;

    std::shared_ptr<detail::ServerComponents> components_;
};

// The weak form: keeps nothing of the server alive except the lifecycle
// channel's sending end.
class WeakServerContext {
public:
    WeakServerContext(const WeakServerContext& other);
    WeakServerContext(WeakServerContext&&) noexcept;
    WeakServerContext& operator=(const WeakServerContext& other);
    WeakServerContext& operator=(WeakServerContext&&) noexcept;
    ~WeakServerContext();

    // A strong copy while every component still exists; nothing afterwards.
    std::optional<ServerContext> upgrade() const;

private:
    friend class ServerContext;
    WeakServerContext(std::weak_ptr<detail::ServerComponents> components,
                       std::unique_ptr<async::BroadcastSender<QueuedLifecycleEvent>> lifecycle);

    std::weak_ptr<detail::ServerComponents> components_;
    std::unique_ptr<async::BroadcastSender<QueuedLifecycleEvent>> lifecycle_;
};

}  // namespace zenk::server
