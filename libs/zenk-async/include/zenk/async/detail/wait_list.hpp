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
// a waiter on another `io_context` resumes on its own thread).
//
// Thread-safety: all list operations REQUIRE the owning primitive's mutex.
#pragma once

#include <cassert>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/system/error_code.hpp>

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

// A wait whose outcome goes to an Asio completion handler `void(error_code, Result)`.
template <typename Result, typename Payload, typename Handler>
class AsyncWaitNode final : public WaitNode<Result, Payload> {
public:
    using Base = WaitNode<Result, Payload>;

    explicit AsyncWaitNode(Handler handler)
        : handler_(std::move(handler)),
          work_(asio::prefer(asio::get_associated_executor(handler_),
                             asio::execution::outstanding_work.tracked)),
          slot_(asio::get_associated_cancellation_slot(handler_)) {}

    // Installs the cancellation handler; call before the node is linked, on
    // the thread that started the wait.
    template <typename State>
    void arm_cancellation(const std::shared_ptr<State>& state, const std::shared_ptr<AsyncWaitNode>& self) {
        if (slot_.is_connected()) {
            slot_.template emplace<CancelWait<State, Base>>(CancelWait<State, Base>{state, self});
        }
    }

    void complete(typename Base::Ptr self, error_code ec, Result result) override {
        auto work = work_;
        asio::post(work, [this, self = std::move(self), ec, result = std::move(result)]() mutable {
            if (slot_.is_connected()) {
                slot_.clear();
            }
            Handler handler = std::move(handler_);
            [[maybe_unused]] auto keep_busy = std::move(work_);  // released once the handler ran
            if constexpr (std::is_same_v<Result, Unit>) {
                std::move(handler)(ec);
            } else {
                std::move(handler)(ec, std::move(result));
            }
        });
    }

private:
    Handler handler_;
    typename asio::prefer_result<asio::associated_executor_t<Handler>,
                                 asio::execution::outstanding_work_t::tracked_t>::type work_;
    asio::associated_cancellation_slot_t<Handler> slot_;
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
        node->arm_cancellation(state, node);
        return node;
    } else {
        static_assert(!std::is_same_v<Fallback, NoFallback>,
                      "this handler has no executor: pass one to the async_ operation or bind one");
        if constexpr (!std::is_same_v<Fallback, NoFallback>) {
            using Bound = asio::executor_binder<Handler, Fallback>;
            auto node = std::make_shared<AsyncWaitNode<Result, Payload, Bound>>(asio::bind_executor(fallback, std::move(handler)));
            node->arm_cancellation(state, node);
            return node;
        }
    }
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
