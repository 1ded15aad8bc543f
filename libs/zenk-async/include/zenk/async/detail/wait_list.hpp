// Internal machinery shared by every waiting primitive of this library.
//
// A pending wait is a `WaitNode`: linked into its primitive's FIFO while it
// waits, unlinked exactly once by whoever settles it (a grant, a close or a
// cancellation), and completed after the primitive's lock is released. The
// primitive's own `std::mutex` guards the list and every link field; whoever
// unlinks a node under that mutex owns its completion, so a grant and a
// cancellation that race can never both complete it, and a cancellation that
// loses the race leaves the granted value to the waiter.
//
// `AsyncWaitNode` carries an Asio completion handler: it keeps the handler's
// executor busy while it waits (so `io_context::run` does not return under a
// waiting task), installs a cancellation handler in the handler's slot, and
// delivers the result by posting to the handler's executor (never inline, so
// a waiter on another `io_context` resumes on its own thread). A completion
// handler with nothing held may deliver by dispatch instead
// (`complete_here`): a waiter on the handler's own thread then resumes
// inside it, as itself, not as the task that woke it (the running task of
// lock_graph.hpp).
//
// The end of a runtime. A waiter's context may be destroyed, or stopped for
// good, while the waiter is queued (a background thread's runtime ending).
// Every async wait is registered with its context (a service of the context),
// and the context's shutdown abandons the waits still pending there: each is
// withdrawn from its primitive, and its handler (with the suspended
// coroutine) and its work are released while the context can still take
// them. An outcome that reaches an abandoned wait goes back to its primitive
// (`take_back`: the mutex to the next waiter, a channel value to the front of
// the queue, a wake signal stays pending) instead of being posted to a dead
// context. An outcome for a wait whose io_context is stopped when it arrives
// goes back the same way, and the waiter, if its context runs again, gets
// operation_aborted. An outcome posted before the context stopped stays in
// its queue until it runs again or is destroyed (which releases it). The
// handler and the work travel with the posted outcome, so a delivered wait
// holds nothing of its context: the waker may let go of it at any time,
// after the context is gone as well.
//
// So a background runtime ends its waits in one of two ways: cancel its
// tasks (TaskSet::shutdown, or their cancellation signals) and run the
// context until `run()` returns by itself, which it only does once no wait
// is pending; or destroy the io_context. `stop()` alone ends nothing: call it
// only on the way to destroying the context or running it again.
//
// Thread-safety: all list operations REQUIRE the owning primitive's mutex.
#pragma once

#include <cassert>
#include <concepts>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/system/error_code.hpp>

#include "zenk/async/detail/lock_graph.hpp"

namespace zenk::async::detail {

namespace asio = boost::asio;
using boost::system::error_code;

template <typename Result, typename Payload>
class WaitList;

// Result of a wait that carries nothing besides its error code; its handler
// has the signature `void(error_code)`.
struct Unit {};

// One pending wait. `Payload` is data the waiter hands to the primitive (the
// value of a blocked send, a receiver's position), read under the lock.
template <typename Result, typename Payload = std::nullptr_t>
class WaitNode {
public:
    using Ptr = std::shared_ptr<WaitNode>;

    WaitNode() = default;
    WaitNode(const WaitNode&) = delete;
    WaitNode& operator=(const WaitNode&) = delete;
    virtual ~WaitNode() = default;

    // Delivers the outcome. Called exactly once, by whoever unlinked the node,
    // never under the primitive's lock.
    virtual void complete(Ptr self, error_code ec, Result result) = 0;

    // As `complete`, called from a completion handler that runs with nothing
    // held: a waiter whose executor runs on the calling thread may resume
    // inside the call instead of after the runtime's next turn.
    virtual void complete_here(Ptr self, error_code ec, Result result) {
        complete(std::move(self), ec, std::move(result));
    }

    Payload payload{};

private:
    friend class WaitList<Result, Payload>;
    WaitNode* prev_ = nullptr;
    WaitNode* next_ = nullptr;
    Ptr self_;  // the list's ownership while linked
};

// Intrusive FIFO of wait nodes with O(1) removal.
template <typename Result, typename Payload = std::nullptr_t>
class WaitList {
public:
    using Node = WaitNode<Result, Payload>;
    using Ptr = typename Node::Ptr;

    WaitList() = default;
    WaitList(const WaitList&) = delete;
    WaitList& operator=(const WaitList&) = delete;
    ~WaitList() { assert(head_ == nullptr); }

