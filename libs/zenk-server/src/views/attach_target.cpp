/*
 * Follows one pane by keeping the snapshot last drawn and sending only what differs from it.
 * LivePaneRender::create takes the first snapshot from a screen handed in; each
 * render_delta_from_transcript call then copies what it needs under the transcript lock, builds
 * the rest after releasing it, and moves the snapshot on. open_attach_target consumes an
 * AttachTarget and subscribes to its output.
 */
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
    // Captured before the session and options are moved into the new object below; a failed
    // capture or an empty transcript handle gives null.
    auto snapshot = render::PaneRenderSnapshot::capture(session, options, pane, screen);
    if (!snapshot || !transcript) return nullptr;
    return std::unique_ptr<LivePaneRender>(
        new LivePaneRender(std::move(transcript), std::move(session), std::move(options), pane, std::move(*snapshot)));
}

std::optional<LivePaneDelta> LivePaneRender::render_delta_from_transcript() {
    // What is taken under the transcript lock: the rows that changed since
    // the last drawing, and a copy of the visible rows (never the history)
    // when any did; with none changed, the snapshot is made there at once,
    // from the cursor and titles alone.
    struct Taken {
        DrawnScreen drawn;
        bool whole = true;
        std::vector<std::uint32_t> rows;
        std::optional<core::Screen> screen;
        std::optional<render::PaneRenderSnapshot> next;
    };
    Taken taken = transcript_->with([&](const PaneTranscript& t) {
        const core::Screen& live = t.terminal.screen();
        Taken out;
        out.drawn = DrawnScreen{live.revision(), live.grid().width(), live.grid().height(), live.alternate_active()};
        // drawn_ is unset until a first delta was returned, so the first call captures the whole
        // screen. A revision that went back also forces this: with 40 drawn and 12 live, no row
        // could be newer than 40 and changes would be missed.
        out.whole = !drawn_ || drawn_->width != out.drawn.width || drawn_->height != out.drawn.height ||
                    drawn_->alternate != out.drawn.alternate || out.drawn.revision < drawn_->revision;
        if (!out.whole) {
            for (std::uint32_t y = 0; y < out.drawn.height; ++y) {
                // Strictly greater, as a row at revision 40 was already part of a drawing made at
                // 40.
                if (live.grid().row_revision(y) > drawn_->revision) out.rows.push_back(y);
            }
            if (out.rows.empty()) {
                out.next = render::PaneRenderSnapshot::capture_rows(session_, options_, pane_, live, snapshot_, {});
                return out;
            }
        }
        // Rows count from the oldest history line here: with 200 lines of history the view starts
        // at 200 and a cursor on row 5 is passed as 205.
        const std::size_t history = live.grid().history_size();
        core::ViewportCopyOptions what;
        what.hyperlinks = true;
        out.screen.emplace(live.clone_viewport(history, live.cursor_x(), history + live.cursor_y(), what));
        return out;
    });
    std::optional<render::PaneRenderSnapshot> next = std::move(taken.next);
    if (taken.screen) {
        next = taken.whole ? render::PaneRenderSnapshot::capture(session_, options_, pane_, *taken.screen)
                           : render::PaneRenderSnapshot::capture_rows(session_, options_, pane_, *taken.screen,
                                                                      snapshot_, taken.rows);
    }
    // Both early returns leave snapshot_ and drawn_ untouched, so the next call still compares
    // with the last delta handed out and finds the same changed rows again.
    if (!next) return std::nullopt;
    auto delta = snapshot_.diff_to(*next);
    if (!delta) return std::nullopt;
    // These two move together: drawn_ decides which rows count as changed, and snapshot_ is the
    // base that those rows are applied to.
    snapshot_ = std::move(*next);
    drawn_ = taken.drawn;
    LivePaneDelta out;
    out.bytes = std::move(delta->bytes);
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
    // Without an output channel the target still opens, just with no subscription.
    if (target.output) open.output = target.output->subscribe();
    open.live_render = std::move(target.live_render);
    open.pane = target.pane;
    open.cursor_style = target.cursor_style;
    return open;
}

}  // namespace zenk::server
