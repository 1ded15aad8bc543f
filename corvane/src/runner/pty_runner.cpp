/*
 * Keeps one agent process running on a pseudo-terminal and turns its output into a screen that can
 * be searched for text. A detached thread reads the terminal and queues raw chunks in an
 * OutputChannel; the runner's owner takes them out, feeds the emulator and rereads the status
 * labels from the resulting screen. Input goes the other way, through write_bytes to the master
 * side. The emulator and labels change when the owner pulls chunks, so a screen is as fresh as the
 * last receive. The waiting loops therefore alternate between checking for an exit, receiving with
 * a short timeout and looking at the screen.
 */
#include "corvane/runner/pty_runner.hpp"

#include <sys/wait.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "corvane/child_spawn.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "corvane/runner/control_prompts.hpp"
#include "corvane/runner/screen_text.hpp"
#include "corvane/runner/status_labels.hpp"
#include "pty_runner_state.hpp"
#include "zenk/pty/child_command.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

constexpr std::string_view kUp = "\x1b[A";
constexpr std::string_view kDown = "\x1b[B";
// Upper bound for one blocking receive inside the wait loops, so that a silent agent still has its
// exit and the deadline checked about ten times a second.
constexpr std::chrono::milliseconds kWaitReceive{100};

Error io_error(const zenk::pty::IoError& error) { return Error(error.message()); }

// Body of the reader thread. It owns its own handle on the terminal and a share of the channel, so
// it touches nothing of the runner itself. A read error and a zero-length read both count as the
// end of the output, after which closing the channel tells the receiver that nothing more will
// come.
void read_output(zenk::pty::PtyIo reader, std::shared_ptr<OutputChannel> channel) {
    std::string buffer(4096, '\0');
    while (true) {
        auto n = reader.read(buffer);
        if (!n || *n == 0) break;
        // The buffer is reused for the next read, so the channel gets a copy of just the bytes
        // that were read.
        channel->send(buffer.substr(0, *n));
    }
    channel->close();
}

}  // namespace

void OutputChannel::send(std::string chunk) {
    {
        std::lock_guard lock(mutex_);
        chunks_.push_back(std::move(chunk));
    }
    // Notified after the lock is released, so the woken receiver does not run straight into a
    // mutex still held here.
    ready_.notify_one();
}

void OutputChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

// Never blocks. An empty result means that nothing is queued right now and does not tell an open
// channel from a closed one; receive makes that distinction.
std::optional<std::string> OutputChannel::try_receive() {
    std::lock_guard lock(mutex_);
    if (chunks_.empty()) return std::nullopt;
    std::string chunk = std::move(chunks_.front());
    chunks_.pop_front();
    return chunk;
}

OutputChannel::Received OutputChannel::receive(std::string& chunk, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups and returns at once if a chunk was queued or
    // the channel closed before the wait began.
    ready_.wait_for(lock, timeout, [this] { return !chunks_.empty() || closed_; });
    // Queued chunks come before the closed flag, so output sent before the end is not lost. With
    // two chunks queued on a closed channel, three calls give Chunk, Chunk, Disconnected. On
    // Timeout and Disconnected the caller's string is left untouched.
    if (!chunks_.empty()) {
        chunk = std::move(chunks_.front());
        chunks_.pop_front();
        return Received::Chunk;
    }
    return closed_ ? Received::Disconnected : Received::Timeout;
}

PtyPersistentRunner::PtyPersistentRunner(std::unique_ptr<State> state) : state_(std::move(state)) {}

PtyPersistentRunner::~PtyPersistentRunner() {
    if (!state_) return;
    // The agent leads its own session and process group; helpers it left
    // behind (also after it exited by itself) go with it, as a fresh run's do.
    auto& child = state_->child;
    (void)stop_child_group(child.pid(), child.exit_status(), kChildStopGrace);
}

// Starts the agent, then the reader thread, then builds the state around both. The first token is
// the program and the rest are its arguments. Without a kind, prompts are later typed as plain
// text instead of being wrapped as a paste.
Result<std::unique_ptr<PtyPersistentRunner>> PtyPersistentRunner::spawn(std::vector<std::string> command,
                                                                        std::string working_directory,
                                                                        std::optional<RunnerKind> kind) {
    if (command.empty()) return fail("--runner-command requires at least one command token");
    std::string program = command.front();
    zenk::pty::ChildCommand child(program);
    child.args(std::vector<std::string>(command.begin() + 1, command.end()))
        .env("TERM", "xterm-256color")
        .env("COLORTERM", "truecolor")
        .current_dir(std::move(working_directory))
        .size(zenk::TerminalSize{kColumns, kRows});
    auto spawned = child.spawn();
    if (!spawned) return fail(spawned.error().message());
    // The reader thread gets a duplicate of the master, so reading there and writing or resizing
    // here each have their own handle to close.
    auto reader_master = spawned->master.try_clone();
    if (!reader_master) return fail(reader_master.error().message());

    auto channel = std::make_shared<OutputChannel>();
    // Nobody joins this thread. The shared pointer it receives keeps the channel alive for as long
    // as it is still reading, even if the runner has been destroyed by then.
    std::thread(read_output, zenk::pty::PtyIo(std::move(*reader_master)), channel).detach();

    auto state = std::make_unique<State>(std::move(spawned->child), std::move(spawned->master));
    state->display_label = program;
    state->output = std::move(channel);
    state->kind = kind;
    return std::unique_ptr<PtyPersistentRunner>(new PtyPersistentRunner(std::move(state)));
}

