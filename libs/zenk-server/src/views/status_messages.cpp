/*
 * Draws a message and the status line that replaces it, and sends both to a session's clients.
 * show_status_message builds the frames and the display time under one state lock, releases it,
 * and hands them to send_attached_overlay; report_attached_command_error feeds it the text of a
 * failed command.
 */
#include "views/status_messages.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "zenk/core/options/option_store.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/session/session_store.hpp"
#include "zenk/render/renderer/pane_screen.hpp"
#include "zenk/text/number.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "diagnostics/diagnostics.hpp"
#include "state/server_state.hpp"
#include "views/attach_target_composition.hpp"
#include "control/control_registry.hpp"
#include "views/attach_sending.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

constexpr std::uint64_t kDefaultDisplayMillis = 750;

}  // namespace

StatusMessageFrames status_message_frames(const ServerState& state, const core::Session& session,
                                          std::uint64_t attached, std::string_view text) {
    // Only the status row: borders and panes stay as they are (a zoomed
    // window's frame body would clear the screen, display-panes' clearing
    // would blank the middle of every pane).
    const core::Session drawn = session_as_drawn(state, session);
    // No client values are given, since the same two frames serve every client of the session.
    const RuntimeFormatExpander expander(state, attached);
    StatusMessageFrames frames;
    frames.shown = render::render_status_message(drawn, state.options, text, expander);
    frames.restore =
        render::render_status_only_with_attached_count_and_prompt(drawn, state.options, attached, std::nullopt, expander);
    return frames;
}

std::chrono::nanoseconds status_message_display_time(const core::options::OptionStore& options,
                                                     const proto::SessionName& session) {
    std::uint64_t millis = kDefaultDisplayMillis;
    if (auto value = options.resolve(&session, proto::OptionName::DisplayTime)) {
        std::string_view digits = *value;
        // One sign is dropped: "+500" gives 500, while "+", "++5", "-5" and "5s" fail the digit
        // test and keep 750.
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        const bool all_digits =
            !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (all_digits) {
            // Digits too large for 64 bits fail to parse and also keep the default.
            if (auto parsed = text::parse_int<std::uint64_t>(digits)) millis = std::max<std::uint64_t>(*parsed, 1);
        }
    }
    return std::chrono::milliseconds(millis);
}

asio::awaitable<bool> show_status_message(const ServerContext& server, const proto::SessionName& session,
                                          std::string text, MessageLogging logging) {
    // Awaited before the state lock is taken, so the lock is not held during this wait.
    const std::size_t attached = co_await control::session_client_count(server, session);
    std::optional<StatusMessageFrames> frames;
    std::chrono::nanoseconds duration{};
    {
        auto state = co_await server.state().lock();
        // Logged before the session is looked up, so the text is kept even when the session is
        // gone. It is copied here because the drawing below still reads it.
        if (logging == MessageLogging::Always) state->add_message(text);
        const core::Session* found = state->sessions.session(session);
        if (found == nullptr) co_return false;
        frames = status_message_frames(*state, *found, attached, text);
        // A restore always comes, at the latest after a day.
        duration = std::min<std::chrono::nanoseconds>(status_message_display_time(state->options, session),
                                                      std::chrono::hours(24));
    }
    // The state lock ended with the block above, so sending does not hold it. frames is set here,
    // as the one path that leaves it empty has returned.
    const bool shown =
        co_await send_attached_overlay(server, session, std::move(frames->shown), std::move(frames->restore), duration);
    // Whether a client saw the message is known only after sending, so this case has to take the
    // state lock a second time.
    if (shown && logging == MessageLogging::WhenShown) {
        auto state = co_await server.state().lock();
        state->add_message(std::move(text));
    }
    co_return shown;
}

std::string attached_status_message_for_error(const proto::ZenkError& error) {
    std::string text = error.message();
    // Only these whole texts match, and each starts with a lowercase letter, so the arithmetic
    // turns 'n' into 'N'. A longer text that merely begins the same way stays unchanged.
    if (text == "no space for new pane" || text == "no previous window" || text == "no next window") {
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    }
    return text;
}

asio::awaitable<void> report_attached_command_error(const ServerContext& server, proto::SessionName session,
                                                    std::uint32_t client, proto::ZenkError error) {
    diag_debug("attached input command failed: " + error.message() + " (client " + std::to_string(client) +
               ", session " + session.str() + ")");
    // The result is dropped: with Always the message is logged whether or not a client was shown
    // it.
    std::string message = attached_status_message_for_error(error);
    (void)co_await show_status_message(server, session, std::move(message), MessageLogging::Always);
}

}  // namespace zenk::server
