// Handlers reach attached clients only through their control channels:
// one control to one client, a transient overlay to every client of a
// session, the end of a session, and the shell command a client is to run
// on its own terminal. Nothing here waits for an attach task; a send that
// fails means the task has gone, and its client leaves the registry.
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "race/race.hpp"
#include "zenk/async/task_set.hpp"
#include "context/async_guarded.hpp"
#include "client_modes/client_departure.hpp"
#include "client_modes/client_mode_stack.hpp"
#include "clients/client_registries.hpp"
#include "state/server_state.hpp"
#include "panes/pane_runtime.hpp"
#include "panes/terminal_profile.hpp"
#include "context/server_context.hpp"
#include "views/attach_sending.hpp"
#include "state/target_support.hpp"

namespace zenk::server {

namespace asio = boost::asio;

struct OverlayRestoreTimer {
    explicit OverlayRestoreTimer(const asio::any_io_executor& executor) : timer(executor) {}
    asio::steady_timer timer;
};

namespace {

std::uint64_t sending_bump(std::uint64_t value) {
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

// Queues one control on the client's channel; switches go through the
// client's switch slot, so that frames a slow client has not drawn yet are
// replaced rather than piled up.
std::expected<void, async::SendError> queue_control(ActiveAttach& client, AttachControl control) {
    if (control.kind == AttachControl::Kind::Switch && control.target) {
        AttachTarget target = std::move(*control.target);
        return queue_attach_switch(client.control, *client.cells.switch_slot, std::move(target));
    }
    return client.control.send(std::move(control));
}

// Puts the view back once a transient overlay's display time has passed.
// The task drops the restore when the client switched view or was shown a
// newer overlay meanwhile (switch count and order no longer match); a newer
// overlay also cancels the wait, so a client has at most one restore
// pending however fast overlays come.
asio::awaitable<void> restore_attached_overlay(std::shared_ptr<OverlayRestoreTimer> wait,
                                               async::Sender<AttachControl> sender, std::string restore,
                                               std::chrono::nanoseconds display_time, std::uint64_t switch_count,
                                               std::uint64_t order) {
    wait->timer.expires_after(display_time);
    boost::system::error_code ended;
    co_await wait->timer.async_wait(asio::redirect_error(asio::use_awaitable, ended));
    if (ended) co_return;
    OverlayFrame frame{std::nullopt, std::move(restore), switch_count, order, false};
    frame.redraw = frame.frame.empty();
    (void)sender.send(AttachControl::overlay_frame(std::move(frame)));
}

}  // namespace

asio::awaitable<proto::Result<proto::SessionName>> send_attach_control(const ServerContext& server, std::uint32_t client,
                                                                       AttachControl control,
                                                                       std::optional<proto::SessionName> session,
                                                                       std::string_view command) {
    std::optional<ActiveAttach> gone;
    const bool switching = control.kind == AttachControl::Kind::Switch;
    std::optional<proto::SessionName> switched_to;
    std::vector<client_modes::ClientMode::Ending> endings;
    proto::Result<proto::SessionName> result = std::unexpected(handler_support::attached_client_required(command));
    // A client that leaves, locks, suspends or is moved to another view
    // gives up its modes (a prompt): one left open would be drawn nowhere
    // and still take the typing, and its command run for the old view.
    const bool pauses = control.kind == AttachControl::Kind::Lock || control.kind == AttachControl::Kind::Suspend;
    const bool ends_modes = control.ends_attachment() || pauses || switching;
    {
        auto attached = co_await server.attached_clients().lock();
        ActiveAttach* entry = attached->find_mut(client);
        if (entry != nullptr) {
            if (ends_modes) {
                endings = client_modes::end_modes_for_departure(
                    *entry, pauses ? client_modes::ClientMode::Departure::Pauses
                                   : client_modes::ClientMode::Departure::Leaves);
            }
            proto::SessionName shown = entry->session_name;
            if (control.kind == AttachControl::Kind::Switch) {
                entry->switch_generation = sending_bump(entry->switch_generation);
            }
            // Set before the control is queued: the task, which reads the flag
            // without the lock, takes no more input from the client.
            if (control.ends_attachment()) entry->cells.closed->store(true, std::memory_order_release);
            if (!queue_control(*entry, std::move(control))) {
                gone = attached->remove(client);
            } else {
                if (session) {
                    if (*session != entry->session_name) entry->last_session = entry->session_name;
                    entry->session_name = std::move(*session);
                }
                if (switching) switched_to = entry->session_name;
                result = std::move(shown);
            }
        }
    }
    co_await client_modes::run_endings(server, std::move(endings));
    co_await client_modes::client_departed(server, std::move(gone));
    // The modes drawn over the session's frames go over the new one.
    if (switched_to) {
        co_await client_modes::draw_modes_over(
            server, client_modes::FrameSent{client_modes::FrameSent::Kind::Switch, std::move(*switched_to), {client}});
    }
    co_return result;
}

asio::awaitable<bool> send_attached_overlay(const ServerContext& server, const proto::SessionName& session,
                                            std::string frame, std::string restore,
                                            std::chrono::nanoseconds display_time) {
    // The restores are timed on the server's runtime, whatever thread sends
    // the overlay: a background command thread ends with its list, and the
    // timers are cancelled from the server's runtime.
    asio::any_io_executor executor = co_await asio::this_coro::executor;
    {
        auto state = co_await server.state().lock();
        if (state->spawn_runtime) executor = state->spawn_runtime->executor;
    }
    bool shown = false;
    std::vector<ActiveAttach> gone;
    {
        auto attached = co_await server.attached_clients().lock();
        auto& clients = attached->clients_mut();
        for (auto it = clients.begin(); it != clients.end();) {
            ActiveAttach& client = it->second;
            if (client.session_name != session || client.suspended) {
                ++it;
                continue;
            }
            client.overlay_order = sending_bump(client.overlay_order);
            const std::uint64_t order = client.overlay_order;
            const std::uint64_t switch_count = client.switch_generation;
            OverlayFrame overlay{std::nullopt, frame, switch_count, order, false, display_time};
            if (!client.control.send(AttachControl::overlay_frame(std::move(overlay)))) {
                gone.push_back(std::move(client));
                it = clients.erase(it);
                continue;
            }
            shown = true;
            if (auto pending = client.overlay_restore.lock()) {
                asio::post(pending->timer.get_executor(), [pending] { pending->timer.cancel(); });
            }
            auto wait = std::make_shared<OverlayRestoreTimer>(executor);
            client.overlay_restore = wait;
            async::spawn_logged(
                executor,
                restore_attached_overlay(std::move(wait), client.control, restore, display_time, switch_count, order),
                "attached overlay restore");
            ++it;
        }
    }
    co_await client_modes::clients_departed(server, std::move(gone));
    co_return shown;
}

// The session is gone: its attached clients are told "[exited]" and leave
// the registry at once, clients that showed it last forget it, and its
// control clients are ended.
asio::awaitable<void> exit_attached_session(const ServerContext& server, const proto::SessionName& session) {
    // Every road that removes a session comes here: its clients' modes end
    // first.
    co_await client_modes::end_modes_for_session(server, session);
    std::vector<ActiveAttach> gone;
    {
        auto attached = co_await server.attached_clients().lock();
        auto& clients = attached->clients_mut();
        for (auto& [pid, client] : clients) {
            if (client.last_session == session) client.last_session.reset();
        }
        for (auto it = clients.begin(); it != clients.end();) {
            ActiveAttach& client = it->second;
            if (client.session_name != session) {
                ++it;
                continue;
            }
            client.cells.closed->store(true, std::memory_order_release);
            (void)client.control.send(AttachControl::exited());
            gone.push_back(std::move(client));
            it = clients.erase(it);
        }
    }
    co_await client_modes::clients_departed(server, std::move(gone));
    std::vector<ActiveControl> control_gone;
    {
        auto control = co_await server.control_clients().lock();
        auto& clients = control->clients_mut();
        for (auto it = clients.begin(); it != clients.end();) {
            const proto::SessionName* on = it->second.session();
            if (on != nullptr && *on == session) {
                control_gone.push_back(std::move(it->second));
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (ActiveControl& client : control_gone) {
        client.closed->store(true, std::memory_order_release);
        (void)client.events.send(ControlServerEvent{ControlServerEvent::Kind::Exit, std::nullopt, {}});
    }
}

asio::awaitable<proto::Result<proto::attach::AttachShellCommand>> attach_shell_command_for_session(
    const ServerContext& server, const proto::SessionName& session, std::string command) {
    auto state = co_await server.state().lock();
    std::optional<proto::SessionName> known;
    std::optional<proto::SessionId> session_id;
    if (const core::Session* found = state->sessions.session(session)) {
        known = session;
        session_id = found->id;
    }
    auto profile = TerminalProfile::for_run_shell(state->environment, state->options, known, session_id, server.socket_path(),
                                                  false, std::nullopt);
    if (!profile) co_return std::unexpected(std::move(profile).error());
    co_return profile->attach_shell_command(std::move(command));
}

}  // namespace zenk::server