    bool empty() const { return head_ == nullptr; }
    std::size_t size() const { return size_; }
    Node* front() const { return head_; }

    void push_back(Ptr node) {
        Node* raw = node.get();
        assert(raw->self_ == nullptr);
        raw->self_ = std::move(node);
        raw->prev_ = tail_;
        raw->next_ = nullptr;
        (tail_ != nullptr ? tail_->next_ : head_) = raw;
        tail_ = raw;
        ++size_;
    }

    Ptr pop_front() { return head_ == nullptr ? Ptr{} : remove(head_); }

    // Unlinks `node` and returns the ownership the list held; null when the
    // node is no longer linked (somebody else settled it first).
    Ptr remove(Node* node) {
        if (node->self_ == nullptr) {
            return {};
        }
        (node->prev_ != nullptr ? node->prev_->next_ : head_) = node->next_;
        (node->next_ != nullptr ? node->next_->prev_ : tail_) = node->prev_;
        node->prev_ = node->next_ = nullptr;
        --size_;
        return std::move(node->self_);
    }

    // Unlinks every node, oldest first; the caller completes them after
    // releasing the lock.
    std::vector<Ptr> drain() {
        std::vector<Ptr> out;
        out.reserve(size_);
        while (head_ != nullptr) {
            out.push_back(remove(head_));
        }
        return out;
    }

    // Gives the nodes whose payload is `from` the payload `to` (the waits of
    // a receiver that moved to another place).
    void replace_payload(const Payload& from, const Payload& to) {
        for (Node* node = head_; node != nullptr; node = node->next_) {
            if (node->payload == from) {
                node->payload = to;
            }
        }
    }

    // Unlinks the nodes whose payload satisfies `pred`.
    template <typename Pred>
    std::vector<Ptr> remove_if(Pred pred) {
        std::vector<Ptr> out;
        for (Node* node = head_; node != nullptr;) {
            Node* next = node->next_;
            if (pred(node->payload)) {
                out.push_back(remove(node));
            }
            node = next;
        }
        return out;
    }

private:
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    std::size_t size_ = 0;
};

class WaitRegistry;

// A wait registered with its execution context, so that the context's
// shutdown can abandon it (see the end of a runtime, above).
class ContextWait {
public:
    ContextWait() = default;
    ContextWait(const ContextWait&) = delete;
    ContextWait& operator=(const ContextWait&) = delete;
    virtual ~ContextWait();

    // The context shuts down with this wait pending: release what belongs to
    // the context and withdraw from the primitive. Called at most once.
    virtual void abandon() = 0;

protected:
    // Registers `self` with the registry of `context`; false when the context
    // is already shutting down (the wait must be abandoned at once).
    static bool register_with(asio::execution_context& context, const std::shared_ptr<ContextWait>& self);

    // Leaves the registry once the outcome is delivered.
    void deregister();

    // True when the context's scheduler (an io_context's, a thread pool's) is
    // stopped. REQUIRES: the wait is still registered (so the context is alive).
    bool context_stopped() const;

private:
    friend class WaitRegistry;
    std::shared_ptr<WaitRegistry> registry_;
    const void* scheduler_ = nullptr;  // the context's run queue, when it has one
    std::weak_ptr<ContextWait> weak_self_;
    ContextWait* prev_ = nullptr;  // GUARDED_BY(registry_->mutex_)
    ContextWait* next_ = nullptr;  // GUARDED_BY(registry_->mutex_)
    bool linked_ = false;          // GUARDED_BY(registry_->mutex_)
};

// Cancellation handler installed in a waiter's slot: asks the primitive to
// unlink the node; does nothing when the node was already settled.
template <typename State, typename Node>
struct CancelWait {
    std::shared_ptr<State> state;
    std::weak_ptr<Node> node;

    void operator()(asio::cancellation_type_t type) const {
        if (type == asio::cancellation_type::none) {
            return;
        }
        if (auto n = node.lock()) {
            state->cancel_wait(n.get());
        }
    }
};

// A wait whose outcome goes to an Asio completion handler `void(error_code, Result)`
// (`void(error_code)` for Unit).
//
// A primitive `State` ties itself to the node with `attach`; it provides
// `cancel_wait(Node*)` and may provide `bool take_back(Result&)`: take an
// outcome back that its waiter cannot receive, leave the form the waiter gets
// instead in `result`, and return true.
template <typename Result, typename Payload, typename Handler>
class AsyncWaitNode final : public WaitNode<Result, Payload>, public ContextWait {
public:
    using Base = WaitNode<Result, Payload>;

