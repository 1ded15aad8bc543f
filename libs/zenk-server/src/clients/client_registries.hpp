// The registries of attached clients (ActiveAttachState) and of control-mode
// clients (ActiveControlState), keyed by client id (the peer's process id).
//
// A record holds who the client is (user id, access mode, flags), where it
// is (its session) and how to reach its task (the sender of the task's
// channel and a closed flag shared with the task). A second registration
// from the same process replaces the first; every registration takes a
// 64-bit number, so that the older connection, when it ends, leaves a newer
// record of its process alone.
//
// Thread-safety: external synchronization (each behind its own asynchronous
// lock in the request handler; attach before control in the lock order).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "zenk/async/channel.hpp"
#include "zenk/core/mouse/mouse_classify.hpp"
#include "zenk/core/mouse/mouse_event.hpp"
#include "zenk/proto/control.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/render/outer_terminal/outer_terminal.hpp"
#include "clients/attach_control.hpp"
#include "clients/client_mode_slots.hpp"
#include "clients/client_flags.hpp"
#include "clients/control_client_flags.hpp"
#include "access/server_access.hpp"

namespace zenk::server {

// A message to a control task.
struct ControlServerEvent {
    enum class Kind : std::uint8_t {
        // Write the exit line (with the reason, if any) and end.
        Exit,
        // Write one notification line.
        Notification,
        // The client moved to `session` (none: to no session).
        SessionChanged,
        // The panes of the client's session may have changed.
        Refresh,
    };
    Kind kind = Kind::Exit;
    std::optional<std::string> reason;
    std::string line;
    std::optional<proto::SessionName> session{};
};

struct ClientSize {
    std::uint16_t columns = 80;
    std::uint16_t rows = 24;
    friend bool operator==(const ClientSize&, const ClientSize&) = default;
};

// Cells an attach task shares with its registration.
struct AttachSharedCells {
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint64_t>> counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The overlay floor: overlays older than the client's current tree
    // chooser are dropped by the task.
    std::shared_ptr<std::atomic<std::uint64_t>> overlay_floor = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The newest switch target the task has not taken yet.
    std::shared_ptr<AttachSwitchSlot> switch_slot = std::make_shared<AttachSwitchSlot>();
    // The pan refresh-client set, for the task's view (pack_attach_pan).
    std::shared_ptr<std::atomic<std::uint64_t>> pan = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// A pan as one word: 0 for none, else the top bit and both offsets (at most
// 2^31 - 1 cells across, 2^32 - 1 down).
struct AttachPan {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};
inline std::uint64_t pack_attach_pan(std::optional<AttachPan> pan) {
    if (!pan) return 0;
    const std::uint64_t x = std::min<std::uint32_t>(pan->x, 0x7FFFFFFFu);
    return (std::uint64_t{1} << 63) | (x << 32) | pan->y;
}
inline std::optional<AttachPan> unpack_attach_pan(std::uint64_t word) {
    if ((word >> 63) == 0) return std::nullopt;
    return AttachPan{static_cast<std::uint32_t>((word >> 32) & 0x7FFFFFFFu), static_cast<std::uint32_t>(word)};
}

struct OverlayRestoreTimer;

// The client's mouse as the input routing last saw it.
struct ClientMouseState {
    std::optional<core::mouse::MouseEvent> last_event{};
    // Click counting and drags, for naming the client's mouse events.
    core::mouse::ClientMouseState classifier{};
};


struct ActiveAttach {
    proto::SessionName session_name;
    std::uint32_t pid = 0;
    std::uint32_t uid = 0;
    AccessMode access_mode = AccessMode::ReadWrite;
    ClientFlags flags;
    ClientSize size;
    render::OuterTerminalContext terminal;
    async::Sender<AttachControl> control;
    AttachSharedCells cells;
    std::uint64_t registration = 0;
    // A key table the client switched to (released when the record goes).
    std::optional<std::string> key_table;
    // The session shown before the latest switch to another session.
    std::optional<proto::SessionName> last_session{};
    // Suspended or locked: not counted as attached, skipped by refreshes.
    bool suspended = false;
    // Frame-ordering counters; they only grow (saturating).
    std::uint64_t switch_generation = 0;
    std::uint64_t overlay_order = 0;
    // The restore of the latest transient overlay, waiting for its display
    // time; a newer overlay ends it (views/attach_sending.cpp). Its task owns
    // the timer, which lives and dies on the runtime it waits on.
    std::weak_ptr<OverlayRestoreTimer> overlay_restore{};
    ClientMouseState mouse{};
    // The mouse event behind the key binding now running for the client:
    // a menu or popup that binding opens is placed and targeted from it.
    std::optional<core::mouse::MouseClassification> recorded_mouse{};
    // The state of the client's modes (a tree chooser, a menu or popup, a
    // prompt, display-panes labels), each kept by its mode's own folder.
    ClientModeSlots modes{};
    // While a key binding's list that waits for an answer runs on a thread
    // of its own, the client's later input waits here (`held_input`) until
    // the list opens what reads the answer (a prompt, display-panes) or
    // ends: the number of that hold (0: none), and the last number given.
    std::uint64_t input_hold = 0;
    std::uint64_t input_hold_counter = 0;
    // Keys read while the hold was on, in order; routed once it ends. Kept
    // here, not in the attach task's buffer of an incomplete key, which a
    // switch empties.
    std::string held_input{};
    // When the present key table was entered: the stamp its prefix
    // time-out carries. Absent whenever the key table is.
    std::optional<std::chrono::steady_clock::time_point> key_table_entered_at{};
    // The end of the repeat window the last repeatable binding opened.
    std::optional<std::chrono::steady_clock::time_point> repeat_deadline{};
    bool repeating = false;
    std::optional<std::uint64_t> last_repeat_key{};
    // The view's pan, set by refresh-client; nothing draws it yet.
    std::optional<std::uint32_t> pan_marker{};
    std::uint32_t pan_x = 0;
    std::uint32_t pan_y = 0;

