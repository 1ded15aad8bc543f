#include "corvane/inbox/persistent_turn.hpp"

#include <atomic>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "corvane/api/client.hpp"
#include "corvane/inbox/realtime_channel.hpp"
#include "corvane/inbox/stream_send.hpp"
#include "corvane/runner/pty_runner.hpp"

namespace corvane::inbox {
namespace {

namespace asio = boost::asio;

// Waits on the calling (non-runtime) thread for a task run on the runtime.
template <class T>
T run_on(const asio::any_io_executor& executor, Task<T> task) {
    return asio::co_spawn(executor, std::move(task), asio::use_future).get();
}

class SocketTurnStream final : public TurnStream {
public:
    SocketTurnStream(asio::any_io_executor executor, std::unique_ptr<RealtimeSocket> socket,
                     const FreshRunContext& context)
        : executor_(std::move(executor)), socket_(std::move(socket)), context_(context) {}

    Result<void> send_chunk(std::string_view kind, std::string_view text, std::int64_t seq) override {
        return run_on(executor_, send_stream_chunk_recorded(*socket_, *context_.config, context_.journal,
                                                            context_.job_id, context_.thread_id,
                                                            static_cast<std::uint64_t>(seq), std::string(kind),
                                                            std::string(text)));
    }
    Result<std::optional<RunnerControlPrompt>> poll_control() override {
        return run_on(executor_, poll_runner_realtime_control(*socket_, *context_.config, context_.job_id));
    }

private:
    asio::any_io_executor executor_;
    std::unique_ptr<RealtimeSocket> socket_;
    const FreshRunContext& context_;
};

}  // namespace

Task<Result<LocalRunnerOutput>> run_persistent_turn(PtyPersistentRunner& runner, std::string prompt,
                                                    std::string contextual_prompt, FreshRunContext context) {
    asio::any_io_executor executor = co_await asio::this_coro::executor;
    static const std::atomic<bool> kNever{false};
    const std::atomic<bool>& shutdown = context.shutdown ? *context.shutdown : kNever;
    TurnStreamConnector connect = [&]() -> Result<std::unique_ptr<TurnStream>> {
        auto socket = run_on(executor, connect_realtime_stream(context.runner_session_id, context.runner,
                                                               *context.client, *context.config));
        if (!socket) return std::unexpected(std::move(socket.error()));
        return std::unique_ptr<TurnStream>(new SocketTurnStream(executor, std::move(*socket), context));
    };

    std::atomic<bool> done{false};
    std::optional<Result<LocalRunnerOutput>> outcome;
    std::thread turn([&] {
        outcome.emplace(runner.run_job_streaming(context.job_id, prompt, contextual_prompt, connect, shutdown));
        done.store(true, std::memory_order_release);
    });
    asio::steady_timer timer(executor);
    while (!done.load(std::memory_order_acquire)) {
        timer.expires_after(std::chrono::milliseconds(20));
        co_await timer.async_wait(asio::use_awaitable);
    }
    turn.join();
    Result<LocalRunnerOutput> result = std::move(*outcome);
    co_return result;
}

}  // namespace corvane::inbox
