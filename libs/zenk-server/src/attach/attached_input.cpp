// The input an attached client types. Key bindings, key tables, mouse
// handling and copy mode do not exist yet, so what the client types goes
// as it is to the active pane of the session it shows, through the pane's
// input queue, like every other write to a pane. A read-only client types
// nothing.
#include <optional>
#include <string>
#include <utility>

#include "context/async_guarded.hpp"
#include "clients/client_registries.hpp"
#include "daemon/diagnostics.hpp"
#include "state/server_state.hpp"
#include "panes/pane_input.hpp"
#include "context/server_context.hpp"
#include "state/target_support.hpp"

namespace zenk::server {

namespace asio = boost::asio;

asio::awaitable<proto::Result<proto::SessionName>> ServerContext::attached_session_name(std::uint32_t client) const {
    auto registry = co_await attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    if (found == nullptr) co_return std::unexpected(proto::ZenkError::server("attached client disappeared"));
    co_return found->session_name;
}

asio::awaitable<ipc::IoResult<bool>> ServerContext::handle_attached_live_input_inner(std::uint32_t client,
                                                                                     std::string& pending_input,
                                                                                     std::string bytes) const {
    // No key sequence is ever kept back: the bytes are not parsed into keys.
    pending_input.clear();
    if (bytes.empty()) co_return false;
    std::optional<proto::SessionName> session;
    {
        auto registry = co_await attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found == nullptr || found->access_mode == AccessMode::ReadOnly ||
            found->flags.contains(ClientFlags::kReadOnly)) {
            co_return false;
        }
        session = found->session_name;
    }
    std::optional<PaneInputWrite> write;
    bool alerts_cleared = false;
    {
        auto state = co_await this->state().lock();
        core::Session* found = state->sessions.session_mut(*session);
        if (found == nullptr) co_return false;
        // Someone typed in the window: its alerts have been seen.
        alerts_cleared = found->clear_all_winlink_alert_flags(found->active_window);
        auto prepared = prepare_pane_input_write(
            *state, proto::PaneTarget{*session, found->active_window, found->active_pane_index()});
        if (!prepared) co_return false;
        write = std::move(*prepared);
    }
    // A pane that cannot take input (its program is gone) loses the keys;
    // the client stays attached.
    if (alerts_cleared) co_await refresh_attached_session(*session);
    auto written = co_await write_bytes_to_target_io(pane_input_queues(), std::move(*write), std::move(bytes));
    if (!written) {
        diag_debug("attached input dropped: " + written.error().message());
        co_return false;
    }
    co_return true;
}

asio::awaitable<ipc::IoResult<void>> ServerContext::handle_attached_live_input(std::uint32_t client,
                                                                               std::string& pending_input,
                                                                               std::string bytes) const {
    auto handled = co_await handle_attached_live_input_inner(client, pending_input, std::move(bytes));
    if (!handled) co_return ipc::io_fail(std::move(handled).error());
    co_return ipc::IoResult<void>{};
}

}  // namespace zenk::server
