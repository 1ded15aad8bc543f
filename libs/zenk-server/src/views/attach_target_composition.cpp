/*
 * Builds the complete view of a session for one client, from the state passed in.
 * attach_target_for_session_with_prompt chooses the cursor style, gathers a screen for each pane,
 * draws them on the session as enlarged by session_as_drawn, and starts the live renderer from the
 * same screen it drew. RuntimeFormatExpander supplies template values during the drawing, among
 * them the client pairs that status_client_values can prepare. A missing session, pane terminal or
 * output channel ends the work with an error instead of a partial target.
 */
#include "views/attach_target_composition.hpp"

#include <algorithm>
#include <vector>

#include "zenk/core/screen/screen.hpp"
#include "zenk/render/outer_terminal/sequences.hpp"
#include "zenk/render/renderer/full_frame.hpp"
#include "zenk/render/renderer/status.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "state/pane_spawning.hpp"
#include "state/server_state.hpp"

namespace zenk::server {

std::string RuntimeFormatExpander::expand(std::string_view template_text, const render::FormatTarget& target,
                                          bool expand_time) const {
    // A fresh context is made on each call, so nothing carries over from one template to the next.
    // The client's values must be added after base is replaced by the target's, or they would be
    // overwritten. The attached count only fills a gap: a count the target already has wins.
    RuntimeFormatContext context = RuntimeFormatContext::for_state(*state_);
    context.base = target.base;
    for (const auto& [name, value] : client_) context.base.add_named_value(name, value);
    if (!context.base.session_attached && target.session != nullptr) context.base.session_attached = attached_;
    context.session = target.session;
    context.window_index = target.window_index;
    context.window = target.window;
    context.pane = target.pane;
    return format_runtime::render_runtime_template(template_text, context, expand_time);
}

std::vector<std::pair<std::string, std::string>> status_client_values(const ServerState& state,
                                                                      const proto::SessionName& session,
                                                                      const std::optional<std::string>& key_table) {
    // The client's own table comes first, then the session's option, then "root". A client in
    // "prefix" gets client_prefix "1"; one with no table and no option set gets "root" and "0".
    const std::string table =
        key_table ? *key_table
                  : std::string(state.options.resolve(&session, proto::OptionName::KeyTable).value_or("root"));
    return {{"client_key_table", table}, {"client_prefix", table == "prefix" ? "1" : "0"}};
}

core::Session session_as_drawn(const ServerState& state, const core::Session& session) {
    core::Session drawn = session;
    core::Window* current = drawn.window_at_mut(drawn.active_window);
    // A window without a height is returned as it is, with no status rows added.
    if (current == nullptr || current->height == 0) return drawn;
    // Added in 32 bits, because 65535 + 1 would wrap to 0 in the 16-bit height; the sum is then
    // capped at 65535. A window of 23 rows with one status row becomes 24.
    const std::uint32_t rows = std::uint32_t{current->height} + status_line_rows(state.options, session.name);
    current->height = static_cast<std::uint16_t>(std::min<std::uint32_t>(rows, 65535));
    return drawn;
}

proto::Result<AttachTarget> attach_target_for_session_with_prompt(
    const ServerState& state, const proto::SessionName& session_name, std::uint64_t attached,
    const std::optional<render::RenderedPrompt>& prompt, const render::OuterTerminalContext& context,
    std::span<const std::pair<std::string, std::string>> client) {
    const core::Session* session = state.sessions.session(session_name);
    if (session == nullptr) return std::unexpected(proto::ZenkError::session_not_found(session_name.str()));

    AttachTarget target;
    target.session_name = session_name;
    target.outer_terminal = render::OuterTerminal::resolve_for_session(state.options, &session_name, context);

    const std::optional<proto::PaneId> active_id = session->active_pane_id();
    const std::optional<PaneScreenState> screen_state =
        active_id ? state.pane_screen_state(session_name, *active_id) : std::nullopt;

    target.prompt = prompt.has_value();
    // 0 is no prompt, 1 a plain prompt and 2 one in command style. An open prompt decides the
    // cursor before the pane is asked.
    const int prompt_mode = !prompt ? 0 : (prompt->command_style ? 2 : 1);
    if (prompt_mode == 1) {
        target.cursor_style = render::parse_cursor_style_option(
            state.options.resolve(&session_name, proto::OptionName::PromptCursorStyle));
    } else if (prompt_mode == 2) {
        target.cursor_style = render::parse_cursor_style_option(
            state.options.resolve(&session_name, proto::OptionName::PromptCommandCursorStyle));
    } else if (screen_state && screen_state->cursor_style != 0) {
        // A style of 0 in the pane's state counts as none chosen, so the pane's cursor-style
        // option applies in the branch below.
        target.cursor_style = screen_state->cursor_style;
    } else {
        target.cursor_style = render::parse_cursor_style_option(state.options.resolve_for_pane(
            session_name, session->active_window, session->active_pane_index(), proto::OptionName::CursorStyle));
    }

    // The frame, the geometry and the live renderer all use this enlarged copy, so they agree on
    // where each row lies. The panes are still walked in the stored session's window, whose height
    // is unchanged.
    const core::Session shown = session_as_drawn(state, *session);
    const core::Window& window = session->window();
    // The screens to draw, kept alive for the frame.
    std::vector<std::optional<core::Screen>> screens;
    // The request's entries hold pointers into this vector, so it must not reallocate while the
    // loop fills it. Pushing one screen per pane stays within this reservation.
    screens.reserve(window.panes.size());
    render::FullFrameRequest request;
    request.outer_terminal = &target.outer_terminal;
    request.session = &shown;
    request.options = &state.options;
    request.attached = attached;
    request.prompt = prompt;
    if (screen_state) request.active_pane_state = render::PreludePaneState{screen_state->title, screen_state->path};
    const core::Pane* active = window.active();
    bool active_in_copy_mode = false;
    for (const core::Pane& pane : window.panes) {
        // A pane in copy mode is drawn from its copy screen instead of its live one. With neither
        // available, the entry gets a null screen, but the empty slot is still pushed to keep
        // positions in step with the panes.
        std::optional<core::Screen> copy_screen = state.pane_copy_mode_render_screen(session_name, pane.id);
        const bool in_copy_mode = copy_screen.has_value();
        screens.push_back(in_copy_mode ? std::move(copy_screen) : state.pane_render_screen(session_name, pane.id));
        render::FramePaneScreen entry{&pane, screens.back() ? &*screens.back() : nullptr, std::nullopt};
        if (active != nullptr && pane.index == active->index && in_copy_mode) {
            // Set even when the indicator is hidden: the frame shows the copy, so the live
            // renderer below must not draw transcript changes over it.
            active_in_copy_mode = true;
            const auto summary = state.pane_copy_mode_summary(session_name, pane.id);
            // copy-mode -H and toggle-position hide the indicator.
            if (summary && summary->show_position) {
                // The scroll position counts lines of the copy (or of a
                // view's own text), so the history beside it is the copy's
                // too: output since entering lengthens only the pane's.
                entry.copy_mode = render::CopyModePositionValues{summary->scroll_position,      summary->history_size,
                                                                 summary->search_timed_out,     summary->search_count,
                                                                 summary->search_count_partial, summary->top_line_time};
            }
        }
        request.panes.push_back(entry);
    }
    RuntimeFormatExpander expander(state, attached, client);
    request.expander = &expander;
    render::DrawnFrame drawn_frame = render::render_full_frame_parts(request);
    target.frame = std::move(drawn_frame.bytes);
    target.parts = std::move(drawn_frame.parts);
    const render::StatusGeometry drawn = render::StatusGeometry::for_session(shown, state.options);
    render::FrameGeometry& geometry = target.geometry.emplace();
    geometry.columns = drawn.columns;
    geometry.rows = drawn.rows;
    // Panes that start below row 0 leave room above them, so the status line is at the top;
    // otherwise it is at the bottom. Without a status row neither field is set here.
    if (drawn.status_row) (drawn.pane_top > 0 ? geometry.status_top : geometry.status_bottom) = 1;

    // A prompt's frame follows the pane too, though the client draws no
    // delta while the prompt is open: its next frame is then sent only
    // what the pane drew meanwhile (views/attach_controls.cpp).
    if (active != nullptr && !active_in_copy_mode && !state.pane_in_mode(session_name, active->id)) {
        // active points into window.panes, and the loop pushed one screen per pane in the same
        // order, so the third pane's screen is at position 2.
        const std::size_t position = static_cast<std::size_t>(active - window.panes.data());
        const std::optional<core::Screen>& screen = screens[position];
        if (screen) {
            auto transcript =
                state.transcript_handle(proto::PaneTarget{session_name, session->active_window, active->index});
            if (transcript) {
                // Starts from the very screen drawn in the frame, so the first delta is measured
                // against what that frame shows, including output that reached the transcript in
                // between. A missing transcript only leaves live_render unset; the target is still
                // returned.
                target.live_render =
                    LivePaneRender::create(std::move(*transcript), shown, state.options, *active, *screen);
            }
        }
    }

    // The pane's terminal must exist, but no descriptor of it is taken.
    if (auto master = state.pane_master_fd(session_name, session->active_window, session->active_pane_index());
        !master) {
        return std::unexpected(master.error());
    }
    auto output = state.active_pane_output(session_name);
    if (!output) return std::unexpected(output.error());
    target.output = std::move(*output);
    target.pane = active_id;
    return target;
}

}  // namespace zenk::server
