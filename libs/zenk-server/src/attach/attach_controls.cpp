/*
 * Applies the controls queued for one attached client: writes, overlays, target switches, locks
 * and endings. Controls move from the channel through `pending`, are taken front first and go to
 * apply_one, which draws them or hands them to apply_overlay or apply_switch. Overlays and
 * switches are checked against a shared generation floor, overlays also against the switch count
 * and their order, so that late ones are not drawn over newer content. `on_screen` and
 * `status_shown` record what the client displays and decide whether a switch may send only the
 * changed parts; whatever draws by another route must reset or mark them.
 */
#include "attach/attach_controls.hpp"

#include <algorithm>
#include <limits>

#include "attach/attached_input.hpp"
#include "clients/client_registries.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::attach::AttachMessage;

namespace {

ipc::IoResult<void> attach_controls_ok() { return ipc::IoResult<void>{}; }

// Stops at the largest value instead of wrapping round to a small count, which overlays from long
// ago could match: the maximum less 1, plus 5, gives the maximum.
std::uint64_t saturating_switch_sum(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A missing generation is not below any floor, so controls without one are not dropped by this
// test.
bool generation_below(std::optional<std::uint64_t> generation, std::uint64_t floor) { return generation && *generation < floor; }

}  // namespace

// Attributes are reset before the erase, since a terminal may fill the erased screen with the
// current background colour.
std::string clear_then_base_frame(std::string_view frame) {
    std::string out = "\x1b[0m\x1b[H\x1b[2J";
    out += frame;
    return out;
}

// The handler may be null; apply_switch then leaves the status refresh as it was scheduled.
AttachControlState::AttachControlState(AttachSocket& stream_, OpenAttachTarget shown_,
                                       async::Receiver<AttachControl> receiver_,
                                       std::shared_ptr<AttachSwitchSlot> switch_slot_, const ServerContext* handler)
    : stream(stream_),
      shown(std::move(shown_)),
      receiver(std::move(receiver_)),
      switch_slot(std::move(switch_slot_)),
      handler_(handler) {}

// A switch either carries its target or stands for one waiting in the slot, where merged switches
// gather; the generation is read from wherever the target is.
std::optional<std::uint64_t> AttachControlState::switch_generation(const AttachControl& control) const {
    if (control.target) return control.target->generation;
    return switch_slot ? switch_slot->waiting_generation() : std::nullopt;
}

// Puts everything already received behind what is pending, so the order of arrival is kept and the
// whole queue can be searched. A closed channel is not noted here; try_next_control finds that
// out.
void AttachControlState::drain_channel() {
    if (!receiver) return;
    for (;;) {
        auto next = receiver->try_recv();
        if (!next) return;
        pending.push_back(std::move(*next));
    }
}

// What is pending arrived earlier, so it goes before the channel.
std::optional<AttachControl> AttachControlState::try_next_control() {
    if (!pending.empty()) {
        AttachControl front = std::move(pending.front());
        pending.pop_front();
        return front;
    }
    if (!receiver) return std::nullopt;
    auto next = receiver->try_recv();
    if (!next) {
        // A closed channel is dropped so that it is not asked again; an empty one stays for later
        // controls.
        if (next.error() == async::TryRecvError::Closed) receiver.reset();
        return std::nullopt;
    }
    return std::move(*next);
}

// The channel is checked by taking a control out of it. That happens only when nothing is pending,
// so putting it at the front keeps the order.
bool AttachControlState::control_waiting() {
    if (!pending.empty()) return true;
    auto control = try_next_control();
    if (!control) return false;
    pending.push_front(std::move(*control));
    return true;
}

// Works until nothing is queued, then reports the strongest result: a lock followed by a switch
// gives AppliedTargetChanged, a lock alone Applied, and writes alone NothingApplied. An ending
// returns at once and leaves the rest of the queue unread.
asio::awaitable<ipc::IoResult<ControlsOutcome>> AttachControlState::apply_pending_attach_controls() {
    bool counted = false;
    bool switched = false;
    for (;;) {
        auto control = try_next_control();
        if (!control) break;
        auto applied = co_await apply_one(std::move(*control), false);
        if (!applied) co_return ipc::io_fail(std::move(applied).error());
        if (*applied == Applied::Ended) co_return ControlsOutcome::Ended;
        if (*applied == Applied::Switched) switched = true;
        if (*applied == Applied::Switched || *applied == Applied::Counted) counted = true;
    }
    if (switched) co_return ControlsOutcome::AppliedTargetChanged;
    co_return counted ? ControlsOutcome::Applied : ControlsOutcome::NothingApplied;
}

// For a control the waiting step received itself. Passing true for `waiting` makes a detach or
// exit tolerate a broken socket and lets a switch drop half-typed input.
asio::awaitable<ipc::IoResult<ControlsOutcome>> AttachControlState::apply_received_attach_control(
    AttachControl control) {
    auto applied = co_await apply_one(std::move(control), true);
    if (!applied) co_return ipc::io_fail(std::move(applied).error());
    switch (*applied) {
        case Applied::Ended: co_return ControlsOutcome::Ended;
        case Applied::Switched: co_return ControlsOutcome::AppliedTargetChanged;
        case Applied::Counted: co_return ControlsOutcome::Applied;
        case Applied::NotCounted: break;
    }
    co_return ControlsOutcome::NothingApplied;
}

// First updates the record of what the client shows, then acts. The record is reset even for an
// overlay that later turns out stale; the price is one whole redraw at the next switch.
asio::awaitable<ipc::IoResult<AttachControlState::Applied>> AttachControlState::apply_one(AttachControl control,
                                                                                           bool waiting) {
    using Kind = AttachControl::Kind;
    if (control.kind == Kind::InputReleased) {
        input_released = true;
        co_return Applied::NotCounted;
    }
    if (control.kind == Kind::Write && control.status_line) {
        // A status line equal to the one shown is skipped, but only when the sender allows it.
        if (control.unless_shown && status_shown == control.bytes) co_return Applied::NotCounted;
        auto written = co_await emit_drawn(control.bytes);
        if (!written) co_return ipc::io_fail(std::move(written).error());
        drew = true;
        status_shown = std::move(control.bytes);
        // The line no longer matches the frame last drawn, so the next frame_changes must send the
        // status part even if both frames agree on it.
        if (on_screen) on_screen->status_redrawn = true;
        co_return Applied::NotCounted;
    }
    // Other drawing may have touched the status line, so it is no longer known. A barrier draws
    // nothing and leaves the record alone.
    if (control.kind != Kind::OverlayBarrier) {
        drew = true;
        status_shown.reset();
    }
    // A switch keeps track of what it draws itself; a write draws the status
    // line at most.
    if (control.kind == Kind::Write) {
        if (on_screen) on_screen->status_redrawn = true;
    } else if (control.kind != Kind::OverlayBarrier && control.kind != Kind::Switch) {
        // Overlays, locks, suspends and endings make the screen unknown, and the next switch draws
        // a whole frame.
        on_screen.reset();
    }
    if (control.ends_attachment()) {
        // Told from the waiting step to detach or exit, the task ends
        // whatever the client's socket does.
        const bool lenient = waiting && (control.kind == Kind::Detach || control.kind == Kind::Exited);
        // The stop goes out before the message that tells the client how its attachment ended.
        auto stopped = co_await emit_attach_stop(stream, shown);
        if (!stopped) {
            if (lenient) co_return Applied::Ended;
            co_return ipc::io_fail(std::move(stopped).error());
        }
        ipc::IoResult<void> written = attach_controls_ok();
        switch (control.kind) {
            case Kind::Detach: written = co_await emit_detached_message(stream, shown.session_name.str()); break;
            case Kind::Exited: written = co_await emit_exited_message(stream); break;
            case Kind::DetachKill: {
                const AttachMessage message{proto::attach::DetachKill{}};
                written = co_await emit_attach_message(stream, message);
                break;
            }
            // The one ending left is the detach that has the client run a shell command.
            default: {
                const AttachMessage message{proto::attach::DetachExecShellCommand{std::move(control.shell)}};
                written = co_await emit_attach_message(stream, message);
                break;
            }
        }
        if (!written && !lenient) co_return ipc::io_fail(std::move(written).error());
        co_return Applied::Ended;
    }
    switch (control.kind) {
        case Kind::Write: {
            auto written = co_await emit_drawn(control.bytes);
            if (!written) co_return ipc::io_fail(std::move(written).error());
            co_return Applied::NotCounted;
        }
        case Kind::Lock: {
            locked = true;
            const AttachMessage message{proto::attach::LockShellCommand{std::move(control.shell)}};
            auto written = co_await emit_attach_message(stream, message);
            if (!written) co_return ipc::io_fail(std::move(written).error());
            co_return Applied::Counted;
        }
        case Kind::Suspend: {
            locked = true;
            const AttachMessage message{proto::attach::Suspend{}};
            auto written = co_await emit_attach_message(stream, message);
            if (!written) co_return ipc::io_fail(std::move(written).error());
            co_return Applied::Counted;
        }
        case Kind::OverlayBarrier: advance_persistent_overlay_state(control.generation); co_return Applied::NotCounted;
        case Kind::Overlay: co_return co_await apply_overlay(std::move(control.overlay));
        case Kind::Switch: co_return co_await apply_switch(std::move(control), waiting);
        default: break;
    }
    co_return Applied::NotCounted;
}

// Decides whether an overlay still belongs on the screen, then draws it. Generation, switch count
// and order are checked in that sequence before the cache changes, so a dropped overlay leaves no
// trace there.
asio::awaitable<ipc::IoResult<AttachControlState::Applied>> AttachControlState::apply_overlay(OverlayFrame overlay) {
    if (overlay.generation) {
        // With the floor at 5, an overlay of generation 4 is dropped and one of 6 raises the floor
        // to 6. An overlay without a generation skips this.
        if (overlays.floor && *overlay.generation < *overlays.floor) co_return Applied::NotCounted;
        overlays.floor = overlay.generation;
    }
    // A persistent overlay with an empty frame takes the menu or popup away. Only its generation
    // can make it stale; count and order are not checked.
    const bool clearing = overlay.persistent && overlay.frame.empty();
    bool redraw_persistent = false;
    if (!clearing) {
        // The overlay was made for a different number of switches than this client has applied, so
        // it belongs to another view.
        if (overlay.switch_count != overlays.switch_count) co_return Applied::NotCounted;
        // Say a message and its restore have order 5 and a menu is drawn with order 6. The restore
        // is below the last order but not below the last transient order, 5, so it goes ahead with
        // the menu on top. Had a message of order 7 come instead, the restore would be dropped.
        if (overlay.order < overlays.last_order) {
            // A message's restore older than the last overlay: stale when a
            // newer message came. When only a menu or popup was drawn again
            // since, the message still goes when its time is up, and the
            // menu or popup is drawn again over the restored view.
            if (overlay.persistent || overlay.order < overlays.last_transient_order || !overlays.cache_on_screen ||
                !overlays.cache) {
                co_return Applied::NotCounted;
            }
            redraw_persistent = true;
        } else {
            // Not reached by a late restore: last_order stays with the newer menu or popup.
            overlays.last_order = overlay.order;
        }
        if (!overlay.persistent) overlays.last_transient_order = overlay.order;
    }
    // This overlay asks for a fresh redraw instead of bringing a frame, so nothing is sent here;
    // the wish is left in redraw_wanted.
    if (overlay.redraw) {
        held_message.reset();
        redraw_wanted = true;
        co_return Applied::NotCounted;
    }
    update_persistent_overlay_cache(overlay);
    // The cache is already empty at this point; only the drawing is left out, because a queued
    // switch or overlay will paint the view. Clearing now would flash the bare view in between.
    if (defer_persistent_clear(overlay)) co_return Applied::NotCounted;
    // Whatever is drawn over a held message ends it (its own restore too).
    held_message.reset();
    // Session and geometry are kept with the frame so that apply_switch can tell whether the
    // message still fits. The frame is copied here because it is moved away just below.
    if (!overlay.persistent && overlay.hold > std::chrono::nanoseconds::zero()) {
        held_message =
            HeldMessage{overlay.frame, shown.session_name, shown.geometry, AttachClock::now() + overlay.hold};
    }
    // Set before the drawing, since the frame passes through the viewport.
    viewport.hold_at_origin(overlays.cache_on_screen);
    std::string frame = clearing ? clear_then_base_frame(shown.frame) : std::move(overlay.frame);
    // The restored view covers the menu or popup, so its cached frame follows in the same write.
    if (redraw_persistent) frame += *overlays.cache;
    auto written = co_await emit_drawn_frame(frame);
    if (!written) co_return ipc::io_fail(std::move(written).error());
    co_return Applied::NotCounted;
}

// Moves the client to a new target, taking along an overlay that belongs to it. The steps depend
// on order: count the switch, find the overlay, decide on clearing, draw, and only then move the
// floor and drop stale controls.
asio::awaitable<ipc::IoResult<AttachControlState::Applied>> AttachControlState::apply_switch(AttachControl control,
                                                                                              bool waiting) {
    std::uint64_t switches = control.switches;
    std::unique_ptr<AttachTarget> target = std::move(control.target);
    if (!target) {
        // Merged switches: the newest target stands for all of them.
        auto taken = switch_slot ? switch_slot->take() : std::nullopt;
        // The slot is empty when another control already took the merged target or it was
        // discarded as stale.
        if (!taken) co_return Applied::NotCounted;
        target = std::make_unique<AttachTarget>(std::move(taken->first));
        switches = taken->second;
    }
    if (overlays.floor && generation_below(target->generation, *overlays.floor)) co_return Applied::NotCounted;

    // Raised before the search below, which accepts only overlays made for the new count.
    overlays.switch_count = saturating_switch_sum(overlays.switch_count, switches);
    // An unfinished sequence typed before the switch is dropped, but not a
    // held Escape: that key is whole and only waits out escape-time, and a
    // redraw (a window renamed) comes as a switch too.
    if (waiting && !attached_input::holds_lone_escape(pending_input)) pending_input.clear();

    // An overlay already queued for the new target is drawn together with its frame, so the view
    // does not appear bare first. Failing that, the cached one is used again. The frame is copied,
    // because `taken` still updates the order and the cache later.
    std::optional<OverlayFrame> taken = take_pending_persistent_overlay_for_state(target->generation);
    std::optional<std::string> replacement =
        taken ? std::optional(taken->frame) : replacement_persistent_overlay_frame(target->generation);

    bool clear_first = false;
    // Remains of an overlay are possible when one is cached or on screen, or when the floor
    // differs from the shown target's generation: shown 3 with floor 4 means a newer overlay state
    // came after the view was drawn. The screen is then cleared unless a replacement covers it.
    const bool may_show_overlay = overlays.cache.has_value() || overlays.cache_on_screen ||
                                  (overlays.floor && shown.generation != overlays.floor) ||
                                  (!overlays.floor && shown.generation.has_value());
    if (may_show_overlay) {
        clear_first = true;
        if (!replacement) {
            overlays.cache.reset();
            overlays.cache_on_screen = false;
        }
    } else {
        // No overlay is known here, but leaving a target with a generation for one without still
        // clears.
        clear_first = shown.generation.has_value() && !target->generation.has_value();
    }
    // Overlays older than the one drawn with the switch are now out of order and will be dropped.
    if (taken) overlays.last_order = taken->order;

    // Read now, because the target is moved away by the next call.
    const std::optional<std::uint64_t> generation = target->generation;
    auto switched = co_await switch_attach_target(std::move(*target), std::move(replacement), clear_first);
    if (!switched) co_return ipc::io_fail(std::move(switched).error());
    // Comes after the switch, because the refresh is planned from the new `shown`.
    if (handler_ != nullptr) co_await reschedule_status_refresh_for_target(status, *handler_, shown);
    // A redraw of the same session at the same size keeps a message that is
    // still due (a prompt takes its place); its restore was dropped with the
    // switch, so the status line comes back when the message is due to go.
    if (const HeldMessage* held = message_held_at(AttachClock::now())) {
        if (held->session == shown.session_name && held->geometry == shown.geometry && !shown.prompt) {
            // The message now lies over the frame just drawn, so neither the frame nor its status
            // line may be taken as displayed.
            on_screen.reset();
            status_shown.reset();
            if (auto written = co_await emit_drawn(held->frame); !written) {
                co_return ipc::io_fail(std::move(written).error());
            }
            // Brings the status refresh forward to the end of the message, which removes it.
            status.no_later_than(held->until);
        } else {
            held_message.reset();
        }
    }
    if (taken) update_persistent_overlay_cache(*taken);
    // The floor follows the target even when that has no generation, which lifts the floor
    // altogether.
    overlays.floor = generation;
    if (generation) discard_stale_persistent_overlays(*generation);
    co_return Applied::Switched;
}

// Makes the target the shown one and draws it, as changed parts if frame_changes allows it and as
// a whole frame otherwise. A replacement overlay or a wanted clear rules out the short way.
asio::awaitable<ipc::IoResult<void>> AttachControlState::switch_attach_target(AttachTarget target,
                                                                              std::optional<std::string> replacement,
                                                                              bool clear_first) {
    // Kept from the old target, since the transition sequences need both sides and `shown` is
    // overwritten below.
    const render::OuterTerminal previous_terminal = shown.outer_terminal;
    const std::uint32_t previous_cursor_style = shown.cursor_style;
    std::optional<std::string> changes;
    // Must come before `shown` is replaced: it compares the two targets and may hand the old live
    // renderer to the new one.
    if (!replacement && !clear_first) changes = frame_changes(target);
    shown = open_attach_target(std::move(target));
    largest_frame = std::max(largest_frame, shown.frame.size());
    fit_viewport();
    // The short way needs no terminal transition, because frame_changes refuses targets whose
    // transition is not empty.
    if (changes) {
        viewport.hold_at_origin(false);
        if (auto cursor =
                shown.outer_terminal.render_cursor_style_transition(previous_cursor_style, shown.cursor_style)) {
            if (auto written = co_await emit_attach_bytes(stream, *cursor); !written) co_return written;
        }
        auto written = co_await emit_drawn_frame(*changes);
        if (written) status_shown = shown_status_line();
        co_return written;
    }
    // Reset before the first write, so a failure part of the way leaves no claim about the screen.
    on_screen.reset();

    // The terminal's modes and cursor style are brought over first, so that the frame is drawn
    // under the new settings.
    const std::string transition = shown.outer_terminal.transition_sequence_from(previous_terminal);
    if (auto written = co_await emit_attach_bytes(stream, transition); !written) co_return written;
    if (auto cursor = shown.outer_terminal.render_cursor_style_transition(previous_cursor_style, shown.cursor_style)) {
        if (auto written = co_await emit_attach_bytes(stream, *cursor); !written) co_return written;
    }
    viewport.hold_at_origin(replacement.has_value());
    std::string frame;
    // Base and overlay go out as one frame, so the client does not see the view without its
    // overlay.
    if (replacement) {
        frame = shown.frame + *replacement;
    } else if (clear_first) {
        frame = clear_then_base_frame(shown.frame);
    } else {
        frame = shown.frame;
    }
    auto written = co_await emit_drawn_frame(frame);
    // With an overlay on top the screen differs from the frame, so nothing is recorded and the
    // next switch draws whole.
    if (written && !replacement) {
        frame_drawn_whole();
        status_shown = shown_status_line();
    }
    co_return written;
}

// Gives the first status part that is not empty, wrapped as a render frame so that it can be
// compared with the bytes of a status-line write. None means nothing is known to be shown, and
// such a write is then sent.
std::optional<std::string> AttachControlState::shown_status_line() const {
    for (const render::FramePart& part : shown.parts) {
        if (part.kind != render::FramePart::Kind::Status || part.end == part.begin) continue;
        return shown.outer_terminal.wrap_render_frame(std::string_view(shown.frame).substr(part.begin, part.end - part.begin));
    }
    return std::nullopt;
}

// Gives the bytes that turn the displayed frame into the next one, or none when only a whole frame
// will do. An empty screen record, or another size, session, pane or number of parts, all lead to
// none. On success `on_screen` is renewed and the live renderer may have moved into `next`, so the
// caller must go on to show `next`.
std::optional<std::string> AttachControlState::frame_changes(AttachTarget& next) {
    using Kind = render::FramePart::Kind;
    // A window without a status row may have prompts and messages drawn
    // over its panes: only whole frames are sure to take them away.
    if (next.whole || !on_screen || on_screen->client_size != client_size || !next.geometry ||
        next.geometry != shown.geometry ||
        next.geometry->status_top + next.geometry->status_bottom == 0 || next.session_name != shown.session_name ||
        next.pane != shown.pane || next.parts.size() != shown.parts.size() ||
        !next.outer_terminal.transition_sequence_from(shown.outer_terminal).empty()) {
        return std::nullopt;
    }
    auto bytes = [](const std::string& frame, const render::FramePart& part) {
        return std::string_view(frame).substr(part.begin, part.end - part.begin);
    };
    // Both targets render the same feed, so the old renderer can continue and the followed pane
    // needs only what changed since its last delta.
    const bool follow_on = shown.live_render && next.live_render && shown.live_render->same_feed(*next.live_render);
    std::string parts;
    for (std::size_t i = 0; i < next.parts.size(); ++i) {
        const render::FramePart& was = shown.parts[i];
        const render::FramePart& now = next.parts[i];
        // Parts are compared by position, which means something only while kind and pane agree at
        // each place.
        if (was.kind != now.kind || was.pane != now.pane) return std::nullopt;
        const std::string_view drawn = bytes(next.frame, now);
        const bool same = bytes(shown.frame, was) == drawn;
        switch (now.kind) {
            // Both draw where other parts are: a change redraws the lot.
            case Kind::Body:
            case Kind::Outside:
                if (!same) return std::nullopt;
                break;
            // Sent only when they differ; they are appended in the frame's own order, as are the
            // other parts.
            case Kind::Settings:
                if (!same) parts += drawn;
                break;
            // A prompt's line puts the cursor in the prompt.
            case Kind::Status:
                if (!same || on_screen->status_redrawn || next.prompt) parts += drawn;
                break;
            case Kind::Pane: {
                const bool followed = next.pane && now.pane == next.pane->value;
                // The delta below covers this pane; its part in the frame is left out.
                if (followed && follow_on) break;
                // Equal frames are not enough for the followed pane: if it was redrawn since, the
                // client shows something else than the old frame says.
                if (!same || (followed && on_screen->pane_redrawn)) parts += drawn;
                break;
            }
            // Sent even when unchanged, because the parts before it leave the cursor elsewhere.
            case Kind::Cursor: parts += drawn; break;
        }
    }
    std::string changes;
    if (follow_on) {
        // The pane as the client shows it is brought up to date first; the
        // renderer that knows where the client stands goes on.
        auto delta = shown.live_render->render_delta_from_transcript(render::ClientCursor::Unknown);
        if (!delta) return std::nullopt;
        // A delta that draws no row only moves the cursor or shows it, as
        // the frame's cursor part does after it.
        if (delta->rows_drawn > 0) changes = std::move(delta->bytes);
        // Moved only after the last return that gives none, so a refused comparison leaves each
        // target with its own renderer.
        next.live_render = std::move(shown.live_render);
    }
    changes += parts;
    // From here the client counts as showing `next`, at the present client size.
    on_screen = FrameOnScreen{false, follow_on, client_size};
    return changes;
}

// Must run after `shown` or the client size changes and before the next drawing, which goes
// through the viewport. The pan is shared through an atomic value; when there is none, an empty
// one is set and replaces an earlier pan.
void AttachControlState::fit_viewport() {
    viewport.set_geometry(shown.geometry, client_size);
    std::optional<render::ViewPosition> panned;
    if (pan) {
        if (const auto by = unpack_attach_pan(pan->load(std::memory_order_acquire))) {
            panned = render::ViewPosition{by->x, by->y};
        }
    }
    viewport.set_pan(panned);
}

namespace {

// Owns what a viewport made of the bytes until it is sent.
asio::awaitable<ipc::IoResult<void>> emit_viewport_bytes(AttachSocket& stream, std::string bytes) {
    co_return co_await emit_attach_bytes(stream, bytes);
}

}  // namespace

// Not a coroutine of its own: what is drawn on every chunk of output costs
// no frame here, the bytes outliving the send as the caller's.
asio::awaitable<ipc::IoResult<void>> AttachControlState::emit_drawn(std::string_view bytes) {
    if (!viewport.active()) return emit_attach_bytes(stream, bytes);
    return emit_viewport_bytes(stream, viewport.pass(bytes));
}

// A coroutine, unlike emit_drawn: the viewport's result lives in its frame until the send has
// finished.
asio::awaitable<ipc::IoResult<void>> AttachControlState::emit_drawn_frame(std::string_view frame) {
    if (!viewport.active()) co_return co_await emit_render_frame(stream, shown.outer_terminal, frame);
    const std::string viewed = viewport.pass(frame);
    co_return co_await emit_render_frame(stream, shown.outer_terminal, viewed);
}

// Generation 0 and anything below the floor are ignored. With the floor at 5, a barrier of 4 does
// nothing, another 5 only sweeps the queue again, and 7 moves the floor and sweeps.
void AttachControlState::advance_persistent_overlay_state(std::uint64_t generation) {
    if (generation == 0 || (overlays.floor && generation < *overlays.floor)) return;
    overlays.floor = generation;
    discard_stale_persistent_overlays(generation);
}

// Lets barriers overtake the queue, so overlays they make stale are not drawn first. With an
// overlay of generation 3 followed by barriers 4 and 6, both barriers are taken out, the floor
// becomes 6 and the overlay is dropped. Other controls keep their order.
void AttachControlState::prime_persistent_overlay_barriers() {
    drain_channel();
    // Every pass comes here: a queue without a barrier is left as it is
    // rather than copied (an empty deque still allocates).
    const auto is_barrier = [](const AttachControl& control) {
        return control.kind == AttachControl::Kind::OverlayBarrier;
    };
    if (std::none_of(pending.begin(), pending.end(), is_barrier)) return;
    std::optional<std::uint64_t> largest;
    std::deque<AttachControl> kept;
    for (AttachControl& control : pending) {
        if (control.kind == AttachControl::Kind::OverlayBarrier) {
            largest = std::max(largest.value_or(0), control.generation);
        } else {
            kept.push_back(std::move(control));
        }
    }
    pending = std::move(kept);
    // Only the highest barrier matters, since it covers the lower ones; like a single barrier, it
    // cannot lower the floor.
    if (largest && *largest != 0 && (!overlays.floor || *largest >= *overlays.floor)) {
        overlays.floor = largest;
        discard_stale_persistent_overlays(*largest);
    }
}

// Sweeps switches and overlays below the generation out of the queue. The channel is drained
// first, so controls not yet taken from it are judged too. Writes, locks and endings stay whatever
// the generation, and so do switches and overlays that have none.
void AttachControlState::discard_stale_persistent_overlays(std::uint64_t generation) {
    drain_channel();
    std::deque<AttachControl> kept;
    for (AttachControl& control : pending) {
        const bool stale =
            (control.kind == AttachControl::Kind::Switch && generation_below(switch_generation(control), generation)) ||
            (control.kind == AttachControl::Kind::Overlay && generation_below(control.overlay.generation, generation));
        if (stale) {
            // A merged switch's target is dropped with its control.
            if (!control.target && switch_slot) switch_slot->clear();
            continue;
        }
        kept.push_back(std::move(control));
    }
    pending = std::move(kept);
}

// Expiry is noticed when asked: at exactly `until` the message is already over and is forgotten.
// The pointer leads to the member, so it holds only until held_message changes.
const AttachControlState::HeldMessage* AttachControlState::message_held_at(AttachClock::time_point now) {
    if (held_message && now >= held_message->until) held_message.reset();
    return held_message ? &*held_message : nullptr;
}

// Finds the first queued menu or popup made for exactly this generation and switch count and not
// older than the last overlay. It is removed from the middle of the queue, so it is not drawn a
// second time, and the rest keep their order.
std::optional<OverlayFrame> AttachControlState::take_pending_persistent_overlay_for_state(
    std::optional<std::uint64_t> generation) {
    if (!generation) return std::nullopt;
    drain_channel();
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it->kind != AttachControl::Kind::Overlay) continue;
        const OverlayFrame& o = it->overlay;
        if (o.persistent && !o.frame.empty() && o.generation == generation &&
            o.switch_count == overlays.switch_count && o.order >= overlays.last_order) {
            OverlayFrame taken = std::move(it->overlay);
            pending.erase(it);
            return taken;
        }
    }
    return std::nullopt;
}