    explicit AsyncWaitNode(Handler handler)
        : handler_(std::move(handler)),
          work_(asio::prefer(asio::get_associated_executor(*handler_), asio::execution::outstanding_work.tracked)),
          slot_(asio::get_associated_cancellation_slot(*handler_)) {}

    // Ties the node to `state` (cancellation, withdrawal, take-back) and to
    // its context. Call once, before the node is linked, on the thread that
    // started the wait.
    template <typename State>
    void attach(const std::shared_ptr<State>& state, const std::shared_ptr<AsyncWaitNode>& self) {
        owner_ = state;
        unlink_ = [](void* owner, Base* node) { static_cast<State*>(owner)->cancel_wait(node); };
        if constexpr (requires(State& s, Result& r) {
                          { s.take_back(r) } -> std::same_as<bool>;
                      }) {
            take_back_ = [](void* owner, Result& result) { return static_cast<State*>(owner)->take_back(result); };
        }
        if (slot_.is_connected()) {
            slot_.template emplace<CancelWait<State, Base>>(CancelWait<State, Base>{state, self});
        }
        attach_context(self);
    }

    // Registers with the context only (a wait that belongs to no primitive).
    void attach_context(const std::shared_ptr<AsyncWaitNode>& self) {
        asio::execution_context& context = asio::query(*work_, asio::execution::context);
        if (!register_with(context, self)) {
            abandon();
        }
    }

    void complete(typename Base::Ptr /*self*/, error_code ec, Result result) override {
        std::unique_lock lock(mutex_);
        if (phase_ == Phase::Waiting && !ec && take_back_ != nullptr && context_stopped()) {
            lock.unlock();
            if (take_back(result)) {
                ec = asio::error::operation_aborted;
            }
            lock.lock();
        }
        if (phase_ != Phase::Waiting) {
            // Abandoned: the outcome goes back instead of to a dead context.
            lock.unlock();
            if (!ec) {
                take_back(result);
            }
            return;
        }
        phase_ = Phase::Delivered;
        // The handler (with the suspended coroutine) and the work go with the
        // posted function: if the context is destroyed before it runs, the
        // context's shutdown destroys them while it still can. Nothing of the
        // context stays in this node, which the waker may drop later. Posted
        // through an untracked executor, so that no copy left behind by the
        // post itself touches the context either; the posted function keeps
        // the context busy.
        auto target = asio::prefer(*work_, asio::execution::outstanding_work.untracked);
        asio::post(target, Delivery{std::move(*work_), std::move(*handler_), slot_, ec, std::move(result)});
        handler_.reset();
        work_.reset();
        lock.unlock();
        deregister();
    }

    void complete_here(typename Base::Ptr self, error_code ec, Result result) override {
        std::unique_lock lock(mutex_);
        if (phase_ != Phase::Waiting || ec || context_stopped()) {
            lock.unlock();
            complete(std::move(self), ec, std::move(result));
            return;
        }
        phase_ = Phase::Delivered;
        // As in `complete`, nothing of the context stays in this node; the
        // outcome is dispatched instead of posted, so that a waiter on this
        // thread's runtime runs now (one turn of the runtime fewer per wake).
        auto target = asio::prefer(*work_, asio::execution::outstanding_work.untracked);
        Delivery delivery{std::move(*work_), std::move(*handler_), slot_, ec, std::move(result)};
        handler_.reset();
        work_.reset();
        lock.unlock();
        deregister();
        // The waiter may resume inside this call, on the thread of the task
        // that woke it; it runs as itself (a task of this library's executor
        // marks itself again) or as nobody known, never as the waker: a lock
        // it then takes is not the waker's.
        const RunningTaskScope as_the_waiter(nullptr);
        asio::dispatch(target, std::move(delivery));
    }

    void abandon() override {
        // Declared so that the handler (and the coroutine it holds) goes
        // before the work that keeps the context alive.
        std::optional<Work> work;
        std::optional<Handler> handler;
        {
            std::lock_guard lock(mutex_);
            if (phase_ != Phase::Waiting) {
                return;
            }
            phase_ = Phase::Abandoned;
            handler.emplace(std::move(*handler_));
            handler_.reset();
            work.emplace(std::move(*work_));
            work_.reset();
        }
        if (unlink_ != nullptr) {
            if (auto owner = owner_.lock()) {
                unlink_(owner.get(), this);
            }
        }
    }

private:
    enum class Phase { Waiting, Delivered, Abandoned };

