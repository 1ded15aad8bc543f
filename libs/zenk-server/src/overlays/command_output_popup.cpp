/*
 * Shows the text a command list printed to the attached client that ran it, and reports the list's
 * failure. show_client_command_results gives the text a title and passes it on;
 * show_command_output_popup then picks a popup when the text fits and the pane's view mode when it
 * does not. A client already showing a chooser or overlay keeps it, and the text is dropped. The
 * client can leave between any two awaits, so the steps look it up again instead of relying on the
 * first check.
 */
#include "overlays/command_output_popup.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "client_modes/client_mode_stack.hpp"
#include "copy_mode/copy_mode_engine.hpp"
#include "copy_mode/copy_mode_support.hpp"
#include "handling/road.hpp"
#include "hooks/hook_runtime.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "panes/pane_transcript.hpp"
#include "state/server_state.hpp"
#include "views/attach_refresh.hpp"
#include "zenk/core/input/terminal_screen.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "diagnostics/diagnostics.hpp"
#include "overlays/overlay_execution.hpp"
#include "overlays/popup_surface.hpp"
#include "overlays/overlay_client_state.hpp"
#include "queue/command_queue_executor.hpp"
#include "views/status_messages.hpp"
#include "clients/attached_client_queries.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kOutputTitleSuffix = " (q/Esc=close)";

using Failure = std::unexpected<proto::ZenkError>;

// Used both when the client is missing at the start and when the popup can no longer be installed.
proto::ZenkError output_client_required() {
    return proto::ZenkError::server("attached command output requires an attached client");
}

// The box display-popup would draw for `display-popup -N -k -x C -y C -w 90% -h 80% -T title`.
queue::ParsedDisplayPopupCommand output_popup_command(std::string title) {
    queue::ParsedDisplayPopupCommand command;
    command.title = std::move(title);
    command.x = "C";
    command.y = "C";
    command.width = queue::PopupSizeSpec::percent(90);
    command.height = queue::PopupSizeSpec::percent(80);
    command.close_on_key = true;
    // The box gets its content from show_command_output_popup, which feeds the finished text into
    // its surface.
    command.without_job = true;
    return command;
}

// Only Nothing lets the output appear; the other two values both make show_command_output_popup
// return success without drawing.
enum class Shown : std::uint8_t { Nothing, Chooser, Overlay };

// What the client shows now; none when it is not attached.
asio::awaitable<std::optional<Shown>> client_shows(const ServerContext& server, std::uint32_t client) {
    // The entry found is used only while the registry is locked. The answer is a snapshot that may
    // be out of date once this returns.
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    if (found == nullptr) co_return std::nullopt;
    if (client_modes::covers_view_of(*found)) co_return Shown::Chooser;
    if (overlay_slot(*found).overlay_state) co_return Shown::Overlay;
    co_return Shown::Nothing;
}

// `bytes` as a terminal of `columns` by `rows` shows them, every line that
// scrolled off the top kept in its history.
core::TerminalScreen text_screen(std::string_view bytes, std::uint16_t columns, std::uint16_t rows) {
    // Sizes of 0 are raised to 1. The history limit comes from the text itself: two line feeds
    // allow 3 lines.
    core::TerminalScreen text(std::max<std::uint16_t>(columns, 1), std::max<std::uint16_t>(rows, 1),
                              static_cast<std::uint64_t>(std::ranges::count(bytes, '\n')) + 1);
    (void)text.feed(bytes);
    return text;
}

// Text too long for the box: the client's pane shows it in view mode from
// its first line, to be read with the copy-mode keys and left with q.
asio::awaitable<proto::Result<void>> show_output_in_view_mode(const ServerContext& server, std::uint32_t client,
                                                              std::string_view bytes) {
    // The text goes to the pane that receives this client's input, which need not be the target
    // the popup was resolved for.
    auto target = co_await attached_input_target(server, client);
    if (!target) co_return Failure(std::move(target).error());
    // What is needed from the server state, gathered in one go under its lock so that laying out
    // the text and building the view run after the lock is released.
    struct Prepared {
        PaneTranscriptHandle handle;
        std::uint16_t columns = 0;
        std::uint16_t rows = 0;
        CopyModeCommandContext context;
    };
    auto prepared = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<Prepared> {
        auto handle = state.transcript_handle(*target);
        if (!handle) return std::unexpected(handle.error());
        auto pane = copy_mode_support::clone_screen_for_target(state, *target);
        // The clone serves only for the pane's width and height; its contents are not shown.
        if (!pane) return std::unexpected(pane.error());
        return Prepared{std::move(*handle), static_cast<std::uint16_t>(pane->grid().width()),
                        static_cast<std::uint16_t>(pane->grid().height()),
                        copy_mode_support::copy_mode_context(state, *target, std::nullopt, std::nullopt)};
    });
    if (!prepared) co_return Failure(std::move(prepared).error());
    // Laid out afresh at the pane's size, because the earlier layout was made for the popup's box
    // and its lines may wrap elsewhere.
    core::TerminalScreen text = text_screen(bytes, prepared->columns, prepared->rows);
    // The engine takes over the laid-out screen and is sent to the top of the history before the
    // pane receives it.
    auto view = std::make_shared<CopyModeEngine>(std::move(text.screen()), *target, true, prepared->context, false,
                                                 true);
    (void)view->execute_command("history-top", {}, prepared->context);
    // The mode is set before the event and the refresh, so that hooks and the redraw find the pane
    // already in it.
    prepared->handle->with([&](PaneTranscript& t) { t.set_copy_mode_state(PaneCopyMode{std::move(view), true}); });
    co_await emit(server, core::LifecycleEvent{core::lifecycle::PaneModeChanged{*target}}, HookRuntime{});
    co_await refresh_attached_session(server, target->session_name);
    co_return proto::Result<void>{};
}

}  // namespace

