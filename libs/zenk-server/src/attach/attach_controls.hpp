// How an attach task applies the controls handlers send it: switches to a
// new target, overlays (with the persistent-overlay rules that keep menus,
// popups, prompts and tree choosers drawn over the right frame when
// refreshes, switches and overlays race), writes, locks, suspends and the
// four controls that end the attachment.
//
// AttachControlState is the part of an attach task's state these rules
// need: the shown target, the controls taken out of the channel early
// (`pending`, in order), the channel itself, the persistent-overlay state,
// the locked flag, the status timer and the client's typed-ahead input.
//
// Thread-safety: belongs to one attach task.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zenk/async/channel.hpp"
#include "zenk/render/renderer/client_viewport.hpp"
#include "zenk/types/terminal_size.hpp"
#include "clients/attach_control.hpp"
#include "attach/attach_schedulers.hpp"
#include "clients/attach_target.hpp"
#include "attach/attach_wire.hpp"
#include "attach/typed_text_reading.hpp"

namespace zenk::server {

class ServerContext;

struct PersistentOverlayState {
    std::optional<std::uint64_t> floor;
    std::uint64_t switch_count = 0;
    std::uint64_t last_order = 0;
    // The order of the newest transient overlay (a message, display-panes).
    std::uint64_t last_transient_order = 0;
    std::optional<std::string> cache;
    bool cache_on_screen = false;
};

enum class ControlsOutcome : std::uint8_t { Ended, AppliedTargetChanged, Applied, NothingApplied };

// ESC[0m ESC[H ESC[2J and the frame.
std::string clear_then_base_frame(std::string_view frame);

class AttachControlState {
public:
    // `handler` (may be null) is asked for status-interval after a switch.
    AttachControlState(AttachSocket& stream, OpenAttachTarget shown, async::Receiver<AttachControl> receiver,
                       std::shared_ptr<AttachSwitchSlot> switch_slot, const ServerContext* handler);

    // The front of `pending`, else the channel's next control, without
    // waiting; none when there is none (a closed channel is dropped).
    std::optional<AttachControl> try_recv_attach_control() { return try_next_control(); }

    // Applies every control available without waiting.
    boost::asio::awaitable<ipc::IoResult<ControlsOutcome>> apply_pending_attach_controls();

    // Applies one control received in the task's waiting step: a switch also
    // drops the typed-ahead input (a held lone Escape stays), and a failure
    // to write the stop sequence or message of Detach or Exited still ends
    // the attachment normally.
    boost::asio::awaitable<ipc::IoResult<ControlsOutcome>> apply_received_attach_control(AttachControl control);

    // Replaces the shown target and draws the new one as one render frame:
    // only the parts that changed when the client shows the old frame (see
    // FrameOnScreen), the whole frame otherwise.
    boost::asio::awaitable<ipc::IoResult<void>> switch_attach_target(AttachTarget target,
                                                                     std::optional<std::string> replacement,
                                                                     bool clear_first);

    // ---- Persistent-overlay operations ---------------------------------------
    void advance_persistent_overlay_state(std::uint64_t generation);
    void prime_persistent_overlay_barriers();
    void discard_stale_persistent_overlays(std::uint64_t generation);
    std::optional<OverlayFrame> take_pending_persistent_overlay_for_state(std::optional<std::uint64_t> generation);
    std::optional<std::string> replacement_persistent_overlay_frame(std::optional<std::uint64_t> generation) const;
    bool persistent_overlay_replacement_pending() const;
    bool defer_persistent_clear(const OverlayFrame& overlay) const;
    void update_persistent_overlay_cache(const OverlayFrame& overlay);

