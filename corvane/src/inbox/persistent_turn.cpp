/*
 * Runs one turn on a persistent runner while streaming its output over a realtime socket. A PTY
 * runner blocks, so its turn gets a thread of its own and its stream object sends each socket
 * operation back to the runtime and waits; the other runner is a coroutine and awaits the socket
 * directly. Both get a connector, so the runner decides when the socket is opened. The streams and
 * connectors refer to the context held in the turn's coroutine frame, so they must not outlive the
 * turn.
 */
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
#include "corvane/runner/persistent_runner.hpp"
#include "corvane/runner/pty_runner.hpp"
#include "corvane/runner/turn_loop.hpp"
#include "corvane/runner/zenk_runner.hpp"

namespace corvane::inbox {
namespace {

namespace asio = boost::asio;

// Waits on the calling (non-runtime) thread for a task run on the runtime.
template <class T>
T run_on(const asio::any_io_executor& executor, Task<T> task) {
    // Blocks until the task ends, and rethrows an exception the task threw. Called on a runtime
    // thread, it could wait forever for work that this very thread should be running.
    return asio::co_spawn(executor, std::move(task), asio::use_future).get();
}

class SocketTurnStream final : public TurnStream {
public:
    // Owns the socket but only borrows the context, which must outlive the stream. The context's
    // config pointer must not be null.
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

// The same connection for a turn that runs on the runtime itself.
class AsyncSocketTurnStream final : public AsyncTurnStream {
public:
    AsyncSocketTurnStream(std::unique_ptr<RealtimeSocket> socket, const FreshRunContext& context)
        : socket_(std::move(socket)), context_(context) {}

    // Kind and text come by value because the coroutine may suspend during the send; views like
    // those in the blocking stream could dangle by the time it resumes.
    Task<Result<void>> send_chunk(std::string kind, std::string text, std::int64_t seq) override {
        std::string job_id = context_.job_id;
        std::optional<std::string> thread_id = context_.thread_id;
        co_return co_await send_stream_chunk_recorded(*socket_, *context_.config, context_.journal, job_id, thread_id,
                                                      static_cast<std::uint64_t>(seq), kind, text);
    }
    Task<Result<std::optional<RunnerControlPrompt>>> poll_control() override {
        std::string job_id = context_.job_id;
        co_return co_await poll_runner_realtime_control(*socket_, *context_.config, job_id);
    }

private:
    std::unique_ptr<RealtimeSocket> socket_;
    const FreshRunContext& context_;
};

}  // namespace

// The context is a by-value parameter, so it lives in this coroutine's frame and the reference
// captured by the connector stays valid until the turn has finished.
Task<Result<LocalRunnerOutput>> run_persistent_turn(PersistentRunner& runner, std::string prompt,
                                                    std::string contextual_prompt, FreshRunContext context) {
    // Stands in when the caller passes no shutdown flag. It is static so the reference stays valid
    // for as long as anything holds it, and it is never set.
    static const std::atomic<bool> kNever{false};
    const std::atomic<bool>& shutdown = context.shutdown ? *context.shutdown : kNever;
    // The reference taken above points at the flag, not into the context, so moving the context on
    // does not disturb it.
    if (auto* pty = runner.pty()) {
        co_return co_await run_pty_persistent_turn(*pty, std::move(prompt), std::move(contextual_prompt),
                                                   std::move(context));
    }
    // The zenk runner's turn is a coroutine on the daemon's runtime: the
    // client library is asynchronous.
    AsyncTurnStreamConnector connect = [&context]() -> Task<Result<std::unique_ptr<AsyncTurnStream>>> {
        std::string session_id = context.runner_session_id;
        auto socket = co_await connect_realtime_stream(session_id, context.runner, *context.client, *context.config);
        if (!socket) co_return std::unexpected(std::move(socket.error()));
        co_return std::unique_ptr<AsyncTurnStream>(new AsyncSocketTurnStream(std::move(*socket), context));
    };
    std::string job_id = context.job_id;
    co_return co_await runner.zenk()->run_job_streaming(job_id, prompt, contextual_prompt, connect, shutdown);
}

Task<Result<LocalRunnerOutput>> run_pty_persistent_turn(PtyPersistentRunner& runner, std::string prompt,
                                                        std::string contextual_prompt, FreshRunContext context) {
    // Captured here because the turn's thread is not part of the runtime and has no executor of
    // its own to ask for.
    asio::any_io_executor executor = co_await asio::this_coro::executor;
    static const std::atomic<bool> kNever{false};
    const std::atomic<bool>& shutdown = context.shutdown ? *context.shutdown : kNever;
    // Called from the turn's thread, where blocking on the connection is harmless: the runtime
    // stays free to carry it out.
    TurnStreamConnector connect = [&]() -> Result<std::unique_ptr<TurnStream>> {
        auto socket = run_on(executor, connect_realtime_stream(context.runner_session_id, context.runner,
                                                               *context.client, *context.config));
        if (!socket) return std::unexpected(std::move(socket.error()));
        return std::unique_ptr<TurnStream>(new SocketTurnStream(executor, std::move(*socket), context));
    };

    // The thread writes outcome first and then sets done with release order; the loop below reads
    // done with acquire order. Seeing true therefore guarantees that the outcome is complete.
    std::atomic<bool> done{false};
    std::optional<Result<LocalRunnerOutput>> outcome;
    // The thread uses the prompts, context, connector and outcome by reference from this
    // coroutine's frame, so the frame must stay alive until the join.
    std::thread turn([&] {
        outcome.emplace(runner.run_job_streaming(context.job_id, prompt, contextual_prompt, connect, shutdown));
        done.store(true, std::memory_order_release);
    });
    asio::steady_timer timer(executor);
    // Checks every 20 milliseconds and suspends in between. Joining straight away would block a
    // runtime thread that the turn's own socket operations may need.
    while (!done.load(std::memory_order_acquire)) {
        timer.expires_after(std::chrono::milliseconds(20));
        co_await timer.async_wait(asio::use_awaitable);
    }
    // The thread has nothing left to do after setting done, so this returns almost at once. It
    // must come before the frame and the variables shared with the thread go away.
    turn.join();
    Result<LocalRunnerOutput> result = std::move(*outcome);
    co_return result;
}

}  // namespace corvane::inbox
