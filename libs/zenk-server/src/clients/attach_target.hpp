// AttachTarget: what an attached client is to show (its whole view as one
// frame, its outer terminal, the output channel of the pane it follows, an
// optional line-level renderer of that pane and the cursor style), and
// OpenAttachTarget, the same while it is shown, subscribed to the pane's
// output. LivePaneRender turns the followed pane's current screen into the
// cells that changed since it last drew. The drawing is shared: every client
// that shows the pane at the same place follows one render::PaneRenderFeed
// kept with the pane's transcript, which copies (under the pane's lock) and
// draws only the rows whose revision moved on (all of them after a resize or
// a switch between the normal and the alternate screen), once for all of
// them; a client holds only where it stands in the feed.
//
// A target keeps no descriptor of the pane's pseudo-terminal: the attach task
// never reads or writes through one, and a copy per client would let many
// clients exhaust the server's descriptors.
//
// Thread-safety: a target belongs to one task at a time; LivePaneRender takes
// the pane's transcript lock while it reads and draws the rows that changed,
// and no other lock under it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zenk/core/options/option_store.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/render/outer_terminal/outer_terminal.hpp"
#include "zenk/render/renderer/client_viewport.hpp"
#include "zenk/render/renderer/full_frame.hpp"
#include "zenk/render/renderer/pane_delta.hpp"
#include "zenk/render/renderer/pane_render_feed.hpp"
#include "panes/pane_output.hpp"
#include "panes/pane_transcript.hpp"

namespace zenk::server {

// What a live render sends for one chunk of output.
struct LivePaneDelta {
    std::string bytes;                          // empty: nothing visible changed
    std::uint32_t rows_drawn = 0;               // rows some of whose cells are written
    std::optional<std::uint32_t> cursor_style;  // when it changed
    // Where the client's cursor stands once the bytes are drawn.
    render::ClientCursor after = render::ClientCursor::Unknown;
    // The pane's title changed since the last drawing: the status line,
    // which shows it, is out of date.
    bool title_changed = false;
};

class LivePaneRender {
public:
    // None when the pane has nothing visible to follow. `screen` is the
    // copy of the pane's screen the client's frame was drawn from.
    static std::unique_ptr<LivePaneRender> create(PaneTranscriptHandle transcript, const core::Session& session,
                                                  const core::options::OptionStore& options, const core::Pane& pane,
                                                  const core::Screen& screen);

    // The delta since the last drawing, for a client whose cursor stands
    // as `client` says; none when the pane cannot be drawn cell by cell any
    // more (it moved, changed size or vanished): the caller then redraws
    // the client whole. The client's place in the feed moves on only with a
    // delta.
    std::optional<LivePaneDelta> render_delta_from_transcript(render::ClientCursor client);

    // Whether `other` draws the same pane at the same place as this one:
    // the same feed.
    bool same_feed(const LivePaneRender& other) const { return feed_ == other.feed_; }

private:
    LivePaneRender(PaneTranscriptHandle transcript, std::shared_ptr<render::PaneRenderFeed> feed,
                   std::shared_ptr<render::PaneFeedPosition> position,
                   std::optional<render::PaneRenderSnapshot> frame);

    PaneTranscriptHandle transcript_;
    std::shared_ptr<render::PaneRenderFeed> feed_;
    std::shared_ptr<render::PaneFeedPosition> position_;
    // What the client's frame showed of the pane, until the first delta,
    // when it differs from the feed's drawing (output came between the
    // frame's copy and the join).
    std::optional<render::PaneRenderSnapshot> frame_;
};

// Its special members are defined out of line (attach_target.cpp): the
// files that pass a target on do not each compile its fields' moves and
// destruction.
struct AttachTarget {
    AttachTarget();
    AttachTarget(AttachTarget&& other) noexcept;
    AttachTarget& operator=(AttachTarget&& other) noexcept;
    ~AttachTarget();

    // The overlay generation whose persistent overlay is drawn again over
    // this frame; none normally.
    std::optional<std::uint64_t> generation;
    proto::SessionName session_name;
    std::string frame;  // unwrapped
    // The pieces of the frame (render::FramePart): a client showing another
    // frame of the same window is sent only the pieces that differ.
    std::vector<render::FramePart> parts;
    render::OuterTerminal outer_terminal;
    std::optional<PaneOutputSender> output;
    std::unique_ptr<LivePaneRender> live_render;
    std::optional<proto::PaneId> pane;  // the followed pane
    std::uint32_t cursor_style = 0;
    // What the frame covers; a client smaller than it is shown part of it.
    std::optional<render::FrameGeometry> geometry;
    // The frame shows a prompt on the status row.
    bool prompt = false;
    // Drawn whole even on a client that shows an earlier frame of the same
    // window (refresh-client, switch-client).
    bool whole = false;
};

struct OpenAttachTarget {
    std::optional<std::uint64_t> generation;
    proto::SessionName session_name;
    std::string frame;
    std::vector<render::FramePart> parts;
    render::OuterTerminal outer_terminal;
    // None once the channel closed or the pane's output ended.
    std::optional<PaneOutputReceiver> output;
    std::unique_ptr<LivePaneRender> live_render;
    std::optional<proto::PaneId> pane;
    std::uint32_t cursor_style = 0;
    std::optional<render::FrameGeometry> geometry;
    bool prompt = false;
};

// Subscribes to the pane's output from the next chunk; moves everything else.
OpenAttachTarget open_attach_target(AttachTarget target);

}  // namespace zenk::server
