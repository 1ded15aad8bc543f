/*
 * Runs an agent program once on a prompt and streams its output over a realtime socket while it
 * works. Two front functions prepare a command and hand it to run_review_command_streaming. There,
 * two detached threads turn the agent's stdout and stderr into events on a shared queue. A
 * coroutine loop takes them off one at a time, between looks at the shutdown flag, control
 * messages and the clock. Chunks carry a running number, seq. The socket is connected before the
 * agent starts, and the readers run before the prompt is written.
 */
#include "corvane/inbox/fresh_run.hpp"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/as_tuple.hpp>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "corvane/api/client.hpp"
#include "corvane/inbox/agent_process.hpp"
#include "corvane/inbox/realtime_channel.hpp"
#include "corvane/inbox/stream_send.hpp"
#include "corvane/output/console.hpp"
#include "corvane/runner/agent_output.hpp"
#include "zenk/text/float_format.hpp"
#include "zenk/text/os_error.hpp"
#include "zenk/text/utf8.hpp"

namespace corvane::inbox {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest one turn of the run loop waits for output, and so about how long a silent agent can
// delay the next look at shutdown and control messages.
constexpr auto kEventWait = milliseconds(250);
constexpr auto kEventSlice = milliseconds(10);
// Text is held back until it reaches kFlushBytes or this much time has passed since the last send,
// so that many short lines share a chunk.
constexpr auto kFlushEvery = milliseconds(150);
constexpr std::size_t kFlushBytes = 2048;
constexpr std::size_t kStdoutBuffer = 8192;
constexpr std::size_t kStderrPiece = 2048;
constexpr std::int32_t kInterruptedExit = 130;

struct StdoutLine {
    std::string bytes;
};
struct StderrPiece {
    std::string bytes;
};
using RunnerStreamEvent = std::variant<StdoutLine, StderrPiece>;

// The queue between the two reader threads and the run. Shared, so that a
// reader the run stopped waiting for can finish on its own.
struct EventQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<RunnerStreamEvent> events;
    // Must match the number of reader threads started. With a higher count the queue would never
    // report closed; with a lower one it could close while a reader still has output.
    int readers_running = 2;

    void push(RunnerStreamEvent event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        changed.notify_all();
    }
    void reader_done() {
        std::lock_guard lock(mutex);
        --readers_running;
        changed.notify_all();
    }
    // An event, or nothing: `closed` tells whether both readers have ended.
    std::optional<RunnerStreamEvent> try_pop(bool& closed) {
        std::lock_guard lock(mutex);
        // Closed needs both conditions: events left by readers that have ended must still be
        // handed out first. An event and closed therefore never come together.
        closed = events.empty() && readers_running == 0;
        if (events.empty()) return std::nullopt;
        auto event = std::move(events.front());
        events.pop_front();
        return event;
    }
    // True when both readers ended within `bound`.
    bool wait_readers(milliseconds bound) {
        // Blocks the calling thread for up to the bound. It waits for the readers, not for an
        // empty queue.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, bound, [&] { return readers_running == 0; });
    }
};

