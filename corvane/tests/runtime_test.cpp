#include "corvane/runtime.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

// Completes each operation from a worker thread, as the HTTP transport
// does: the result is posted back to the waiter's executor, and the
// cancellation slot is cleared there.
class ForeignCompleter {
public:
    ForeignCompleter() : worker_([this] { run(); }) {}
    ~ForeignCompleter() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        worker_.join();
    }

    Task<int> operation() {
        auto initiation = [this](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
            if (slot.is_connected()) slot.assign([](asio::cancellation_type) {});
            {
                std::lock_guard lock(mutex_);
                pending_.emplace_back([handler = std::move(handler), home, slot]() mutable {
                    asio::post(home, [handler = std::move(handler), slot]() mutable {
                        if (slot.is_connected()) slot.clear();
                        std::move(handler)(1);
                    });
                });
            }
            wake_.notify_one();
        };
        co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(int)>(std::move(initiation),
                                                                                           asio::use_awaitable);
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            if (pending_.empty()) return;
            auto complete = std::move(pending_.front());
            pending_.pop_front();
            lock.unlock();
            complete();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::move_only_function<void()>> pending_;  // guarded by mutex_
    bool stopping_ = false;                                // guarded by mutex_
    std::thread worker_;
};

Task<void> short_wait() {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(std::chrono::microseconds(50));
    co_await timer.async_wait(asio::use_awaitable);
}

// Races a foreign completion against a timer, as the daemon races its job
// listing against the shutdown watch; returns how many the operation won.
Task<int> race_many(ForeignCompleter& completer, int rounds) {
    int won = 0;
    for (int i = 0; i < rounds; ++i) {
        auto raced = co_await (completer.operation() || short_wait());
        if (raced.index() == 0) ++won;
    }
    co_return won;
}

TEST(RootTask, RacesOnAThreadPoolStayOnOneThreadAtATime) {
    // On a pool without the strand, the loser's cancellation and its
    // completion met on two threads and corrupted the race's state within a
    // few hundred rounds (the sanitizers report it).
    ForeignCompleter completer;
    constexpr int kRounds = 3000;
    int won = run_root_task(race_many(completer, kRounds), 4, [](std::exception_ptr) { ADD_FAILURE(); });
    EXPECT_GE(won, 0);
    EXPECT_LE(won, kRounds);
}

TEST(RootTask, ReturnsTheRootsValueOrReportsItsException) {
    EXPECT_EQ(run_root_task([]() -> Task<int> { co_return 7; }(), 2, [](std::exception_ptr) { ADD_FAILURE(); }), 7);

    std::string reported;
    auto failing = []() -> Task<int> {
        throw std::runtime_error("root failed");
        co_return 0;
    };
    int status = run_root_task(failing(), 2, [&](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::runtime_error& e) {
            reported = e.what();
        }
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(reported, "root failed");
}

}  // namespace
}  // namespace corvane
