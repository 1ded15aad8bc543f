#include "prompt/prompt_input.hpp"

#include <string>
#include <utility>

#include "client_modes/retained_input.hpp"
#include "clients/attached_client_queries.hpp"
#include "client_modes/prompt_input_decode.hpp"
#include "prompt/prompt_lifecycle.hpp"

namespace zenk::server::prompt {

namespace asio = boost::asio;

asio::awaitable<ipc::IoResult<bool>> handle_prompt_input(const ServerContext& server, std::uint32_t client,
                                                         std::string& pending, std::string bytes,
                                                         const client_modes::Reroute& reroute) {
    pending += bytes;
    for (;;) {
        const auto decoded = pane_prompt_input::decode_prompt_input_event(pending);
        if (!decoded) {
            auto retained = pane_attached_input::retain_partial_attached_control_input("prompt input", pending);
            if (!retained) co_return ipc::io_fail(std::move(retained).error());
            co_return false;
        }
        // The event leaves the buffer before it is handled: a failure while
        // handling it never decodes it again.
        PromptInputEvent event = decoded->event;
        std::string key = pending.substr(0, decoded->length);
        pending.erase(0, decoded->length);
        auto session = co_await attached_session_name(server, client);
        if (!session) co_return ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::Other, session.error().message()));
        const PromptKeyOutcome outcome = co_await handle_client_prompt_event(server, client, std::move(event));
        if (outcome.pass_on) pending.insert(0, key);
        if (co_await client_prompt_active(server, client)) continue;
        std::string rest = std::exchange(pending, std::string());
        if (rest.empty()) co_return false;
        co_return co_await reroute(pending, std::move(rest));
    }
}

}  // namespace zenk::server::prompt
