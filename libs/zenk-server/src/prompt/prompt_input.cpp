#include "prompt/prompt_input.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "client_modes/retained_input.hpp"
#include "clients/attached_client_queries.hpp"
#include "client_modes/prompt_input_decode.hpp"
#include "prompt/prompt_lifecycle.hpp"

namespace zenk::server::prompt {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
// The longest paste typed into a prompt; a longer one is no prompt's input.
constexpr std::size_t kLongestPromptPaste = 65536;

// Types the characters of a paste into the prompt until it closes. Control
// characters are left out: a line break would submit the prompt halfway,
// and none of them is text to edit. A prompt that waits for one key or a
// yes-or-no answer takes nothing from a paste: its first letter is no
// answer the user gave.
asio::awaitable<void> type_pasted_text(const ServerContext& server, std::uint32_t client, std::string_view text) {
    if (!co_await client_prompt_edits_text(server, client)) co_return;
    while (!text.empty()) {
        const auto decoded = pane_prompt_input::decode_utf8_char(text);
        const std::size_t length = decoded ? decoded->length : 1;
        const bool printable = decoded && decoded->character >= 0x20 && decoded->character != 0x7F &&
                               !(decoded->character >= 0x80 && decoded->character < 0xA0);
        text.remove_prefix(length);
        if (!printable) continue;
        if (!co_await client_prompt_active(server, client)) co_return;
        (void)co_await handle_client_prompt_event(server, client, PromptInputEvent::character_key(decoded->character));
    }
}

}  // namespace

asio::awaitable<ipc::IoResult<bool>> handle_prompt_input(const ServerContext& server, std::uint32_t client,
                                                         std::string& pending, std::string bytes,
                                                         const client_modes::Reroute& reroute) {
    pending += bytes;
    for (;;) {
        // The terminal's bracketed paste is text for the prompt. Read as keys,
        // its start marker would cancel the prompt and the rest would go to
        // the pane unbracketed, where a shell runs every pasted line.
        if (pending.starts_with(kPasteStart)) {
            const std::size_t end = pending.find(kPasteEnd, kPasteStart.size());
            if (end == std::string::npos) {
                if (pending.size() <= kLongestPromptPaste) co_return false;
                // Far too long to be typed into a prompt (and to be held
                // until it ends): the prompt is cancelled and the paste goes
                // on to the pane as the paste it is, markers and all.
                (void)co_await handle_client_prompt_event(server, client,
                                                          PromptInputEvent::of(PromptInputEvent::Kind::Escape));
                std::string rest = std::exchange(pending, std::string());
                co_return co_await reroute(pending, std::move(rest));
            }
            const std::string pasted = pending.substr(kPasteStart.size(), end - kPasteStart.size());
            pending.erase(0, end + kPasteEnd.size());
            co_await type_pasted_text(server, client, pasted);
            if (co_await client_prompt_active(server, client)) continue;
            std::string rest = std::exchange(pending, std::string());
            if (rest.empty()) co_return false;
            co_return co_await reroute(pending, std::move(rest));
        }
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
