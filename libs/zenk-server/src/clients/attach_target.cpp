#include "clients/attach_target.hpp"

#include "zenk/core/screen/screen.hpp"

namespace zenk::server {

LivePaneRender::LivePaneRender(PaneTranscriptHandle transcript, render::PaneDrawSettings settings,
                               render::PaneRenderSnapshot snapshot)
    : transcript_(std::move(transcript)), settings_(std::move(settings)), snapshot_(std::move(snapshot)) {}

std::unique_ptr<LivePaneRender> LivePaneRender::create(PaneTranscriptHandle transcript, const core::Session& session,
                                                       const core::options::OptionStore& options,
                                                       const core::Pane& pane, const core::Screen& screen) {
    if (!transcript) return nullptr;
    auto settings = render::PaneDrawSettings::of(session, options, pane);
    auto snapshot = render::PaneRenderSnapshot::capture(session, options, pane, screen);
    if (!settings || !snapshot) return nullptr;
    return std::unique_ptr<LivePaneRender>(
        new LivePaneRender(std::move(transcript), std::move(*settings), std::move(*snapshot)));
}

std::optional<LivePaneDelta> LivePaneRender::render_delta_from_transcript(render::ClientCursor client) {
    // Under the transcript lock only the rows that changed since the last
    // drawing are copied (every row after a resize or a switch of screens),
    // into the buffers of the last update.
    const DrawnScreen drawn = transcript_->with([&](const PaneTranscript& t) {
        const core::Screen& live = t.terminal.screen();
        const DrawnScreen now{live.revision(), live.title_revision(), live.grid().width(), live.grid().height(),
                              live.alternate_active()};
        const bool whole = !drawn_ || drawn_->width != now.width || drawn_->height != now.height ||
                           drawn_->alternate != now.alternate || now.revision < drawn_->revision;
        update_.read(live, whole ? std::nullopt : std::optional<std::uint64_t>(drawn_->revision));
        return now;
    });
    auto delta = snapshot_.apply(settings_, update_, client);
    if (!delta) return std::nullopt;
    LivePaneDelta out;
    out.title_changed = drawn_ && drawn_->title_revision != drawn.title_revision;
    drawn_ = drawn;
    out.bytes = std::move(delta->bytes);
    out.rows_drawn = delta->rows_drawn;
    out.after = delta->after;
    if (delta->cursor_style_changed) out.cursor_style = delta->cursor_style;
    return out;
}

AttachTarget::AttachTarget() = default;
AttachTarget::AttachTarget(AttachTarget&& other) noexcept = default;
AttachTarget& AttachTarget::operator=(AttachTarget&& other) noexcept = default;
AttachTarget::~AttachTarget() = default;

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
    open.geometry = target.geometry;
    open.prompt = target.prompt;
    return open;
}

}  // namespace zenk::server