    AttachSocket& stream;
    OpenAttachTarget shown;
    std::deque<AttachControl> pending;
    std::optional<async::Receiver<AttachControl>> receiver;
    std::shared_ptr<AttachSwitchSlot> switch_slot;
    PersistentOverlayState overlays;
    bool locked = false;
    AttachStatusRefreshScheduler status{std::nullopt};
    // Input the client typed that the task has not handled yet.
    std::string pending_input;
    // Since the task last cleared it, a message of the client took the walk
    // of its input (attached_input.hpp) rather than going to the pane as
    // typed text: a held ESC or a double click may wait now.
    bool input_walked = false;
    // Whether the client's typed text reads as keys, as last worked out.
    TypedTextReading typed_text;
    // The hold on the client's input has ended since the task last routed
    // what it held (clients/input_hold.hpp).
    bool input_released = false;
    // Something was written to the client by a control since the task last
    // cleared it (the task's own drawing then no longer knows where the
    // client's cursor stands).
    bool drew = false;
    // The status line the task last drew itself, while nothing else was
    // drawn over it since.
    std::optional<std::string> status_shown;
    // The client's terminal shows the shown frame as it was drawn whole, but
    // for what the task drew itself since: its status line and deltas of
    // the followed pane. A new frame of the same window is then sent as the
    // parts that differ, so that a change of the status line alone (a
    // rename, a prompt opened) costs the status line. None before the first
    // frame and once anything else was drawn (an overlay, a message, a
    // write).
    struct FrameOnScreen {
        bool status_redrawn = false;
        bool pane_redrawn = false;
        // The client's size when the frame was drawn: its view of a larger
        // frame starts afresh at another.
        std::optional<TerminalSize> client_size;
    };
    std::optional<FrameOnScreen> on_screen;
    // The size of the largest frame shown so far.
    std::size_t largest_frame = 0;
    // The shown frame has just been drawn whole.
    void frame_drawn_whole() { on_screen = FrameOnScreen{false, false, client_size}; }
    // A transient message over the status row (display-message, an error)
    // until it is due to go: the task's status line waits for it, and a
    // redraw of the session's whole view draws it again.
    struct HeldMessage {
        std::string frame;
        proto::SessionName session;
        std::optional<render::FrameGeometry> geometry;
        AttachClock::time_point until;
    };
    std::optional<HeldMessage> held_message;
    // A message drawn over a row of the panes has gone: the task draws the
    // client's view again.
    bool redraw_wanted = false;
    // The held message, when it is still due at `now`; forgets one that is
    // not.
    const HeldMessage* message_held_at(AttachClock::time_point now);
    // A control waits to be applied (one taken from the channel to see is
    // put back first in line): a pass without one applies nothing.
    bool control_waiting();
    // The size the client's terminal last reported (also when the client
    // ignores its size), and its view of frames larger than that.
    std::optional<TerminalSize> client_size;
    render::ClientViewport viewport;

    // Bytes drawn for the shown frame, as data for the client's terminal
    // (through its view when the frame is larger), alone or as one render
    // frame (synchronized update).
    boost::asio::awaitable<ipc::IoResult<void>> emit_drawn(std::string_view bytes);
    boost::asio::awaitable<ipc::IoResult<void>> emit_drawn_frame(std::string_view frame);
    // The pan refresh-client set for the client (clients/client_registries.hpp).
    std::shared_ptr<std::atomic<std::uint64_t>> pan;
    // The view fitted to the shown target, the client's size and its pan.
    void fit_viewport();

private:
    enum class Applied : std::uint8_t { Ended, Switched, Counted, NotCounted };
    boost::asio::awaitable<ipc::IoResult<Applied>> apply_one(AttachControl control, bool waiting);
    boost::asio::awaitable<ipc::IoResult<Applied>> apply_switch(AttachControl control, bool waiting);
    boost::asio::awaitable<ipc::IoResult<Applied>> apply_overlay(OverlayFrame overlay);
    std::optional<AttachControl> try_next_control();
    // The bytes that take the client from the shown frame to `next`'s, when
    // it shows the shown frame and `next` is of the same window at the same
    // size; the followed pane's renderer then goes on into `next` when both
    // follow the pane alike. None: `next` is drawn whole.
    std::optional<std::string> frame_changes(AttachTarget& next);
    // The shown frame's status line as the status timer draws it.
    std::optional<std::string> shown_status_line() const;
    // Moves what the channel holds now into `pending`.
    void drain_channel();
    // The overlay generation a switch control's target carries.
    std::optional<std::uint64_t> switch_generation(const AttachControl& control) const;

    const ServerContext* handler_;
};

}  // namespace zenk::server
