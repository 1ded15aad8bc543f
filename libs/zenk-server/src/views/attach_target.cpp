#include "views/attach_target.hpp"

#include "zenk/core/screen/screen.hpp"

namespace zenk::server {

LivePaneRender::LivePaneRender(PaneTranscriptHandle transcript, core::Session session,
                               core::options::OptionStore options, core::Pane pane, render::PaneRenderSnapshot snapshot)
    : transcript_(std::move(transcript)),
      session_(std::move(session)),
      options_(std::move(options)),
      pane_(pane),
      snapshot_(std::move(snapshot)) {}

std::unique_ptr<LivePaneRender> LivePaneRender::create(PaneTranscriptHandle transcript, core::Session session,
                                                       core::options::OptionStore options, core::Pane pane,
                                                       const core::Screen& screen) {
    auto snapshot = render::PaneRenderSnapshot::capture(session, options, pane, screen);
    if (!snapshot || !transcript) return nullptr;
    return std::unique_ptr<LivePaneRender>(
        new LivePaneRender(std::move(transcript), std::move(session), std::move(options), pane, std::move(*snapshot)));
}

std::optional<LivePaneDelta> LivePaneRender::render_delta_from_transcript() {
    // The visible rows only: copying the history for every chunk would cost
    // as much as the history is long.
    core::Screen screen = transcript_->with([](const PaneTranscript& t) {
        const core::Screen& live = t.terminal.screen();
        const std::size_t history = live.grid().history_size();
        core::ViewportCopyOptions what;
        what.hyperlinks = true;
        core::Screen copy = live.clone_viewport(history, live.cursor_x(), history + live.cursor_y(), what);
        return copy;
    });
    auto next = render::PaneRenderSnapshot::capture(session_, options_, pane_, screen);
    if (!next) return std::nullopt;
    auto delta = snapshot_.diff_to(*next);
    if (!delta) return std::nullopt;
    snapshot_ = std::move(*next);
    LivePaneDelta out;
    out.bytes = std::move(delta->bytes);
    if (delta->cursor_style_changed) out.cursor_style = delta->cursor_style;
    return out;
}

OpenAttachTarget open_attach_target(AttachTarget target) {
    OpenAttachTarget open;
    open.generation = target.generation;
    open.session_name = std::move(target.session_name);
    open.frame = std::move(target.frame);
    open.outer_terminal = std::move(target.outer_terminal);
    if (target.output) open.output = target.output->subscribe();
    open.live_render = std::move(target.live_render);
    open.pane = target.pane;
    open.cursor_style = target.cursor_style;
    return open;
}

}  // namespace zenk::server
