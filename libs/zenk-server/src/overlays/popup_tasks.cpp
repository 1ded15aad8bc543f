/*
 * Connects a popup's job to the client showing it: each chunk of output leads to a redraw, and the
 * program's exit closes the popup or redraws it without its job. Both callbacks carry the client
 * and the popup's generation and look the overlay up again under the registry lock, so a late
 * event leaves a newer popup alone.
 */
#include "overlays/popup_tasks.hpp"

#include <utility>

#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "overlays/overlay_refresh.hpp"
#include "overlays/overlay_client_state.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

asio::awaitable<bool> popup_generation_current(const ServerContext& server, std::uint32_t client,
                                               std::uint64_t generation) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    if (found == nullptr || !overlay_slot(*found).overlay_state) co_return false;
    co_return overlay_slot(*found).overlay_state->generation() == generation;
}

// The job has exited: it leaves its popup, which closes or stays with the
// job's last screen.
asio::awaitable<void> popup_job_finished(const ServerContext& server, std::uint32_t client, std::uint64_t generation,
                                         int code) {
    bool close = false;
    {
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        PopupOverlayState* popup = found != nullptr && overlay_slot(*found).overlay_state
                                       ? overlay_slot(*found).overlay_state->popup()
                                       : nullptr;
        // A popup that replaced this one has another generation and must keep its own job.
        if (popup == nullptr || popup->generation != generation) co_return;
        popup->job.reset();
        // Decided under the lock, while the popup pointer is valid. With only close_on_success
        // set, code 0 closes, while code 1 or a signal number keeps the popup open.
        close = popup->close_on_exit || (popup->close_on_success && code == 0);
    }
    // The registry lock is released by now, so the popup may have changed; the generation goes
    // along with the close for that reason.
    if (close) {
        (void)co_await clear_interactive_overlay_of_generation(server, client, generation);
    } else {
        (void)co_await refresh_interactive_overlay_if_active(server, client);
    }
}

}  // namespace

proto::Result<void> start_popup_tasks(const ServerContext& server, const asio::any_io_executor& executor,
                                      std::uint32_t client, std::uint64_t generation, PopupSurfaceHandle surface,
                                      PopupJobHandle job) {
    // The callbacks hold the server weakly, so waiting tasks do not keep it alive; once it is gone
    // they return without doing anything.
    const WeakServerContext weak = server.downgrade();
    PopupChunkCallback on_chunk = [weak, client, generation]() -> asio::awaitable<void> {
        auto strong = weak.upgrade();
        if (!strong) co_return;
        if (co_await popup_generation_current(*strong, client, generation)) {
            (void)co_await refresh_interactive_overlay_if_active(*strong, client);
        }
    };
    auto reading = spawn_popup_reader(executor, std::move(surface), job, std::move(on_chunk));
    // The reader can fail, so it goes first: on an error no waiter has been started.
    if (!reading) return reading;
    PopupExitCallback on_exit = [weak, client, generation](int code) -> asio::awaitable<void> {
        auto strong = weak.upgrade();
        if (!strong) co_return;
        co_await popup_job_finished(*strong, client, generation, code);
    };
    // Hands over only the child, so the waiter does not keep the job, and with it the terminal,
    // alive.
    spawn_popup_waiter(executor, job->child(), std::move(on_exit));
    return {};
}

}  // namespace zenk::server
