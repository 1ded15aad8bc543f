#include "display_panes/display_panes_client_mode.hpp"

#include <utility>

#include "clients/client_registries.hpp"

#include "display_panes/display_panes.hpp"
#include "display_panes/display_panes_client_state.hpp"
#include "display_panes/display_panes_input.hpp"

namespace zenk::server::display_panes {

namespace asio = boost::asio;

namespace {

class DisplayPanesClientMode final : public client_modes::ClientMode {
public:
    // The labels go over every new frame while they are up; a frame that
    // went out because they were taken off has none to draw.
    asio::awaitable<void> draw_over(const ServerContext& server, const client_modes::FrameSent& sent) const override {
        if (sent.kind == client_modes::FrameSent::Kind::Uncovered) co_return;
        co_await redraw_display_panes_labels(server, sent.clients);
    }

    // Labels left on a client that has left their view would take its next
    // key there; their time-out ends with them. A locked or suspended client
    // keeps them until they time out.
    Ending end_for_departure(ActiveAttach& client, Departure departure) const override {
        if (departure == Departure::Leaves) display_panes_slot(client).display_panes.reset();
        return {};
    }

    bool open_on(const ActiveAttach& client) const override {
        return display_panes_slot(client).display_panes.has_value();
    }

    asio::awaitable<std::optional<ipc::IoResult<bool>>> take_input(const ServerContext& server,
                                                                   client_modes::ModeInput& input) const override {
        auto handled = co_await handle_display_panes_input(server, input.client, input.pending, std::move(input.bytes),
                                                           input.reroute);
        if (!handled) co_return std::move(handled);
        co_return false;
    }
};

}  // namespace

const client_modes::ClientMode& display_panes_client_mode() {
    static const DisplayPanesClientMode mode;
    return mode;
}

}  // namespace zenk::server::display_panes
