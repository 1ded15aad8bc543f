// The waits pending on one execution context, abandoned when it shuts down.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/detail/scheduler.hpp>
#include <boost/asio/execution_context.hpp>

#include "zenk/async/detail/wait_list.hpp"

namespace zenk::async::detail {

// Shared by the context's service and by every wait registered with it, so
// that a wait may leave it even while the context is being destroyed.
class WaitRegistry {
public:
    bool closed() const { return closed_.load(std::memory_order_relaxed); }

    bool add(ContextWait& wait) {
        std::lock_guard lock(mutex_);
        if (closed_.load(std::memory_order_relaxed)) {
            return false;
        }
        wait.prev_ = nullptr;
        wait.next_ = head_;
        if (head_ != nullptr) {
            head_->prev_ = &wait;
        }
        head_ = &wait;
        wait.linked_ = true;
        return true;
    }

    void remove(ContextWait& wait) {
        std::lock_guard lock(mutex_);
        unlink(wait);
    }

    // The context shuts down: no wait may register any more, and every wait
    // still pending is abandoned (outside the lock: abandoning takes the
    // primitive's lock and may complete other waits).
    void shut_down() {
        std::vector<std::shared_ptr<ContextWait>> pending;
        {
            std::lock_guard lock(mutex_);
            closed_.store(true, std::memory_order_relaxed);
            while (head_ != nullptr) {
                ContextWait& wait = *head_;
                // A wait whose last owner is gone is in its destructor, which
                // leaves the registry and needs nothing abandoned.
                if (auto alive = wait.weak_self_.lock()) {
                    pending.push_back(std::move(alive));
                }
                unlink(wait);
            }
        }
        for (auto& wait : pending) {
            wait->abandon();
        }
    }

private:
    // REQUIRES: mutex_ held.
    void unlink(ContextWait& wait) {
        if (!wait.linked_) {
            return;
        }
        (wait.prev_ != nullptr ? wait.prev_->next_ : head_) = wait.next_;
        if (wait.next_ != nullptr) {
            wait.next_->prev_ = wait.prev_;
        }
        wait.prev_ = wait.next_ = nullptr;
        wait.linked_ = false;
    }

    std::mutex mutex_;
    ContextWait* head_ = nullptr;    // GUARDED_BY(mutex_)
    std::atomic<bool> closed_{false};  // written under mutex_
};

namespace {

class WaitRegistryService : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit WaitRegistryService(asio::execution_context& context)
        : service(context), registry(std::make_shared<WaitRegistry>()) {}

    void shutdown() override { registry->shut_down(); }

    const std::shared_ptr<WaitRegistry> registry;
};

}  // namespace

ContextWait::~ContextWait() {
    if (registry_ != nullptr) {
        registry_->remove(*this);
    }
}

namespace {

// What a wait needs of its context, looked up once per context and thread:
// a context is usually waited on many times in a row. An entry is stale once
// its registry is closed (the context shut down; another may now live at
// that address), and is looked up again then.
struct ContextServices {
    asio::execution_context* context = nullptr;
    std::shared_ptr<WaitRegistry> registry;
    const void* scheduler = nullptr;
};

const ContextServices& services_of(asio::execution_context& context) {
    thread_local ContextServices cached;
    if (cached.context != &context || cached.registry->closed()) {
        cached.context = &context;
        cached.registry = asio::use_service<WaitRegistryService>(context).registry;
        // io_context and thread_pool run on a scheduler service, which tells
        // whether the context is stopped.
        cached.scheduler = asio::has_service<asio::detail::scheduler>(context)
                               ? &asio::use_service<asio::detail::scheduler>(context)
                               : nullptr;
    }
    return cached;
}

}  // namespace

bool ContextWait::register_with(asio::execution_context& context, const std::shared_ptr<ContextWait>& self) {
    const ContextServices& services = services_of(context);
    self->registry_ = services.registry;
    self->scheduler_ = services.scheduler;
    self->weak_self_ = self;
    return self->registry_->add(*self);
}

void ContextWait::deregister() { registry_->remove(*this); }

bool ContextWait::context_stopped() const {
    return scheduler_ != nullptr && static_cast<const asio::detail::scheduler*>(scheduler_)->stopped();
}

}  // namespace zenk::async::detail