    const proto::SessionName* session() const { return &session_name; }
};

struct ActiveControl {
    render::OuterTerminalContext terminal;
    proto::ControlMode mode = proto::ControlMode::Plain;
    std::optional<proto::SessionName> session_name;
    async::Sender<ControlServerEvent> events;
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
    std::uint32_t uid = 0;
    AccessMode access_mode = AccessMode::ReadWrite;
    std::uint64_t registration = 0;
    // The session it was on before its latest switch.
    std::optional<proto::SessionName> last_session_name{};
    control::ControlClientFlags flags{};

    const proto::SessionName* session() const { return session_name ? &*session_name : nullptr; }
};

template <typename Record>
class ClientRegistry {
public:
    // The session of the client registered under `pid`; else, when exactly
    // one client is registered, that client's session; else nothing.
    std::optional<proto::SessionName> current_session_candidate(std::uint32_t pid) const {
        const Record* record = find(pid);
        if (record == nullptr && clients_.size() == 1) record = &clients_.begin()->second;
        if (record == nullptr || record->session() == nullptr) return std::nullopt;
        return *record->session();
    }

    // Registers `record` under `pid` with the next registration number (set
    // in the record and answered) and hands back the record it replaced.
    std::pair<std::uint64_t, std::optional<Record>> register_client(std::uint32_t pid, Record record) {
        const std::uint64_t registration = next_registration_++;
        record.registration = registration;
        std::optional<Record> replaced;
        if (auto it = clients_.find(pid); it != clients_.end()) {
            replaced = std::move(it->second);
            it->second = std::move(record);
        } else {
            clients_.emplace(pid, std::move(record));
        }
        return {registration, std::move(replaced)};
    }

    // Removes and answers the record only while it is still `registration`.
    std::optional<Record> unregister_client(std::uint32_t pid, std::uint64_t registration) {
        auto it = clients_.find(pid);
        if (it == clients_.end() || it->second.registration != registration) return std::nullopt;
        Record removed = std::move(it->second);
        clients_.erase(it);
        return removed;
    }

    std::optional<Record> remove(std::uint32_t pid) {
        auto it = clients_.find(pid);
        if (it == clients_.end()) return std::nullopt;
        Record removed = std::move(it->second);
        clients_.erase(it);
        return removed;
    }

    const Record* find(std::uint32_t pid) const {
        auto it = clients_.find(pid);
        return it == clients_.end() ? nullptr : &it->second;
    }
    Record* find_mut(std::uint32_t pid) {
        auto it = clients_.find(pid);
        return it == clients_.end() ? nullptr : &it->second;
    }

    // By client id, ascending.
    const std::map<std::uint32_t, Record>& clients() const { return clients_; }
    std::map<std::uint32_t, Record>& clients_mut() { return clients_; }
    std::size_t size() const { return clients_.size(); }

private:
    std::map<std::uint32_t, Record> clients_;
    std::uint64_t next_registration_ = 0;
};

struct ActiveAttachState : ClientRegistry<ActiveAttach> {};
struct ActiveControlState : ClientRegistry<ActiveControl> {};

}  // namespace zenk::server
