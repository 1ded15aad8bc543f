// Throughput of the zenk-async channels and of the async mutex.
//
// Channel: values per second from one or several producer threads to one
// consumer task, and a same-thread send/receive loop. Mutex: lock/unlock
// pairs per second without contention (fast path, and the awaited path) and
// with several tasks on two io_contexts plus plain threads contending.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/async_mutex.hpp"
#include "zenk/async/channel.hpp"

namespace {

namespace asio = boost::asio;
using zenk::async::AsyncMutex;

struct Rethrow {
    void operator()(std::exception_ptr e) const {
        if (e) {
            std::rethrow_exception(e);
        }
    }
};

constexpr int kBatch = 100000;

// Producers on their own threads, one consumer task waiting in recv.
void BM_ChannelProducerThreads(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    const int per_producer = kBatch / producers;
    for (auto _ : state) {
        auto [tx, rx] = zenk::async::unbounded_channel<int>();
        asio::io_context ctx;
        long sum = 0;
        asio::co_spawn(
            ctx,
            [&]() -> asio::awaitable<void> {
                while (auto v = co_await rx.recv()) {
                    sum += *v;
                }
            },
            Rethrow{});
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([per_producer, tx = tx] {
                for (int i = 0; i < per_producer; ++i) {
                    (void)tx.send(i);
                }
            });
        }
        { auto gone = std::move(tx); }
        ctx.run();
        for (auto& t : threads) {
            t.join();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * per_producer * producers);
}
BENCHMARK(BM_ChannelProducerThreads)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// Bounded channel of 64 (the client library's queue) with producer threads.
void BM_BoundedChannelProducerThreads(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    const int per_producer = kBatch / producers;
    for (auto _ : state) {
        auto [tx, rx] = zenk::async::bounded_channel<int>(64);
        asio::io_context consumer;
        long sum = 0;
        asio::co_spawn(
            consumer,
            [&]() -> asio::awaitable<void> {
                while (auto v = co_await rx.recv()) {
                    sum += *v;
                }
            },
            Rethrow{});
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([per_producer, tx = tx] {
                asio::io_context ctx;
                asio::co_spawn(
                    ctx,
                    [&]() -> asio::awaitable<void> {
                        for (int i = 0; i < per_producer; ++i) {
                            (void)co_await tx.send(i);
                        }
                    },
                    Rethrow{});
                ctx.run();
            });
        }
        { auto gone = std::move(tx); }
        consumer.run();
        for (auto& t : threads) {
            t.join();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * per_producer * producers);
}
BENCHMARK(BM_BoundedChannelProducerThreads)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// One task sends and receives on the same thread (the handler-to-task path).
void BM_ChannelSameThread(benchmark::State& state) {
    auto [tx, rx] = zenk::async::unbounded_channel<int>();
    asio::io_context ctx;
    for (auto _ : state) {
        asio::co_spawn(
            ctx,
            [&]() -> asio::awaitable<void> {
                for (int i = 0; i < kBatch; ++i) {
                    (void)tx.send(i);
                    auto v = co_await rx.recv();
                    benchmark::DoNotOptimize(v);
                }
            },
            Rethrow{});
        ctx.run();
        ctx.restart();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ChannelSameThread)->Unit(benchmark::kMillisecond);

// Uncontended: try_lock / guard release.
void BM_MutexTryLockUncontended(benchmark::State& state) {
    AsyncMutex mutex;
    for (auto _ : state) {
        auto guard = mutex.try_lock();
        benchmark::DoNotOptimize(guard);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexTryLockUncontended);

// Uncontended: co_await lock() inside a task (fast path through the coroutine).
void BM_MutexAwaitLockUncontended(benchmark::State& state) {
    AsyncMutex mutex;
    asio::io_context ctx;
    for (auto _ : state) {
        asio::co_spawn(
            ctx,
            [&]() -> asio::awaitable<void> {
                for (int i = 0; i < kBatch; ++i) {
                    auto guard = co_await mutex.lock();
                    benchmark::DoNotOptimize(guard);
                }
            },
            Rethrow{});
        ctx.run();
        ctx.restart();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MutexAwaitLockUncontended)->Unit(benchmark::kMillisecond);

// Baseline: std::mutex lock/unlock uncontended.
void BM_StdMutexUncontended(benchmark::State& state) {
    std::mutex mutex;
    for (auto _ : state) {
        std::lock_guard lock(mutex);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMutexUncontended);

// Contended: `tasks` tasks on each of two io_contexts (two threads) plus two
// plain threads using lock_blocking, all incrementing one counter.
void BM_MutexContended(benchmark::State& state) {
    const int tasks = static_cast<int>(state.range(0));
    constexpr int per_worker = 5000;
    long total_ops = 0;
    for (auto _ : state) {
        AsyncMutex mutex;
        long counter = 0;
        std::vector<std::thread> threads;
        for (int c = 0; c < 2; ++c) {
            threads.emplace_back([&] {
                asio::io_context ctx;
                for (int t = 0; t < tasks; ++t) {
                    asio::co_spawn(
                        ctx,
                        [&]() -> asio::awaitable<void> {
                            for (int i = 0; i < per_worker; ++i) {
                                auto guard = co_await mutex.lock();
                                ++counter;
                            }
                        },
                        Rethrow{});
                }
                ctx.run();
            });
        }
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < per_worker; ++i) {
                    auto guard = mutex.lock_blocking();
                    ++counter;
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        total_ops += counter;
        benchmark::DoNotOptimize(counter);
    }
    state.SetItemsProcessed(total_ops);
}
BENCHMARK(BM_MutexContended)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// Contended, one io_context: tasks that hold the lock across a yield, so
// every lock after the first is a queued hand-off (the server's pattern).
void BM_MutexHandOffOneContext(benchmark::State& state) {
    const int tasks = static_cast<int>(state.range(0));
    constexpr int per_task = 2000;
    for (auto _ : state) {
        AsyncMutex mutex;
        asio::io_context ctx;
        for (int t = 0; t < tasks; ++t) {
            asio::co_spawn(
                ctx,
                [&]() -> asio::awaitable<void> {
                    for (int i = 0; i < per_task; ++i) {
                        auto guard = co_await mutex.lock();
                        co_await asio::post(ctx, asio::use_awaitable);
                    }
                },
                Rethrow{});
        }
        ctx.run();
    }
    state.SetItemsProcessed(state.iterations() * tasks * per_task);
}
BENCHMARK(BM_MutexHandOffOneContext)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
