/*
 * Turns a one-shot channel into a shutdown request that may be made repeatedly: the first request
 * takes the sender out of the shared slot and sends, and later ones find the slot empty.
 */
#include "zenk/server/shutdown_handle.hpp"

namespace zenk::server {

std::pair<ShutdownHandle, ShutdownReceiver> ShutdownHandle::create() {
    auto [tx, rx] = async::oneshot<ShutdownSignal>();
    auto slot = std::make_shared<Slot>(std::move(tx));
    return {ShutdownHandle(std::move(slot)), std::move(rx)};
}

void ShutdownHandle::request_shutdown() const {
    if (!slot_) {
        return;  // moved from
    }
    slot_->with([](std::optional<async::OneShotSender<ShutdownSignal>>& sender) {
        if (sender) {
            auto taken = std::move(*sender);
            sender.reset();
            (void)std::move(taken).send(ShutdownSignal{});  // a receiver gone is no matter
        }
    });
}

bool ShutdownHandle::requested() const {
    if (!slot_) {
        // A moved-from handle reports no request, whatever became of its former slot.
        return false;
    }
    return slot_->with(
        [](const std::optional<async::OneShotSender<ShutdownSignal>>& sender) { return !sender.has_value(); });
}

}  // namespace zenk::server
