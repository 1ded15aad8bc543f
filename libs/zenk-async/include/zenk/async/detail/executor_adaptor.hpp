// An executor that runs its functions through another executor, with a
// policy around each submission.
//
// `ExecutorAdaptor<Inner, Policy>` answers every query as `Inner` does and
// keeps the policy across `require` and `prefer`, so it can stand wherever
// `Inner` does (inside an `any_io_executor` as well). Its `execute` hands the
// function to `policy.execute(inner, f)`, which submits it (wrapped or not)
// to `inner`. The lock checks use it to know which task a thread runs
// (task_set.cpp).
//
// Thread-safety: as `Inner` and the policy (copied with the executor).
#pragma once

#include <type_traits>
#include <utility>

#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

namespace zenk::async::detail {

template <typename Inner, typename Policy>
class ExecutorAdaptor {
public:
    ExecutorAdaptor(Inner inner, Policy policy) : inner_(std::move(inner)), policy_(std::move(policy)) {}

    const Inner& inner() const noexcept { return inner_; }
    const Policy& policy() const noexcept { return policy_; }

    template <typename Property>
        requires boost::asio::can_query<const Inner&, const Property&>::value
    decltype(auto) query(const Property& property) const noexcept {
        return boost::asio::query(inner_, property);
    }

    template <typename Property>
        requires boost::asio::can_require<const Inner&, const Property&>::value
    auto require(const Property& property) const {
        return adapt(boost::asio::require(inner_, property));
    }

    template <typename Property>
        requires boost::asio::can_prefer<const Inner&, const Property&>::value
    auto prefer(const Property& property) const {
        return adapt(boost::asio::prefer(inner_, property));
    }

    template <typename Function>
    void execute(Function&& f) const {
        policy_.execute(inner_, std::forward<Function>(f));
    }

    friend bool operator==(const ExecutorAdaptor& a, const ExecutorAdaptor& b) noexcept {
        return a.inner_ == b.inner_ && a.policy_ == b.policy_;
    }
    friend bool operator!=(const ExecutorAdaptor& a, const ExecutorAdaptor& b) noexcept { return !(a == b); }

private:
    template <typename Other>
    ExecutorAdaptor<std::decay_t<Other>, Policy> adapt(Other&& other) const {
        return ExecutorAdaptor<std::decay_t<Other>, Policy>(std::forward<Other>(other), policy_);
    }

    Inner inner_;
    Policy policy_;
};

}  // namespace zenk::async::detail