ssize_t read_some(int fd, char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd, buffer, size);
        // A signal that interrupts the read is no end of output, so it is tried again. Callers get
        // 0 at the end and a negative number on error, and stop on both.
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Cuts stdout into lines, each with its line feed, and carries an unfinished line over to the next
// read. Reads of "ab\ncd" and "e\n" give the events "ab\n" and "cde\n". It owns the descriptor and
// closes it.
void read_stdout_lines(int fd, std::shared_ptr<EventQueue> queue) {
    std::string buffer(kStdoutBuffer, '\0');
    std::string line;
    for (;;) {
        ssize_t n = read_some(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        std::string_view got(buffer.data(), static_cast<std::size_t>(n));
        while (!got.empty()) {
            auto end = got.find('\n');
            if (end == std::string_view::npos) {
                line.append(got);
                break;
            }
            line.append(got.substr(0, end + 1));
            got.remove_prefix(end + 1);
            queue->push(StdoutLine{std::exchange(line, {})});
        }
    }
    // Output that ends without a line feed still delivers its last line.
    if (!line.empty()) queue->push(StdoutLine{std::move(line)});
    ::close(fd);
    // Comes after the last push; otherwise the run could see a closed queue and miss that line.
    queue->reader_done();
}

// Passes stderr on in pieces as they are read. A piece may end inside a line or a character, which
// does no harm because the run just joins them again.
void read_stderr_pieces(int fd, std::shared_ptr<EventQueue> queue) {
    char buffer[kStderrPiece];
    for (;;) {
        ssize_t n = read_some(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        queue->push(StderrPiece{std::string(buffer, static_cast<std::size_t>(n))});
    }
    ::close(fd);
    queue->reader_done();
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // The agent closed its input (or already ended) without reading
            // all of it: its output and exit status tell what happened.
            if (errno == EPIPE) return {};
            return fail(zenk::text::os_error_message(errno));
        }
        // A pipe may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Ends the agent's group and gives the readers a bounded time to see the end.
void stop_agent(AgentProcess& process, EventQueue& queue, const FreshRunLimits& limits) {
    (void)process.stop_group(limits.stop_grace);
    (void)queue.wait_readers(limits.reader_bound);
}

// An agent ended by a signal has no exit code and gives nothing; one that calls exit(3) gives 3.
std::optional<std::int32_t> exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

Task<void> sleep_for(milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(duration);
    // as_tuple returns a timer error as a value instead of throwing it, and the result is ignored:
    // the sleep just ends early.
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// The next reader event within `limit`; nothing when none came (`closed`
// tells whether none ever will).
Task<std::optional<RunnerStreamEvent>> next_event(std::shared_ptr<EventQueue> queue, milliseconds limit, bool* closed) {
    auto deadline = Clock::now() + limit;
    for (;;) {
        auto event = queue->try_pop(*closed);
        // Polls in short sleeps because waiting on the condition variable would block the
        // executor's thread. The queue is tried before the deadline is checked, so even a zero
        // limit gets one look.
        if (event || *closed || Clock::now() >= deadline) co_return event;
        co_await sleep_for(kEventSlice);
    }
}

std::string seconds_label(Clock::duration elapsed) {
    double seconds = std::chrono::duration<double>(elapsed).count();
    char text[32];
    // One decimal place: 12340 ms gives "12.3s".
    std::snprintf(text, sizeof text, "%.1fs", seconds);
    return text;
}

}  // namespace

Task<Result<LocalRunnerOutput>> run_builtin_review_streaming(RunnerKind kind, std::string workspace,
                                                             std::string prompt, std::optional<std::string> model,
                                                             bool allow_codex_mcp, FreshRunContext context) {
    std::optional<std::string_view> model_view;
    if (model) model_view = *model;
    // Has to come before the prompt is moved below, since most agents get a copy of it in their
    // arguments. model_view points into model, which lives in this coroutine until it ends.
    PreparedCommand command = build_builtin_review_command(kind, workspace, prompt, model_view, allow_codex_mcp);
    std::string label(builtin_runner_label(kind));
    auto outcome = co_await run_review_command_streaming(std::move(command), std::move(prompt), kind,
                                                         std::move(label), std::move(context));
    co_return outcome;
}

Task<Result<LocalRunnerOutput>> run_command_review_streaming(std::vector<std::string> command, std::string workspace,
                                                             std::string prompt, FreshRunContext context) {
    // front() on an empty vector is undefined, so this check must stay first.
    if (command.empty()) co_return fail("--runner-command requires at least one command token");
    PreparedCommand prepared;
    prepared.program = command.front();
    // The first token is the program and the rest its arguments: {"agent", "--fast"} runs agent
    // with --fast. No shell is involved in this split.
    prepared.args.assign(command.begin() + 1, command.end());
    prepared.working_directory = std::move(workspace);
    prepared.prompt_on_stdin = true;
    std::string label = command.front();
    // Without a display kind, the output is shown under no particular agent's format.
    auto outcome = co_await run_review_command_streaming(std::move(prepared), std::move(prompt), std::nullopt,
                                                         std::move(label), std::move(context));
    co_return outcome;
}

Task<Result<LocalRunnerOutput>> run_review_command_streaming(PreparedCommand command, std::string prompt,
                                                             std::optional<RunnerKind> display_kind,
                                                             std::string label, FreshRunContext context) {
    const InboxConfig& config = *context.config;
    // Connecting first means that a failure here leaves no running agent to stop.
    auto connected =
        co_await connect_realtime_stream(context.runner_session_id, context.runner, *context.client, config);
    if (!connected) co_return std::unexpected(std::move(connected.error()));
    std::unique_ptr<RealtimeSocket> socket = std::move(*connected);

    auto started = AgentProcess::start(command);
    if (!started) co_return std::unexpected(std::move(started.error()));
    std::unique_ptr<AgentProcess> process = std::move(*started);

    // The descriptors now belong to this function, until the reader threads take them over and
    // close them.
    int out_fd = process->take_stdout();
    int err_fd = process->take_stderr();
    if (out_fd < 0) co_return fail("failed to open codex stdout");
    if (err_fd < 0) {
        ::close(out_fd);
        co_return fail("failed to open codex stderr");
    }
    // The readers run before the prompt goes in, so an agent that prints a
    // lot before reading all of it cannot stall on a full pipe.
    auto queue = std::make_shared<EventQueue>();
    // The threads are detached and hold their own share of the queue, so they may outlive this run
    // if stop_agent gives up waiting for them.
    std::thread(read_stdout_lines, out_fd, queue).detach();
    std::thread(read_stderr_pieces, err_fd, queue).detach();

    if (command.prompt_on_stdin) {
        if (process->stdin_fd() < 0) {
            stop_agent(*process, *queue, context.limits);
            co_return fail("failed to open runner stdin");
        }
        // A child that exits without reading its input must not kill us.
        std::signal(SIGPIPE, SIG_IGN);
        if (auto written = write_all(process->stdin_fd(), prompt); !written) {
            stop_agent(*process, *queue, context.limits);
            co_return std::unexpected(std::move(written.error()));
        }
    }
    // Done even when the prompt was an argument: an agent that reads stdin to its end would
    // otherwise wait for ever.
    process->close_stdin();

    const std::string& job_id = context.job_id;
    // The text may go out as several chunks, so the result is the next free number and the caller
    // must store it in seq. Single status chunks use one number, and the caller adds one.
    auto send_text = [&](std::uint64_t seq, std::string kind, std::string text) {
        return send_stream_text_chunks_recorded(*socket, config, context.journal, job_id, context.thread_id, seq,
                                                std::move(kind), std::move(text));
    };

    std::uint64_t seq = 0;
    std::string collected_stdout;
    std::string collected_stderr;
    std::string pending;
    std::size_t streamed = 0;
    bool paused_notice_added = false;
    auto start = Clock::now();
    auto last_send = start;
    auto last_status = start;

    // The opening status takes number 0. From here on the agent is running, so a failed send has
    // to stop it before returning.
    if (auto opened = co_await send_stream_chunk_recorded(*socket, config, context.journal, job_id, context.thread_id,
                                                          seq, "status", "Running " + label + "...");
        !opened) {
        stop_agent(*process, *queue, context.limits);
        co_return std::unexpected(std::move(opened.error()));
    }
    seq = 1;

    // Each turn checks shutdown, then control messages, then takes at most one event, and last
    // sends a due status and due text.
    for (;;) {
        if (context.shutdown && context.shutdown->load(std::memory_order_acquire)) {
            output::print("\rQuit     : stopping " + label + " for daemon shutdown\n");
            stop_agent(*process, *queue, context.limits);
            // Ends without an exit code and as not successful. Nothing more is sent, and text
            // still pending is dropped.
            co_return LocalRunnerOutput{"Runner shutdown requested before this job completed.", "", std::nullopt,
                                        false};
        }

        auto control = co_await poll_runner_realtime_control(*socket, config, job_id);
        if (!control) {
            stop_agent(*process, *queue, context.limits);
            co_return std::unexpected(std::move(control.error()));
        }
        // The agent is stopped before the note is sent, so a failed send below has no process left
        // to end. The output collected so far is replaced by the note.
        if (*control && std::holds_alternative<InterruptControl>(**control)) {
            output::print("\rState     : " + job_id + " interrupted\n");
            stop_agent(*process, *queue, context.limits);
            std::string note = "Stop sent to " + label + "; local CLI run interrupted.";
            auto sent = co_await send_stream_chunk_recorded(*socket, config, context.journal, job_id,
                                                            context.thread_id, seq, "status", note);
            if (!sent) co_return std::unexpected(std::move(sent.error()));
            co_return LocalRunnerOutput{std::move(note), "", kInterruptedExit, false};
        }
        // A control message that is no interrupt gets an answer, and the run goes on.
        if (*control) {
            std::string note = "Steering is only available in persistent mode. This " + label +
                               " run is a one-shot fresh process.";
            auto sent = co_await send_stream_chunk_recorded(*socket, config, context.journal, job_id,
                                                            context.thread_id, seq, "status", std::move(note));
            if (!sent) {
                stop_agent(*process, *queue, context.limits);
                co_return std::unexpected(std::move(sent.error()));
            }
            ++seq;
        }

        bool closed = false;
        auto event = co_await next_event(queue, kEventWait, &closed);
        // Both readers have ended and the queue is empty, so no output can follow. Whatever is
        // pending goes out now, whatever its size or age.
        if (closed) {
            if (!pending.empty()) {
                auto next = co_await send_text(seq, "stdout", std::exchange(pending, {}));
                if (!next) {
                    stop_agent(*process, *queue, context.limits);
                    co_return std::unexpected(std::move(next.error()));
                }
                seq = *next;
            }
            auto status = process->wait();
            if (!status) co_return std::unexpected(std::move(status.error()));
            // The result holds the full output as raw bytes; the streaming budget does not shorten
            // it. Success means a status of exactly 0, so exit code 3 or death by a signal counts
            // as failure.
            co_return LocalRunnerOutput{std::move(collected_stdout), std::move(collected_stderr),
                                        exit_code_of(*status), *status == 0};
        }
        if (event) {
            if (auto* line = std::get_if<StdoutLine>(&*event)) {
                collected_stdout += line->bytes;
                std::string text = zenk::text::decode_utf8_lossy(line->bytes);
                // One line can yield several display events, or none.
                for (auto& display : stdout_display_events(display_kind, text)) {
                    if (display.stream == "command_event") {
                        // Text that came before the command event is sent first, so that the
                        // reader sees both in the order the agent produced them.
                        if (!pending.empty()) {
                            auto next = co_await send_text(seq, "stdout", std::exchange(pending, {}));
                            if (!next) {
                                stop_agent(*process, *queue, context.limits);
                                co_return std::unexpected(std::move(next.error()));
                            }
                            seq = *next;
                            last_send = Clock::now();
                        }
                        auto next = co_await send_text(seq, std::string(display.stream), std::move(display.text));
                        if (!next) {
                            stop_agent(*process, *queue, context.limits);
                            co_return std::unexpected(std::move(next.error()));
                        }
                        seq = *next;
                        // Command events skip the code below, so they neither use up the budget
                        // nor stop when it is spent.
                        continue;
                    }
                    if (streamed < kFreshStreamBudget) {
                        // With 10 bytes of budget left, a text of 25 bytes is cut to its first 10.
                        // The cut can fall inside a UTF-8 character, so the piece is decoded again
                        // to stay valid text.
                        std::size_t take = std::min(display.text.size(), kFreshStreamBudget - streamed);
                        pending += zenk::text::decode_utf8_lossy(std::string_view(display.text).substr(0, take));
                        streamed += take;
                    } else if (!display.text.empty() && !paused_notice_added) {
                        // Added once, with the first non-empty text that comes after the budget is
                        // spent, not with the text that was cut.
                        pending += kStreamPausedNotice;
                        paused_notice_added = true;
                    }
                }
            } else {
                // Stderr is not streamed; it is returned with the result.
                collected_stderr += std::get<StderrPiece>(*event).bytes;
            }
        }

        auto now = Clock::now();
        // Depends on time alone, so it is sent even while the agent is printing.
        if (now - last_status >= context.limits.status_every) {
            auto sent = co_await send_stream_chunk_recorded(*socket, config, context.journal, job_id,
                                                            context.thread_id, seq, "status",
                                                            "Still running " + label + "... " +
                                                                seconds_label(now - start));
            if (!sent) {
                stop_agent(*process, *queue, context.limits);
                co_return std::unexpected(std::move(sent.error()));
            }
            ++seq;
            last_status = now;
        }
        // Either limit is enough. 3000 bytes go at once, and 300 bytes go if the last send was 160
        // ms ago, but wait if it was 40 ms ago.
        if (!pending.empty() && (pending.size() >= kFlushBytes || now - last_send >= kFlushEvery)) {
            auto next = co_await send_text(seq, "stdout", std::exchange(pending, {}));
            if (!next) {
                stop_agent(*process, *queue, context.limits);
                co_return std::unexpected(std::move(next.error()));
            }
            seq = *next;
            // Read again rather than taken from now, because the send itself takes time and would
            // shorten the next interval.
            last_send = Clock::now();
        }
    }
}

}  // namespace corvane::inbox