std::optional<std::string> AttachControlState::replacement_persistent_overlay_frame(
    std::optional<std::uint64_t> generation) const {
    // The cached overlay is carried over only while it is on screen and the new target has a
    // generation; otherwise the switch draws without it.
    if (overlays.cache_on_screen && generation && overlays.cache) return overlays.cache;
    return std::nullopt;
}

// Tells whether something queued will repaint the view: any switch, or a non-empty persistent
// overlay not below the floor. Only `pending` is searched; what is still in the channel does not
// count. Without a floor the answer is no.
bool AttachControlState::persistent_overlay_replacement_pending() const {
    if (!overlays.floor) return false;
    for (const AttachControl& control : pending) {
        if (control.kind == AttachControl::Kind::Switch) return true;
        if (control.kind == AttachControl::Kind::Overlay && control.overlay.persistent &&
            !control.overlay.frame.empty() && !generation_below(control.overlay.generation, *overlays.floor)) {
            return true;
        }
    }
    return false;
}

bool AttachControlState::defer_persistent_clear(const OverlayFrame& overlay) const {
    return overlay.persistent && overlay.frame.empty() && persistent_overlay_replacement_pending();
}

// Messages leave the cache alone, so a menu or popup beneath one can be drawn again. An empty
// persistent frame empties the cache, and another replaces it.
void AttachControlState::update_persistent_overlay_cache(const OverlayFrame& overlay) {
    if (!overlay.persistent) return;
    if (overlay.frame.empty()) {
        overlays.cache.reset();
        overlays.cache_on_screen = false;
    } else {
        overlays.cache = overlay.frame;
        overlays.cache_on_screen = true;
    }
}

}  // namespace zenk::server
