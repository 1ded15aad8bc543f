#include "overlays/overlay_client_mode.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "overlays/overlay_client_state.hpp"
#include "overlays/overlay_input.hpp"
#include "overlays/overlay_refresh.hpp"
#include "overlays/popup_job.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

class OverlayClientMode final : public client_modes::ClientMode {
public:
    asio::awaitable<void> draw_over(const ServerContext& server, const client_modes::FrameSent& sent) const override {
        using Kind = client_modes::FrameSent::Kind;
        if (sent.kind != Kind::Session && sent.kind != Kind::Client && sent.kind != Kind::Uncovered) co_return;
        std::vector<std::uint32_t> open;
        {
            auto registry = co_await server.attached_clients().lock();
            for (const std::uint32_t client : sent.clients) {
                const ActiveAttach* found = registry->find(client);
                if (found != nullptr && open_on(*found)) open.push_back(client);
            }
        }
        for (const std::uint32_t client : open) (void)co_await refresh_interactive_overlay_if_active(server, client);
    }

    // A menu or popup is the client's own: one left open over a view the
    // client has left would take its typing there and run its choice for the
    // old view. A popup's job is hung up (its waiter then reaps it). A locked
    // or suspended client finds them again when it comes back.
    Ending end_for_departure(ActiveAttach& client, Departure departure) const override {
        if (departure != Departure::Leaves || !overlay_slot(client).overlay_state) return {};
        std::optional<ClientOverlayState> left = std::exchange(overlay_slot(client).overlay_state, std::nullopt);
        PopupJobHandle job;
        if (PopupOverlayState* popup = left->popup()) job = std::move(popup->job);
        if (!job) return {};
        return [job = std::move(job)](const ServerContext&) -> asio::awaitable<void> {
            job->terminate();
            co_return;
        };
    }

    bool open_on(const ActiveAttach& client) const override { return overlay_slot(client).overlay_state.has_value(); }
    bool persistent_overlay(const ActiveAttach& client) const override { return open_on(client); }

    asio::awaitable<std::optional<ipc::IoResult<bool>>> take_input(const ServerContext& server,
                                                                   client_modes::ModeInput& input) const override {
        // A copy: declined input goes on through the routing unchanged.
        auto taken = co_await handle_overlay_input(server, input.client, input.pending, input.bytes);
        if (!taken) co_return ipc::io_fail(std::move(taken).error());
        if (!*taken) co_return std::nullopt;
        // Awaited into a local: GCC 12 miscompiles a co_await in a condition.
        bool still_open = true;
        if (!input.pending.empty()) still_open = co_await client_overlay_active(server, input.client);
        if (!still_open) {
            // The bytes after the key that closed the overlay go round the
            // input path again now, not with the client's next keystroke.
            std::string rest = std::move(input.pending);
            input.pending.clear();
            auto routed = co_await input.reroute(input.pending, std::move(rest));
            if (!routed) co_return ipc::io_fail(std::move(routed).error());
        }
        co_return false;
    }
};

}  // namespace

const client_modes::ClientMode& overlay_client_mode() {
    static const OverlayClientMode mode;
    return mode;
}

}  // namespace zenk::server