const std::string& PtyPersistentRunner::display_label() const { return state_->display_label; }
std::optional<RunnerKind> PtyPersistentRunner::kind() const { return state_->kind; }
const std::optional<std::string>& PtyPersistentRunner::model_label() const { return state_->model_label; }
const std::optional<std::string>& PtyPersistentRunner::directory_label() const { return state_->directory_label; }
const std::string& PtyPersistentRunner::last_screen() const { return state_->last_screen; }

std::string PtyPersistentRunner::screen_text() const {
    return state_->emulator.screen().capture_transcript({}, {});
}

Result<std::optional<std::uint32_t>> PtyPersistentRunner::exited_code() {
    auto status = state_->child.try_wait();
    if (!status) return fail(status.error().message());
    // The empty inner optional means still running, as opposed to the error above, which means
    // that the status could not be read.
    if (!*status) return std::optional<std::uint32_t>();
    int raw = **status;
    // A normal exit keeps its code, so exit(3) gives 3. An end by signal has no exit code and is
    // reported as 1.
    std::uint32_t code = WIFEXITED(raw) ? static_cast<std::uint32_t>(WEXITSTATUS(raw)) : 1;
    return std::optional<std::uint32_t>(code);
}

Error PtyPersistentRunner::exited_error(std::uint32_t code) const {
    return Error("persistent runner exited with code " + std::to_string(code) +
                 "; restart `corvane chat daemon`");
}

// Gives a fragment to append to a sentence, such as " with code 3", or an empty optional while the
// agent runs.
Result<std::optional<std::string>> PtyPersistentRunner::exit_reason() {
    auto code = exited_code();
    if (!code) return std::unexpected(code.error());
    if (!*code) return std::optional<std::string>();
    return std::optional<std::string>(" with code " + std::to_string(**code));
}

// The common path for new output: feed the emulator, discard the replies it produced, render the
// screen and update the labels from it. Chunks must arrive in the order they were read, because an
// escape sequence may be split between two of them.
std::string PtyPersistentRunner::process_screen_bytes(std::string_view chunk) {
    state_->emulator.feed(chunk);
    (void)state_->emulator.take_replies();
    std::string screen = screen_text();
    refresh_status_labels(screen);
    return screen;
}

void PtyPersistentRunner::refresh_status_from_screen() { refresh_status_labels(screen_text()); }

void PtyPersistentRunner::refresh_status_labels(std::string_view screen) {
    StatusLabels labels = agent_status_labels(screen, state_->typed);
    // A label missing from this screen keeps its previous value, so a dialogue that covers the
    // status line does not erase what is known.
    if (labels.model) state_->model_label = std::move(labels.model);
    if (labels.directory) state_->directory_label = std::move(labels.directory);
}

// Empties the queue without waiting and brings the emulator up to date. The raw chunks are
// returned for callers that want them; the model dialogues call it just for the effect on the
// screen.
std::vector<std::string> PtyPersistentRunner::take_waiting_output() {
    std::vector<std::string> chunks;
    while (auto chunk = state_->output->try_receive()) {
        process_screen_bytes(*chunk);
        chunks.push_back(std::move(*chunk));
    }
    return chunks;
}

