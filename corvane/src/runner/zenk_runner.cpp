#include "corvane/runner/zenk_runner.hpp"

#include <sys/wait.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "../doctor/captured_run.hpp"
#include "corvane/output/console.hpp"
#include "corvane/runner/control_prompts.hpp"
#include "zenk/core/input/terminal_screen.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "corvane/runner/runner_commands.hpp"
#include "corvane/runner/screen_text.hpp"
#include "zenk_runner_state.hpp"
#include "zenk/text/os_error.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

namespace asio = boost::asio;

constexpr auto kLibraryTimeout = std::chrono::seconds(5);
constexpr auto kStartupPoll = std::chrono::milliseconds(100);

// Whether a failed request says the server itself is gone: its socket
// refuses or lacks a listener, or the connection was cut under the runner. A
// server that is only slow to answer (stopped, overloaded) times out instead
// and is not taken for gone.
bool server_gone(const zenk::sdk::Error& error) {
    const auto* transport = error.get_if<zenk::sdk::Error::Transport>();
    if (transport == nullptr) return false;
    using zenk::ipc::IoErrorKind;
    switch (transport->source.kind()) {
    case IoErrorKind::NotFound:
    case IoErrorKind::ConnectionRefused:
    case IoErrorKind::ConnectionReset:
    case IoErrorKind::ConnectionAborted:
    case IoErrorKind::NotConnected:
    case IoErrorKind::BrokenPipe:
    case IoErrorKind::UnexpectedEof:
        return true;
    default:
        return false;
    }
}

// Cursor reads of a replayed output before giving up on the rest.
constexpr int kMaxReplayReads = 64;

// The most text one input request carries: a request travels in one frame,
// which the server takes up to 1 MiB, and a pasted prompt may be longer.
constexpr std::size_t kInputPieceBytes = 256 * 1024;

// `text` in pieces of at most kInputPieceBytes, cut before a character's
// first byte, so that every piece is whole UTF-8 when the text is.
std::vector<std::string_view> input_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (text.size() > kInputPieceBytes) {
        std::size_t cut = kInputPieceBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        if (cut == 0) cut = kInputPieceBytes;
        pieces.push_back(text.substr(0, cut));
        text.remove_prefix(cut);
    }
    pieces.push_back(text);
    return pieces;
}

// The window and pane the agent runs in: the first pane of the session's
// first window. That is 0.0 unless the user's configuration numbers windows
// from another base (`base-index`); when the server cannot say, 0.0.
Task<std::pair<std::uint32_t, std::uint32_t>> agent_slot(const zenk::sdk::Session& session) {
    namespace proto = zenk::proto;
    const std::pair<std::uint32_t, std::uint32_t> first{0, 0};
    auto resolve = proto::Request::make<proto::RequestKind::ResolveTarget>(
        proto::ResolveTargetRequest{"=" + session.name().str() + ":^.0", proto::ResolveTargetType::Pane, false, false});
    auto answer = co_await session.transport().request(std::move(resolve));
    if (!answer) co_return first;
    const auto* resolved = answer->get_if<proto::ResponseKind::ResolveTarget>();
    if (resolved == nullptr) co_return first;
    const auto* pane = std::get_if<proto::PaneTarget>(&resolved->target.value);
    if (pane == nullptr) co_return first;
    co_return std::pair{pane->window_index, pane->pane_index};
}

}  // namespace

Task<void> pause_for(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(duration);
    co_await timer.async_wait(asio::use_awaitable);
}

