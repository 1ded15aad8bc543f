/*
 * Builds the control messages queued for an attached client and folds repeated switches into one.
 * For a switch, queue_attach_switch leaves the target in the AttachSwitchSlot and sends a bare
 * Switch message only if the slot was empty, so several targets put before a take() cost one
 * message and the latest wins.
 */
#include "clients/attach_control.hpp"

namespace zenk::server {

AttachControl::AttachControl() = default;
AttachControl::AttachControl(Kind kind, std::string command) : kind(kind), command(std::move(command)) {}
AttachControl::AttachControl(AttachControl&& other) noexcept = default;
AttachControl& AttachControl::operator=(AttachControl&& other) noexcept = default;
AttachControl::~AttachControl() = default;

AttachControl AttachControl::detach_exec(proto::attach::AttachShellCommand command) {
    AttachControl control{Kind::DetachExec};
    control.shell = std::move(command);
    return control;
}

AttachControl AttachControl::switch_to(AttachTarget target) {
    AttachControl control{Kind::Switch};
    control.target = std::make_unique<AttachTarget>(std::move(target));
    return control;
}

AttachControl AttachControl::overlay_barrier(std::uint64_t generation) {
    AttachControl control{Kind::OverlayBarrier};
    control.generation = generation;
    return control;
}

AttachControl AttachControl::overlay_frame(OverlayFrame frame) {
    AttachControl control{Kind::Overlay};
    control.overlay = std::move(frame);
    return control;
}

AttachControl AttachControl::write(std::string bytes) {
    AttachControl control{Kind::Write};
    control.bytes = std::move(bytes);
    return control;
}

AttachControl AttachControl::status_line_write(std::string frame, bool unless_shown) {
    // The kind stays Write; only the two flags tell a status line from other bytes.
    AttachControl control = write(std::move(frame));
    control.status_line = true;
    control.unless_shown = unless_shown;
    return control;
}

AttachControl AttachControl::lock(proto::attach::AttachShellCommand command) {
    AttachControl control{Kind::Lock};
    control.shell = std::move(command);
    return control;
}

bool AttachSwitchSlot::put(AttachTarget target) {
    std::lock_guard lock(mutex_);
    const bool was_empty = !target_.has_value();
    // A target that must be drawn whole stands for the one it replaces.
    if (target_ && target_->whole) target.whole = true;
    target_ = std::move(target);
    // Counts the targets folded together: three puts without a take give 1, 2, 3, and take() then
    // returns the third target with 3.
    switches_ = was_empty ? 1 : switches_ + 1;
    return was_empty;
}

std::optional<std::pair<AttachTarget, std::uint64_t>> AttachSwitchSlot::take() {
    std::lock_guard lock(mutex_);
    if (!target_) return std::nullopt;
    // Moving from the optional leaves it engaged, so the reset below is what makes the next put()
    // report an empty slot and a new message go out.
    std::pair<AttachTarget, std::uint64_t> taken{std::move(*target_), switches_};
    target_.reset();
    switches_ = 0;
    return taken;
}

std::optional<std::uint64_t> AttachSwitchSlot::waiting_generation() const {
    std::lock_guard lock(mutex_);
    // None can mean an empty slot or a waiting target that has no generation.
    return target_ ? target_->generation : std::nullopt;
}

void AttachSwitchSlot::clear() {
    std::lock_guard lock(mutex_);
    target_.reset();
    switches_ = 0;
}

std::expected<void, async::SendError> queue_attach_switch(const async::Sender<AttachControl>& sender,
                                                          AttachSwitchSlot& slot, AttachTarget target) {
    // Checked before the put, because a slot that is already full returns success below without
    // touching the channel.
    if (sender.is_closed()) return std::unexpected(async::SendError::Closed);
    if (!slot.put(std::move(target))) return {};
    AttachControl control{AttachControl::Kind::Switch};
    if (auto sent = sender.send(std::move(control)); !sent) {
        // A target left behind would make every later put() report a full slot, and no Switch
        // message would be sent again.
        slot.clear();
        return sent;
    }
    return {};
}

}  // namespace zenk::server
