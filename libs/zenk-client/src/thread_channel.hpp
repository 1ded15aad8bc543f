// ThreadChannel: an unbounded queue between plain threads of the attach
// client. Sending fails once the receiving side has gone; receiving reports
// the end once every sender has gone and the queue is empty.
//
// Safe for concurrent use; shared through a shared_ptr by its ends.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace zenk::client::detail {

template <class T>
class ThreadChannel {
public:
    explicit ThreadChannel(int senders = 1) : senders_(senders) {}

    // False when the receiver is gone; the value is then dropped.
    bool send(T value) {
        {
            std::lock_guard lock(mutex_);
            if (receiver_gone_) return false;
            queue_.push_back(std::move(value));
        }
        ready_.notify_one();
        return true;
    }

    std::optional<T> try_recv() {
        std::lock_guard lock(mutex_);
        return pop_locked();
    }

    // The next value; nothing once every sender has gone and the queue is
    // empty.
    std::optional<T> recv() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty() || senders_ == 0; });
        return pop_locked();
    }

    void drop_sender() {
        {
            std::lock_guard lock(mutex_);
            if (senders_ > 0) --senders_;
        }
        ready_.notify_all();
    }

    void drop_receiver() {
        std::lock_guard lock(mutex_);
        receiver_gone_ = true;
        queue_.clear();
    }

    bool receiver_gone() const {
        std::lock_guard lock(mutex_);
        return receiver_gone_;
    }

private:
    // REQUIRES: mutex_ held.
    std::optional<T> pop_locked() {
        if (queue_.empty()) return std::nullopt;
        T value = std::move(queue_.front());
        queue_.pop_front();
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;        // guarded by mutex_
    int senders_;                // guarded by mutex_
    bool receiver_gone_ = false; // guarded by mutex_
};

}  // namespace zenk::client::detail