// Success does not mean the text was seen: empty output and a client that is busy with a chooser
// or overlay also return success.
asio::awaitable<proto::Result<void>> show_command_output_popup(const ServerContext& server, std::uint32_t client,
                                                               std::optional<proto::Target> target, std::string title,
                                                               std::string output) {
    if (output.empty()) co_return proto::Result<void>{};
    const auto shown = co_await client_shows(server, client);
    if (!shown) co_return Failure(output_client_required());
    // What the client already shows stays; the text is not worth closing it.
    if (*shown != Shown::Nothing) co_return proto::Result<void>{};

    // No pane is asked for explicitly, so the place comes from the optional target and the client.
    const std::optional<proto::PaneTarget> no_pane;
    auto resolved = co_await resolve_overlay_target(server, no_pane, target, client);
    if (!resolved) co_return Failure(std::move(resolved).error());
    const queue::ParsedDisplayPopupCommand command = output_popup_command(std::move(title));
    auto built = co_await build_display_popup_state(server, command, *resolved, client, client);
    if (!built) co_return Failure(std::move(built).error());
    PopupOverlayState& popup = built->popup;
    // The same bytes are used for measuring and for feeding, so the fit test judges exactly what
    // the box would show.
    const std::string bytes = popup_output_bytes(output);
    // The size is read from the surface that was built, not worked out from the percentages. The
    // trial layout below uses a separate screen, and a single line scrolled off it is enough to
    // choose view mode; the popup is then dropped without being installed.
    const auto [columns, rows] = popup.surface->with([](const core::TerminalScreen& t) {
        return std::pair{static_cast<std::uint16_t>(t.screen().grid().width()),
                         static_cast<std::uint16_t>(t.screen().grid().height())};
    });
    // The box would show only the end of what does not fit.
    if (text_screen(bytes, columns, rows).screen().grid().history_size() > 0) co_return co_await show_output_in_view_mode(server, client, bytes);
    (void)popup.surface->feed(bytes);

    // Installed only after the text was fed, so the first drawing already contains it.
    const auto installed = co_await install_popup(server, client, popup);
    if (!installed) co_return Failure(output_client_required());
    co_return co_await draw_installed_popup(server, client, built->session, *installed);
}

// Output and failure are handled independently, since a list can print something before one of its
// commands fails. The output goes first and the failure follows.
asio::awaitable<void> show_client_command_results(const ServerContext& server, std::uint32_t client,
                                                  std::optional<proto::Target> target, queue::QueueRunResult run) {
    if (run.output.empty() && run.result) co_return;
    // The session the client shows now: the list may have switched it.
    auto shown_session = co_await attached_session_name(server, client);
    if (!shown_session) {
        // With no client left to tell, a failure goes to the diagnostics and any output is
        // discarded.
        if (!run.result) diag_warn("command of a client that left failed: " + run.result.error().message());
        co_return;
    }
    // Kept as a value for both reports below, so they name the session found here even if the
    // client switches while the output is being shown.
    const proto::SessionName session = std::move(*shown_session);
    if (!run.output.empty()) {
        // Output from list-keys is titled "list-keys (q/Esc=close)"; with no command recorded the
        // title starts with "output".
        std::string title = (run.output_command.empty() ? std::string("output") : run.output_command) +
                            std::string(kOutputTitleSuffix);
        auto shown = co_await show_command_output_popup(server, client, std::move(target), std::move(title),
                                                        std::move(run.output));
        // This is a failure to display the text, reported apart from the list's own failure; both
        // can reach the client.
        if (!shown) co_await report_attached_command_error(server, session, client, std::move(shown).error());
    }
    // The result is still intact here: only the output text and the target were moved out above.
    if (!run.result) co_await report_attached_command_error(server, session, client, std::move(run.result).error());
}

}  // namespace zenk::server
