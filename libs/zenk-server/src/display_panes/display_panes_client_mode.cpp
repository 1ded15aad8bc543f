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
