// AttachControl: what handlers send an attach task over its unbounded
// channel (they never write to a client's socket themselves), and
// OverlayFrame, an overlay drawn over a client's view.
//
// Switches are merged per client: queue_attach_switch keeps only the newest
// target of those the task has not taken yet (in the client's
// AttachSwitchSlot), so a client that draws slowly never piles up whole
// frames; the one queued Switch carries how many switches it stands for, so
// the task's switch count stays that of its senders.
//
// Thread-safety: controls are plain values moved into the channel; the
// switch slot is shared by the senders and the task under its own mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "zenk/async/channel.hpp"
#include "zenk/proto/attach.hpp"
#include "clients/attach_target.hpp"

namespace zenk::server {

struct OverlayFrame {
    std::optional<std::uint64_t> generation{};
    std::string frame{};  // empty: remove
    std::uint64_t switch_count = 0;
    std::uint64_t order = 0;
    bool persistent = false;
    // A transient message shown for this long (a restore follows): the
    // client's own redraws of its view keep it until then.
    std::chrono::nanoseconds hold{};
    // A restore of a message that covered a row of the panes (there was no
    // status line): the client's view is drawn again instead.
    bool redraw = false;
};

// Its constructors, moves and destructor are defined out of line
// (attach_control.cpp), so that the many files sending controls do not each
// compile those of the target, overlay and shell command it holds.
struct AttachControl {
    enum class Kind : std::uint8_t {
        // Stop the client: the stop sequence, then the detached message.
        Detach,
        Exited,
        DetachKill,
        DetachExec,
        Switch,
        OverlayBarrier,
        Overlay,
        // Bytes that set the client's terminal (a bell, the clipboard) or
        // draw its status line alone; nothing else is drawn with them.
        Write,
        Lock,
        Suspend,
        // The client's held input may be routed now (clients/input_hold.hpp).
        InputReleased,
    };

    AttachControl();
    explicit AttachControl(Kind kind, std::string command = {});
    AttachControl(AttachControl&& other) noexcept;
    AttachControl& operator=(AttachControl&& other) noexcept;
    ~AttachControl();

    Kind kind = Kind::Detach;
    // The command on whose behalf, for diagnostics.
    std::string command{};
    // Switch: the new target; null when it waits in the client's switch slot.
    std::unique_ptr<AttachTarget> target{};
    // Switch: how many switches this one stands for (1 unless merged).
    std::uint64_t switches = 1;
    OverlayFrame overlay{};                     // Overlay
    std::string bytes{};                        // Write
    // Write: the bytes are the client's status line, drawn whole for its
    // terminal (views/attach_status_frame.hpp), and with `unless_shown` not
    // drawn when the client shows that line already.
    bool status_line = false;
    bool unless_shown = false;
    proto::attach::AttachShellCommand shell{};  // DetachExec, Lock
    std::uint64_t generation = 0;               // OverlayBarrier

    static AttachControl detach() { return AttachControl{Kind::Detach}; }
    static AttachControl exited() { return AttachControl{Kind::Exited}; }
    static AttachControl detach_kill() { return AttachControl{Kind::DetachKill}; }
    static AttachControl detach_exec(proto::attach::AttachShellCommand command);
    static AttachControl switch_to(AttachTarget target);
    static AttachControl overlay_barrier(std::uint64_t generation);
    static AttachControl overlay_frame(OverlayFrame frame);
    static AttachControl write(std::string bytes);
    static AttachControl status_line_write(std::string frame, bool unless_shown);
    static AttachControl lock(proto::attach::AttachShellCommand command);
    static AttachControl suspend() { return AttachControl{Kind::Suspend}; }
    static AttachControl input_released() { return AttachControl{Kind::InputReleased}; }

    // A control that ends the attachment.
    bool ends_attachment() const {
        return kind == Kind::Detach || kind == Kind::Exited || kind == Kind::DetachKill || kind == Kind::DetachExec;
    }
};

// The newest switch target of one client that its task has not taken yet.
class AttachSwitchSlot {
public:
    // Stores the target; true when a Switch must be queued for it (none is
    // waiting), false when it replaced a waiting target.
    bool put(AttachTarget target);
    // Takes the waiting target and the number of switches it stands for.
    std::optional<std::pair<AttachTarget, std::uint64_t>> take();
    // The overlay generation of the waiting target.
    std::optional<std::uint64_t> waiting_generation() const;
    // Forgets a waiting target (its Switch could not be queued).
    void clear();

private:
    mutable std::mutex mutex_;
    std::optional<AttachTarget> target_;  // GUARDED_BY(mutex_)
    std::uint64_t switches_ = 0;          // GUARDED_BY(mutex_)
};

// Queues a switch to `target` through the slot: only the newest waiting
// target is kept. Fails only when the task is gone.
std::expected<void, async::SendError> queue_attach_switch(const async::Sender<AttachControl>& sender,
                                                          AttachSwitchSlot& slot, AttachTarget target);

}  // namespace zenk::server