    using Work = typename asio::prefer_result<asio::associated_executor_t<Handler>,
                                              asio::execution::outstanding_work_t::tracked_t>::type;
    using Slot = asio::associated_cancellation_slot_t<Handler>;

    // The outcome on its way to the waiter's executor. Declared so that the
    // handler (and the coroutine it holds) goes before the work that keeps
    // the context alive.
    struct Delivery {
        Work work;
        Handler handler;
        Slot slot;
        error_code ec;
        Result result;

        void operator()() {
            if (slot.is_connected()) {
                slot.clear();
            }
            if constexpr (std::is_same_v<Result, Unit>) {
                std::move(handler)(ec);
            } else {
                std::move(handler)(ec, std::move(result));
            }
        }
    };

    // Hands `result` back to the primitive when it takes outcomes back;
    // otherwise the caller drops it.
    bool take_back(Result& result) {
        if (take_back_ == nullptr) {
            return false;
        }
        auto owner = owner_.lock();
        return owner != nullptr && take_back_(owner.get(), result);
    }

    std::mutex mutex_;
    Phase phase_ = Phase::Waiting;    // GUARDED_BY(mutex_)
    std::optional<Handler> handler_;  // GUARDED_BY(mutex_) while Waiting
    std::optional<Work> work_;        // GUARDED_BY(mutex_) while Waiting
    Slot slot_;
    std::weak_ptr<void> owner_;
    void (*unlink_)(void* owner, Base* node) = nullptr;
    bool (*take_back_)(void* owner, Result& result) = nullptr;
};

// Marks an operation started without a fallback executor.
struct NoFallback {};

// True when the handler names its own executor (coroutines, bound handlers).
template <typename Handler>
inline constexpr bool has_own_executor =
    !requires { typename asio::associated_executor<Handler>::asio_associated_executor_is_unspecialised; };

// Builds an async wait node for `handler`, armed for cancellation against
// `state`. A handler without an executor of its own (for example the one a
// parallel group gives to a deferred operation) is bound to `fallback`: our
// primitives have no I/O executor to fall back on, and completing on the
// system executor would run the waiter on a foreign thread.
template <typename Result, typename Payload = std::nullptr_t, typename State, typename Handler, typename Fallback>
std::shared_ptr<WaitNode<Result, Payload>> make_async_wait(const std::shared_ptr<State>& state, Handler handler,
                                                            const Fallback& fallback) {
    if constexpr (has_own_executor<Handler>) {
        auto node = std::make_shared<AsyncWaitNode<Result, Payload, Handler>>(std::move(handler));
        node->attach(state, node);
        return node;
    } else {
        static_assert(!std::is_same_v<Fallback, NoFallback>,
                      "this handler has no executor: pass one to the async_ operation or bind one");
        if constexpr (!std::is_same_v<Fallback, NoFallback>) {
            using Bound = asio::executor_binder<Handler, Fallback>;
            auto node = std::make_shared<AsyncWaitNode<Result, Payload, Bound>>(asio::bind_executor(fallback, std::move(handler)));
            node->attach(state, node);
            return node;
        }
    }
}

// A wait that belongs to no primitive (a blocking job's caller): registered
// with its context only.
template <typename Result, typename Handler>
std::shared_ptr<WaitNode<Result>> make_context_wait(Handler handler) {
    auto node = std::make_shared<AsyncWaitNode<Result, std::nullptr_t, Handler>>(std::move(handler));
    node->attach_context(node);
    return node;
}

// Unlinks `node` from `list` under `mutex` and, when it was still waiting,
// completes it with `operation_aborted` and `aborted` as the result.
template <typename Mutex, typename Result, typename Payload>
void cancel_in(Mutex& mutex, WaitList<Result, Payload>& list, WaitNode<Result, Payload>* node, Result aborted) {
    typename WaitList<Result, Payload>::Ptr owned;
    {
        std::lock_guard lock(mutex);
        owned = list.remove(node);
    }
    if (owned) {
        owned->complete(owned, asio::error::operation_aborted, std::move(aborted));
    }
}

}  // namespace zenk::async::detail
