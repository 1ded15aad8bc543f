/*
 * Enters attached and control clients in their registries and takes them out again. Registering
 * builds a full record, swaps it in under the registry lock and, when the same process already had
 * one, sets the old record's closed flag and sends its task a stop message. The number answered is
 * what a later unregister call must present, so the connection has to keep it.
 */
#include "clients/client_registration.hpp"

#include <optional>
#include <string>
#include <utility>

#include "clients/client_runtime.hpp"
#include "context/async_guarded.hpp"
#include "state/server_state.hpp"

namespace zenk::server {

namespace asio = boost::asio;

asio::awaitable<AttachRegistration> register_attach_with_access(const ServerContext& handler,
                                                                const AttachSessionUpgrade& upgrade,
                                                                const proto::SessionName& session,
                                                                const ipc::PeerIdentity& peer, AccessMode mode) {
    // Stays at the default 80x24 unless the client reported a size or the session and its active
    // window are both found. The state lock is dropped at the end of the branch, before the
    // registry lock is taken.
    ClientSize size;
    if (upgrade.size) {
        size = *upgrade.size;
    } else {
        auto state = co_await handler.state().lock();
        if (const core::Session* found = state->sessions.session(session)) {
            if (const core::Window* window = found->window_at(found->active_window)) {
                size = ClientSize{window->width, window->height};
            }
        }
    }
    // register_client overwrites the 0 with the real registration number.
    ActiveAttach record{session,       peer.pid, peer.uid,         mode,
                        upgrade.flags, size,     upgrade.terminal, upgrade.control_sender,
                        upgrade.cells, 0,        std::nullopt};
    AttachRegistration registered;
    {
        auto attached = co_await handler.attached_clients().lock();
        std::tie(registered.number, registered.replaced) = attached->register_client(peer.pid, std::move(record));
    }
    if (registered.replaced) {
        // The flag goes up before the message is sent, so a task woken by the message already
        // finds it set.
        registered.replaced->cells.closed->store(true, std::memory_order_release);
        (void)registered.replaced->control.send(AttachControl{AttachControl::Kind::Detach, "attach-session"});
    }
    co_return registered;
}

asio::awaitable<std::optional<ActiveAttach>> unregister_attach(const ServerContext& handler, std::uint32_t pid,
                                                               std::uint64_t registration) {
    auto attached = co_await handler.attached_clients().lock();
    // With registrations 4 and then 5 for one pid, a call with 4 answers nothing and leaves 5 in
    // place.
    co_return attached->unregister_client(pid, registration);
}

asio::awaitable<std::uint64_t> register_control_with_access(const ServerContext& handler, const ControlUpgrade& upgrade,
                                                            async::Sender<ControlServerEvent> events,
                                                            std::shared_ptr<std::atomic<bool>> closed,
                                                            const ipc::PeerIdentity& peer, AccessMode mode) {
    ActiveControl record{upgrade.terminal,
                         upgrade.mode,
                         std::nullopt,
                         std::move(events),
                         std::move(closed),
                         peer.uid,
                         mode,
                         0,
                         std::nullopt,
                         control::ControlClientFlags{}};
    auto control = co_await handler.control_clients().lock();
    auto [registration, replaced] = control->register_client(peer.pid, std::move(record));
    // Both steps run with the control registry still locked, so no other registration or removal
    // comes between the swap and the notice.
    if (replaced) {
        replaced->closed->store(true, std::memory_order_release);
        (void)replaced->events.send(ControlServerEvent{ControlServerEvent::Kind::Exit, std::nullopt, {}, std::nullopt});
    }
    co_return registration;
}

asio::awaitable<void> unregister_control(const ServerContext& handler, std::uint32_t pid, std::uint64_t registration) {
    auto control = co_await handler.control_clients().lock();
    control->unregister_client(pid, registration);
}

}  // namespace zenk::server