// Watches the new agent for the given time and succeeds if it is still running at the end. An
// early exit becomes an error carrying the code and whatever text was left on the screen.
Result<void> PtyPersistentRunner::ensure_alive_after_startup(std::chrono::milliseconds duration) {
    auto start = std::chrono::steady_clock::now();
    std::uint32_t code = 0;
    while (true) {
        // Checked first, so a duration of zero succeeds without looking at the process at all.
        if (std::chrono::steady_clock::now() - start >= duration) return {};
        while (auto chunk = state_->output->try_receive()) state_->emulator.feed(*chunk);
        auto exited = exited_code();
        if (!exited) return std::unexpected(exited.error());
        if (*exited) {
            code = **exited;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // What the agent printed before it went is often the reason, and the
    // reader may not have read it yet: take output until the terminal's end
    // (soon after the exit, unless something else holds the terminal).
    auto drain_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    std::string chunk;
    while (std::chrono::steady_clock::now() < drain_until &&
           state_->output->receive(chunk, std::chrono::milliseconds(50)) != OutputChannel::Received::Disconnected) {
        // On a timeout the chunk is empty and this feeds nothing. The clear below keeps it that
        // way, as otherwise a later timeout would feed the previous chunk a second time.
        state_->emulator.feed(chunk);
        chunk.clear();
    }
    std::string cleaned(zenk::text::trim(clean_terminal_screen(screen_text())));
    std::string head = "persistent " + state_->display_label + " session exited with code " + std::to_string(code);
    if (!cleaned.empty()) return fail(head + " during startup: " + cleaned);
    return fail(head + " during startup; check the runner command and restart `corvane chat daemon`");
}

// Returns the first screen that satisfies the predicate. The current screen is tried before
// waiting, so text already shown matches without new output, and even a zero timeout gets one
// look. The exit check comes earlier still, so a dead agent gives an error whatever its screen
// shows.
Result<std::string> PtyPersistentRunner::wait_for_screen(std::chrono::milliseconds timeout,
                                                         const std::function<bool(std::string_view)>& predicate) {
    auto start = std::chrono::steady_clock::now();
    while (true) {
        auto exited = exited_code();
        if (!exited) return std::unexpected(exited.error());
        if (*exited) return std::unexpected(exited_error(**exited));
        std::string screen = screen_text();
        if (predicate(screen)) return screen;
        if (std::chrono::steady_clock::now() - start >= timeout) {
            return fail("timed out waiting for Codex terminal state after " + elapsed_label(start));
        }
        std::string chunk;
        switch (state_->output->receive(chunk, kWaitReceive)) {
            case OutputChannel::Received::Chunk: {
                std::string next = process_screen_bytes(chunk);
                if (predicate(next)) return next;
                break;
            }
            case OutputChannel::Received::Timeout: break;
            case OutputChannel::Received::Disconnected: return fail("persistent runner output channel closed");
        }
    }
}

// Keeps processing output for the whole duration, even if the terminal goes quiet, and returns the
// latest screen. One last receive may begin just before the deadline, so the call can run over by
// up to kWaitReceive.
Result<std::string> PtyPersistentRunner::drain_screen_for(std::chrono::milliseconds duration) {
    auto start = std::chrono::steady_clock::now();
    std::string result = screen_text();
    while (std::chrono::steady_clock::now() - start < duration) {
        auto exited = exited_code();
        if (!exited) return std::unexpected(exited.error());
        if (*exited) return std::unexpected(exited_error(**exited));
        std::string chunk;
        switch (state_->output->receive(chunk, kWaitReceive)) {
            case OutputChannel::Received::Chunk: result = process_screen_bytes(chunk); break;
            case OutputChannel::Received::Timeout: break;
            case OutputChannel::Received::Disconnected: return fail("persistent runner output channel closed");
        }
    }
    return result;
}

Result<void> PtyPersistentRunner::write_bytes(std::string_view bytes) {
    if (bytes.empty()) return {};
    auto written = state_->master.write_all(bytes);
    if (!written) return std::unexpected(io_error(written.error()));
    return {};
}

Result<void> PtyPersistentRunner::write_prompt(std::string_view text, std::string_view submit) {
    // Remembered before the bytes go out, because the agent echoes the prompt and the label reader
    // must already know that text when the echo arrives.
    state_->typed.remember(text);
    std::string bytes;
    if (state_->kind) {
        bytes.append(bracketed_paste(text));
    } else {
        bytes.append(text);
    }
    // The submit key follows the closing paste marker, so the agent reads it as a key press and
    // not as pasted text.
    bytes.append(submit);
    return write_bytes(bytes);
}

// Writes the Ctrl-C byte to the terminal, as if it had been typed; no signal is sent directly from
// here.
Result<void> PtyPersistentRunner::interrupt() { return write_bytes("\x03"); }

Result<void> PtyPersistentRunner::navigate_picker(std::size_t current, std::size_t target) {
    std::string keys;
    // At most one of the two loops runs. From row 1 to row 3 this sends Down twice, from 3 to 1
    // the other sends Up twice, and for equal rows the empty string makes write_bytes return
    // without writing.
    for (std::size_t i = current; i < target; ++i) keys.append(kDown);
    for (std::size_t i = target; i < current; ++i) keys.append(kUp);
    return write_bytes(keys);
}

Result<void> PtyPersistentRunner::resize_terminal(std::uint16_t rows, std::uint16_t columns) {
    // The real terminal is resized first, so if that fails the emulator keeps the old size and the
    // two still agree. Both calls take columns before rows, the reverse of this method's
    // parameters.
    auto resized = state_->master.resize(columns, rows);
    if (!resized) return fail(resized.error().message());
    state_->emulator.resize(columns, rows);
    state_->last_screen = clean_terminal_screen(screen_text());
    return {};
}

std::optional<std::string> PtyPersistentRunner::local_control_output(std::string_view prompt) const {
    return inbox::local_control_output(prompt, state_->model_label, state_->directory_label);
}

std::optional<std::string> PtyPersistentRunner::control_command_status(std::string_view prompt) const {
    return model_switch_notice(prompt, state_->model_label);
}

// Types the bare command and Enter in one write. Unlike write_prompt, it does not add the text to
// the remembered typed text.
Result<void> PtyPersistentRunner::open_model_command() {
    std::string bytes;
    if (state_->kind) {
        bytes.append(bracketed_paste("/model"));
    } else {
        bytes.append("/model");
    }
    bytes.append("\r");
    return write_bytes(bytes);
}

}  // namespace corvane::inbox
