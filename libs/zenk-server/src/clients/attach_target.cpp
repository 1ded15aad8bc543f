/*
 * Ties a client's view to the live screen of the pane it follows. LivePaneRender::create joins the
 * pane's shared feed under the transcript's lock, and each later render_delta_from_transcript call
 * brings that feed up to the current screen and returns what this client still lacks. A snapshot
 * of the client's own frame bridges the first step when it differs from the feed's drawing.
 * open_attach_target then turns a waiting target into a shown one, consuming it.
 */
#include "clients/attach_target.hpp"

#include "zenk/core/screen/screen.hpp"

namespace zenk::server {

namespace {

// The feed that draws the pane at `settings` for the clients that show it,
// made when there is none (or only one that broke), brought up to the
// screen as it is now.
std::shared_ptr<render::PaneRenderFeed> feed_for(PaneTranscript& transcript, const render::PaneDrawSettings& settings) {
    // The transcript's lock must be held here: the screen is read and the list of feeds is
    // changed.
    const core::Screen& live = transcript.terminal.screen();
    std::shared_ptr<render::PaneRenderFeed> found;
    // The list holds weak pointers, so a feed lives only as long as someone follows it. One pass
    // both drops the dead or broken entries and picks the first with equal settings.
    std::erase_if(transcript.render_feeds, [&](const std::weak_ptr<render::PaneRenderFeed>& weak) {
        std::shared_ptr<render::PaneRenderFeed> feed = weak.lock();
        if (!feed || feed->broken()) return true;
        if (!found && feed->settings() == settings) found = std::move(feed);
        return false;
    });
    // A matching feed that cannot advance to this screen is passed over, and a new one is made
    // from the screen itself.
    if (found && found->advance(live)) return found;
    auto made = std::make_shared<render::PaneRenderFeed>(settings, live);
    transcript.render_feeds.push_back(made);
    return made;
}

}  // namespace

LivePaneRender::LivePaneRender(PaneTranscriptHandle transcript, std::shared_ptr<render::PaneRenderFeed> feed,
                               std::shared_ptr<render::PaneFeedPosition> position,
                               std::optional<render::PaneRenderSnapshot> frame)
    : transcript_(std::move(transcript)),
      feed_(std::move(feed)),
      position_(std::move(position)),
      frame_(std::move(frame)) {}

std::unique_ptr<LivePaneRender> LivePaneRender::create(PaneTranscriptHandle transcript, const core::Session& session,
                                                       const core::options::OptionStore& options,
                                                       const core::Pane& pane, const core::Screen& screen) {
    if (!transcript) return nullptr;
    auto settings = render::PaneDrawSettings::of(session, options, pane);
    auto frame = render::PaneRenderSnapshot::capture(session, options, pane, screen);
    // Checked before the transcript is touched, so a pane that cannot be followed leaves no feed
    // behind.
    if (!settings || !frame) return nullptr;
    std::shared_ptr<render::PaneRenderFeed> feed;
    std::shared_ptr<render::PaneFeedPosition> position;
    // Finding the feed and taking a place in it share one lock, so no other client's drawing can
    // advance the feed in between.
    transcript->with([&](PaneTranscript& t) {
        feed = feed_for(t, *settings);
        position = feed->follow();
        return 0;
    });
    // Nearly always the frame shows what the feed has drawn: the client
    // needs nothing of its own.
    if (frame->shows_same(feed->snapshot())) frame.reset();
    // The constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<LivePaneRender>(
        new LivePaneRender(std::move(transcript), std::move(feed), std::move(position), std::move(frame)));
}

std::optional<LivePaneDelta> LivePaneRender::render_delta_from_transcript(render::ClientCursor client) {
    std::optional<LivePaneDelta> out;
    transcript_->with([&](PaneTranscript& t) {
        const core::Screen& live = t.terminal.screen();
        // Returning here leaves the result empty, which asks for a whole redraw, with frame_ and
        // position_ untouched. Another client may have advanced the shared feed already; this one
        // still gets its own missing rows below.
        if (!feed_->advance(live)) return 0;
        // From here on a result exists even if its bytes stay empty: "nothing visible changed"
        // must differ from "cannot be drawn".
        LivePaneDelta& delta = out.emplace();
        if (frame_) {
            // The first delta after a frame the feed did not draw goes from
            // that frame to the feed's drawing; the client stands in the
            // feed from then on.
            auto joined = frame_->delta_to(feed_->snapshot(), &live.hyperlinks(), client);
            if (!joined) {
                // Undoes the early emplace, so that the caller sees a failure and not an empty
                // delta.
                out.reset();
                return 0;
            }
            frame_.reset();
            const render::PaneFeedPosition now = feed_->current();
            // Compared before the position is overwritten; the other way round the revisions would
            // always match and a title change would be lost.
            delta.title_changed = position_->title_revision != now.title_revision;
            *position_ = now;
            delta.bytes = std::move(joined->bytes);
            delta.rows_drawn = joined->rows_drawn;
            if (joined->cursor_style_changed) delta.cursor_style = joined->cursor_style;
            delta.after = joined->after;
            return 0;
        }
        render::PaneCatchUp caught = feed_->catch_up(*position_, client, &live.hyperlinks());
        delta.bytes = std::move(caught.delta.bytes);
        delta.rows_drawn = caught.delta.rows_drawn;
        delta.after = caught.delta.after;
        delta.title_changed = caught.title_changed;
        // Left unset when unchanged, since 0 is itself a value the style can hold.
        if (caught.delta.cursor_style_changed) delta.cursor_style = caught.delta.cursor_style;
        return 0;
    });
    return out;
}

AttachTarget::AttachTarget() = default;
// Declaring the moves leaves the type without copies, so a target has one owner at a time.
AttachTarget::AttachTarget(AttachTarget&& other) noexcept = default;
AttachTarget& AttachTarget::operator=(AttachTarget&& other) noexcept = default;
AttachTarget::~AttachTarget() = default;

OpenAttachTarget open_attach_target(AttachTarget target) {
    // The target's whole flag has no counterpart in the result; code that needs it must read it
    // before handing the target over.
    OpenAttachTarget open;
    open.generation = target.generation;
    open.session_name = std::move(target.session_name);
    open.frame = std::move(target.frame);
    open.parts = std::move(target.parts);
    open.outer_terminal = std::move(target.outer_terminal);
    // Without a sender the receiver stays empty. Chunks sent earlier are not replayed, but a live
    // render still covers them, as its delta is drawn from the current screen.
    if (target.output) open.output = target.output->subscribe();
    open.live_render = std::move(target.live_render);
    open.pane = target.pane;
    open.cursor_style = target.cursor_style;
    open.geometry = target.geometry;
    open.prompt = target.prompt;
    return open;
}

}  // namespace zenk::server
