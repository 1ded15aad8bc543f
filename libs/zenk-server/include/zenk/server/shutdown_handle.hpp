// ShutdownHandle: the server's cloneable, one-shot shutdown trigger.
//
// `create` gives the handle and the receiver that the serve task waits on.
// The first `request_shutdown` from any holder (the signal thread, the
// request handler for kill-server, connection tasks, the ServerHandle) sends
// the signal; later calls do nothing. When every clone is gone without a
// request, the receiver sees the channel close, which the serve task also
// takes as the signal.
//
// Thread-safety: safe for concurrent use; the blocking lock inside is held
// only to take and send.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/oneshot.hpp"
#include "zenk/async/watch.hpp"

namespace zenk::server {

struct ShutdownSignal {};
using ShutdownReceiver = async::OneShotReceiver<ShutdownSignal>;

// The shutdown notice the serve task gives every connection task and the
// lifecycle task: dropping the sender (it never sends) is the notice.
using ShutdownNoticeSender = async::WatchSender<ShutdownSignal>;
using ShutdownNotice = async::WatchReceiver<ShutdownSignal>;

class ShutdownHandle {
public:
    static std::pair<ShutdownHandle, ShutdownReceiver> create();

    void request_shutdown() const;
    // True once any holder has asked for the shutdown, before the serve task
    // has acted on it.
    bool requested() const;

private:
    using Slot = async::Guarded<std::optional<async::OneShotSender<ShutdownSignal>>>;
    explicit ShutdownHandle(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<Slot> slot_;
};

}  // namespace zenk::server