ZenkPersistentRunner::ZenkPersistentRunner(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZenkPersistentRunner::~ZenkPersistentRunner() = default;

Task<Result<std::unique_ptr<ZenkPersistentRunner>>> ZenkPersistentRunner::spawn(std::vector<std::string> command,
                                                                                std::string working_directory,
                                                                                std::string workspace_id,
                                                                                std::optional<RunnerKind> kind,
                                                                                std::string runner_handle) {
    if (command.empty()) co_return fail("--runner-command requires at least one command token");
    std::string program = command.front();

    zenk::sdk::ZenkBuilder builder;
    builder.timeout(kLibraryTimeout);
    auto connected = co_await builder.connect_or_start();
    if (!connected) co_return fail("zenk backend unavailable: " + connected.error().message());
    zenk::sdk::Zenk zenk = std::move(*connected);

    auto shared = zenk_session_name(workspace_id, program);
    if (!shared) co_return std::unexpected(std::move(shared.error()));
    // Another daemon running on this workspace drives the agent of that
    // session: this one takes the first further place no live daemon holds,
    // with the agent a stopped daemon left there, rather than typing into
    // the same agent. A store that cannot hold the lock file leaves the
    // session unclaimed, as it always was.
    std::string name = *shared;
    unsigned place = 0;
    std::optional<SessionClaim> claim;
    if (!runner_handle.empty()) {
        for (;;) {
            auto taken = SessionClaim::take(name);
            if (!taken) break;
            if (*taken) {
                claim = std::move(*taken);
                break;
            }
            auto further = zenk_session_name(workspace_id, program, ++place);
            if (!further) co_return std::unexpected(std::move(further.error()));
            name = std::move(*further);
        }
        if (place > 0) {
            output::print("\rRunner    : another corvane daemon drives the zenk session " + *shared + "; using " +
                          name + " for this one\n");
        }
    }

    zenk::sdk::EnsureSession request = zenk::sdk::EnsureSession::named(name);
    request.policy(zenk::sdk::EnsurePolicy::CreateOrReuse)
        .working_directory(std::move(working_directory))
        .size(zenk::TerminalSize{kColumns, kRows})
        .argv(command)
        .environment(std::vector<std::string>{"TERM=xterm-256color", "COLORTERM=truecolor"})
        .tags(std::vector<std::string>{"corvane", "persistent-runner"});
    auto session = co_await request.ensure(zenk);
    if (!session) co_return fail("zenk session ensure failed: " + session.error().message());

    const auto [window_index, pane_index] = co_await agent_slot(*session);
    auto state = std::make_unique<State>(std::move(*session), window_index, pane_index);
    state->display_label = program;
    state->session_name = name;
    state->created_session = state->session.created();
    state->further_place = place > 0;
    // An agent found running may be in the middle of a turn a stopped
    // daemon gave it.
    state->settle_before_turn = !state->created_session;
    state->kind = kind;
    state->claim = std::move(claim);
    // The capture command must reach the server the library talks to.
    if (auto endpoint = zenk.resolved_endpoint(); endpoint && endpoint->socket_path() != nullptr) {
        state->socket_path = *endpoint->socket_path();
    }
    std::string title = "corvane " + program;
    (void)co_await state->pane.set_title(title);
    co_return std::unique_ptr<ZenkPersistentRunner>(new ZenkPersistentRunner(std::move(state)));
}

const std::string& ZenkPersistentRunner::display_label() const { return state_->display_label; }
const std::string& ZenkPersistentRunner::session_name() const { return state_->session_name; }
bool ZenkPersistentRunner::created_session() const { return state_->created_session; }
bool ZenkPersistentRunner::further_place() const { return state_->further_place; }
std::optional<RunnerKind> ZenkPersistentRunner::kind() const { return state_->kind; }
const std::optional<std::string>& ZenkPersistentRunner::model_label() const { return state_->model_label; }
const std::optional<std::string>& ZenkPersistentRunner::directory_label() const { return state_->directory_label; }
const std::string& ZenkPersistentRunner::last_screen() const { return state_->last_screen; }

void ZenkPersistentRunner::set_runtime_fallback(PtyRuntimeFallback fallback) {
    state_->runtime_fallback = std::move(fallback);
}
bool ZenkPersistentRunner::has_runtime_fallback() const { return state_->runtime_fallback.has_value(); }
std::optional<PtyRuntimeFallback> ZenkPersistentRunner::take_runtime_fallback() {
    return std::exchange(state_->runtime_fallback, std::nullopt);
}

Task<Result<std::string>> ZenkPersistentRunner::capture_screen() {
    auto& st = *state_;
    auto snapshot = co_await st.pane.snapshot();
    std::string text;
    if (snapshot) {
        text = snapshot->visible_text();
    } else {
        auto captured = capture_screen_via_zenk_cli(snapshot.error().message());
        if (!captured) co_return std::unexpected(std::move(captured.error()));
        text = std::move(*captured);
    }
    StatusLabels labels = agent_status_labels(text, st.typed);
    if (labels.model) st.model_label = std::move(labels.model);
    if (labels.directory) st.directory_label = std::move(labels.directory);
    co_return text;
}

Result<std::string> ZenkPersistentRunner::capture_screen_via_zenk_cli(std::string_view sdk_error) const {
    std::string program = zenk_program();
    const auto& slot = state_->pane.pane_ref();
    std::string target =
        state_->session_name + ":" + std::to_string(slot.window_index) + "." + std::to_string(slot.pane_index);
    std::vector<std::string> argv{program};
    if (state_->socket_path) {
        argv.emplace_back("-S");
        argv.push_back(*state_->socket_path);
    }
    for (const char* word : {"capture-pane", "-p", "-t"}) argv.emplace_back(word);
    argv.push_back(target);
    auto run = doctor::run_captured(argv);
    std::string head = "zenk SDK snapshot failed (" + std::string(sdk_error) + "); zenk CLI capture fallback ";
    if (!run) return fail(head + "could not start `" + program + "`: " + zenk::text::os_error_message(run.error()));
    if (WIFEXITED(run->wait_status) && WEXITSTATUS(run->wait_status) == 0) {
        return zenk::text::decode_utf8_lossy(run->out);
    }
    std::string err = zenk::text::decode_utf8_lossy(run->err);
    return fail(head + "failed for " + target + ": " + std::string(zenk::text::trim(err)));
}

Task<std::string> ZenkPersistentRunner::exited_pane_screen() {
    namespace proto = zenk::proto;
    const zenk::sdk::Pane& pane = state_->pane;
    const zenk::sdk::TransportClient& transport = pane.transport();
    auto subscribe = proto::Request::make<proto::RequestKind::SubscribePaneOutput>(proto::SubscribePaneOutputRequest{
        zenk::sdk::to_pane_target(pane.pane_ref()), proto::PaneOutputSubscriptionStart::Oldest});
    auto subscribed = co_await transport.request(std::move(subscribe));
    if (!subscribed) co_return std::string();
    const auto* subscription = subscribed->get_if<proto::ResponseKind::SubscribePaneOutput>();
    if (subscription == nullptr) co_return std::string();
    const proto::PaneOutputSubscriptionId id = subscription->subscription_id;
    // The pane's own size, so that the output lands where it did.
    zenk::core::TerminalScreen screen(kColumns, kRows, 0);
    for (int read = 0; read < kMaxReplayReads; ++read) {
        auto cursor = proto::Request::make<proto::RequestKind::PaneOutputCursor>(
            proto::PaneOutputCursorRequest{id, std::nullopt});
        auto answer = co_await transport.request(std::move(cursor));
        if (!answer) break;
        if (const auto* events = answer->get_if<proto::ResponseKind::PaneOutputCursor>()) {
            for (const auto& event : events->events) {
                screen.feed(std::string_view(reinterpret_cast<const char*>(event.bytes.data()), event.bytes.size()));
            }
            if (!events->limited) break;
        } else if (const auto* lag = answer->get_if<proto::ResponseKind::PaneOutputLag>()) {
            const auto& bytes = lag->lag.recent.bytes;
            screen.feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } else {
            break;
        }
    }
    transport.send_final(proto::Request::make<proto::RequestKind::UnsubscribePaneOutput>(id));
    co_return screen.screen().capture_transcript({}, {});
}

Task<bool> ZenkPersistentRunner::child_exited() {
    auto info = co_await state_->pane.info();
    // A lost server took the agent with it: the daemon then starts a server
    // and the agent again, as for an agent that exited, instead of failing
    // every later turn on the dead connection.
    if (!info) co_return server_gone(info.error());
    // A server that keeps no dead panes removes the pane, its window and the
    // session when the agent exits: a pane that is no longer listed is gone.
    if (info->panes.empty()) co_return true;
    co_return info->panes.front().state == zenk::sdk::PaneRunState::Exited;
}

Task<Result<void>> ZenkPersistentRunner::interrupt() {
    std::string key = "C-c";
    auto sent = co_await state_->pane.send_key(key);
    if (!sent) co_return fail(sent.error().message());
    co_return Result<void>{};
}

Task<Result<void>> ZenkPersistentRunner::write_prompt(std::string text, std::string submit) {
    auto& pane = state_->pane;
    state_->typed.remember(text);
    std::string typed = state_->kind ? bracketed_paste(text) : std::move(text);
    // In order over the one connection, the pieces reach the agent as the
    // one text they were cut from.
    for (std::string_view piece : input_pieces(typed)) {
        std::string part(piece);
        if (auto sent = co_await pane.send_text(std::move(part)); !sent) co_return fail(sent.error().message());
    }
    std::string key;
    if (submit == "\r") key = "Enter";
    if (submit == "\t") key = "Tab";
    if (!key.empty()) {
        if (auto sent = co_await pane.send_key(key); !sent) co_return fail(sent.error().message());
    } else if (!submit.empty()) {
        if (auto sent = co_await pane.send_text(submit); !sent) co_return fail(sent.error().message());
    }
    co_return Result<void>{};
}

Task<Result<void>> ZenkPersistentRunner::resize_terminal(std::uint16_t rows, std::uint16_t columns) {
    zenk::TerminalSize size{columns, rows};
    auto resized = co_await state_->pane.resize_to_size(size);
    if (!resized) co_return fail(resized.error().message());
    state_->size = size;
    auto screen = co_await capture_screen();
    if (!screen) co_return std::unexpected(std::move(screen.error()));
    state_->last_screen = clean_terminal_screen(*screen);
    co_return Result<void>{};
}

Task<void> ZenkPersistentRunner::kill_session() { (void)co_await state_->session.kill(); }

Task<Result<void>> ZenkPersistentRunner::ensure_alive_after_startup(std::chrono::milliseconds window) {
    auto start = std::chrono::steady_clock::now();
    bool exited = false;
    while (std::chrono::steady_clock::now() - start < window) {
        exited = co_await child_exited();
        if (exited) break;
        co_await pause_for(kStartupPoll);
    }
    auto screen = co_await capture_screen();
    if (!screen) co_return std::unexpected(std::move(screen.error()));
    if (!exited) co_return Result<void>{};
    std::string cleaned(zenk::text::trim(clean_terminal_screen(*screen)));
    // A server that keeps no dead panes removed the pane with its screen;
    // what the agent wrote last is still to be had from the pane's output.
    if (cleaned.empty()) {
        std::string replayed = co_await exited_pane_screen();
        cleaned = zenk::text::trim(clean_terminal_screen(std::move(replayed)));
    }
    const std::string& label = state_->display_label;
    if (!cleaned.empty()) co_return fail("persistent " + label + " session exited during startup: " + cleaned);
    co_return fail("persistent " + label +
                   " session exited during startup; check the runner command and restart `corvane chat daemon`");
}

std::optional<std::string> ZenkPersistentRunner::local_control_output(std::string_view prompt) const {
    return inbox::local_control_output(prompt, state_->model_label, state_->directory_label);
}

}  // namespace corvane::inbox
