/*
 * Puts panes into and out of copy mode and runs commands there, for requests, send-keys and keys
 * typed by attached clients. A pane's engine lives in its transcript: the code looks up handles,
 * screens and options under the state lock, then drives the engine through the transcript handle
 * and leaves the mode by clearing the state kept there. Typed keys and send-keys meet in
 * execute_copy_mode_command, which repeats the command and passes copied text to a buffer and a
 * shell command. Search keys open a prompt first, and a spawned task runs the search once the
 * answer arrives.
 */
#include "keys/copy_mode_requests.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "state/input_target.hpp"
#include "attach/mouse_drags.hpp"
#include "buffer_commands.hpp"
#include "chooser/chooser_runtime.hpp"
#include "clients/client_registries.hpp"
#include "commands/repeat_count.hpp"
#include "context/async_guarded.hpp"
#include "race/race.hpp"
#include "context/server_context.hpp"
#include "copy_mode/copy_mode_engine.hpp"
#include "copy_mode/copy_mode_support.hpp"
#include "panes/pane_transcript.hpp"
#include "prompt/prompt_lifecycle.hpp"
#include "handling/road.hpp"
#include "keys/client_key_tables.hpp"
#include "keys/key_tables.hpp"
#include "state/server_state.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/proto/response_payload.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::PaneTarget;
using proto::Response;
using proto::ZenkError;
using road::error_response;

namespace {

const ZenkError& not_in_copy_mode() {
    static const ZenkError error = ZenkError::server("pane is not in copy mode");
    return error;
}

// False for a client that may only read: an attached client with
// read-only access or the read-only flag, a control client with read-only
// access. Other requesters passed the access policy with write access.
asio::awaitable<bool> requester_may_write(const ServerContext& server, std::uint32_t client) {
    {
        // The block ends the hold on the attached clients before the control clients are locked,
        // so the two registries are not held together here.
        auto attached = co_await server.attached_clients().lock();
        if (const ActiveAttach* found = attached->find(client)) {
            co_return found->access_mode == AccessMode::ReadWrite && !found->flags.contains(ClientFlags::kReadOnly);
        }
    }
    auto control = co_await server.control_clients().lock();
    if (const ActiveControl* found = control->find(client)) co_return found->access_mode == AccessMode::ReadWrite;
    co_return true;
}

// The attached client a mouse command stands for: the requester when it is
// attached, else the only attached client.
asio::awaitable<proto::Result<std::uint32_t>> attached_client_for(const ServerContext& server, std::uint32_t client,
                                                                  std::string_view command) {
    auto attached = co_await server.attached_clients().lock();
    // The requester wins even when others are attached. With clients 3 and 7 attached, a request
    // from 7 gets 7, while one from an unattached 9 fails as ambiguous.
    if (attached->find(client) != nullptr) co_return client;
    if (attached->clients().empty()) {
        co_return std::unexpected(ZenkError::server(std::string(command) + " requires an attached client"));
    }
    if (attached->clients().size() > 1) {
        co_return std::unexpected(ZenkError::server(std::string(command) + " requires an unambiguous attached client"));
    }
    // The registry is still locked and holds exactly one client at this point, so the first entry
    // exists and is the only choice.
    co_return attached->clients().begin()->first;
}

// Callers announce only a real change: a second entry into copy mode, or a cancel in a pane that
// is not in it, must not get here.
asio::awaitable<void> emit_mode_changed(const ServerContext& server, const PaneTarget& target,
                                        const HookRuntime& hooks) {
    core::LifecycleEvent event = core::lifecycle::PaneModeChanged{target};
    co_await emit(server, std::move(event), hooks);
}

// Stores the copied text: under its name, under an automatic one, or
// appended to the most recent buffer (which keeps its name; without one
// the text makes a new automatic buffer). Evictions are announced before
// the change.
asio::awaitable<proto::Result<void>> store_copy_mode_buffer(const ServerContext& server,
                                                            const CopyBufferTarget& target, bool append,
                                                            std::string data, const HookRuntime& hooks) {
    // Declared outside the locked block so that the outcome survives it: the events below are
    // emitted after the state lock is released.
    proto::Result<core::SetBufferOutcome> stored;
    {
        // Reading the top buffer and writing it back happen under one lock. Were it released in
        // between, another client's change to that buffer would be overwritten with the old
        // content.
        auto locked = co_await server.state().lock();
        const std::size_t limit =
            buffer_commands::parse_buffer_limit(locked->options.resolve(nullptr, proto::OptionName::BufferLimit));
        // Left empty, this asks for an automatic name. The append flag counts only for the top
        // target; a named target just passes its name on.
        std::optional<std::string> name;
        if (const auto* named = std::get_if<CopyBufferNamed>(&target)) {
            name = named->name;
        } else if (std::holds_alternative<CopyBufferTop>(target) && append) {
            if (auto top = locked->buffers.show(std::nullopt)) {
                name = top->name;
                // Old content comes first: a top buffer holding "foo" and copied text "bar" are
                // stored as "foobar" under the top buffer's name.
                data = top->content + data;
            }
        }
        stored = locked->buffers.set(name, std::move(data), limit);
    }
    if (!stored) co_return std::unexpected(std::move(stored).error());
    // The names are moved into the events, so the evicted list must not be read after this loop.
    for (std::string& evicted : stored->evicted) {
        core::LifecycleEvent event = core::lifecycle::PasteBufferDeleted{std::move(evicted)};
        co_await emit(server, std::move(event), hooks);
    }
    if (stored->name) {
        core::LifecycleEvent event = core::lifecycle::PasteBufferChanged{*stored->name};
        co_await emit(server, std::move(event), hooks);
    }
    co_await mode_tree_runtime::refresh_buffer_choosers(server);
    co_return proto::Result<void>{};
}

}  // namespace

// copy-mode: enter copy mode (or enter it again), copy another pane, page on
// entry, start a mouse drag or scrollbar scroll, or leave (-q).
asio::awaitable<HandleOutcome> commands::copy_mode(const ServerContext& server, proto::CopyModeRequest request,
                                                   const RequestOrigin& origin) {
    std::optional<proto::SessionName> current;
    {
        auto attached = co_await server.attached_clients().lock();
        // The requester's current session is read before the state lock is taken, and serves to
        // resolve a target the request leaves open.
        current = attached->current_session_candidate(origin.client_id);
    }
    auto resolved = co_await road::under_state_lock(
        server, [&](ServerState& state) { return pane_support::resolve_input_target(state, request.target, current); });
    if (!resolved) co_return error_response(std::move(resolved).error());
    const PaneTarget target = *resolved;

    // Leaving is settled before any source, mouse or screen is looked at, so the request's other
    // flags have no effect together with it.
    if (request.cancel_mode) {
        auto handle = co_await road::under_state_lock(server, [&](ServerState& state) {
            return state.transcript_handle(target);
        });
        if (!handle) co_return error_response(std::move(handle).error());
        // Reports whether there was an engine to remove. A repeated cancel finds none, emits and
        // refreshes nothing, and still answers with success.
        const bool was_on = (*handle)->with([](PaneTranscript& t) {
            if (copy_mode_support::engine_in(t) == nullptr) return false;
            t.set_copy_mode_state(std::nullopt);
            return true;
        });
        if (was_on) {
            co_await emit_mode_changed(server, target, origin.hooks);
            co_await refresh_attached_session(server, target.session_name);
        }
        co_return Response::from(proto::CopyModeResponse{target, false, false});
    }

    const PaneTarget source = request.source.value_or(target);
    std::optional<CopyModeMouseContext> mouse;
    std::optional<std::uint32_t> mouse_client;
    // Only the mouse forms need an attached client, and here a missing or ambiguous one fails the
    // whole request before the mode is touched. The context may still come back empty, which is
    // why the drag step below tests it again.
    if (request.mouse_drag_start || request.scrollbar_scroll) {
        auto client = co_await attached_client_for(server, origin.client_id, "copy-mode");
        if (!client) co_return error_response(std::move(client).error());
        mouse_client = *client;
        mouse = co_await mouse_drags::copy_mode_mouse_context(server, *client, target);
    }

    // Carries what was gathered under one state lock out of it, so the handle, the screen and the
    // context describe the same moment.
    struct Prepared {
        PaneTranscriptHandle handle;
        core::Screen screen;
        CopyModeCommandContext context;
    };
    auto prepared = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<Prepared> {
        auto handle = state.transcript_handle(target);
        if (!handle) return std::unexpected(handle.error());
        // The clone is made on every entry, also when an existing engine later leaves it unused. A
        // source that cannot be cloned therefore fails the request while the pane's mode is still
        // unchanged.
        auto screen = copy_mode_support::clone_screen_for_target(state, source);
        if (!screen) return std::unexpected(screen.error());
        auto context = copy_mode_support::copy_mode_context(state, target, std::nullopt, mouse);
        return Prepared{std::move(*handle), std::move(*screen), std::move(context)};
    });
    if (!prepared) co_return error_response(std::move(prepared).error());

    struct Entered {
        bool created = false;
        bool view_mode = false;
    };
    // Finding or making the engine, running the entry commands and storing the state happen in one
    // call on the transcript, without suspending. Everything that suspends, such as the emit and
    // the refresh, has to wait until it returns.
    const Entered entered = prepared->handle->with([&](PaneTranscript& t) {
        Entered out;
        CopyModeEngine* engine = copy_mode_support::engine_in(t);
        std::shared_ptr<CopyModeEngine> created;
        // Entering again keeps the engine and adjusts it. The position display is set either way,
        // but exit-on-scroll is only switched on, so a later entry without that flag does not take
        // it back. The screen is replaced only when the request names a source.
        if (engine != nullptr) {
            engine->set_source(source);
            engine->set_show_position(!request.hide_position);
            if (request.exit_on_scroll) engine->set_exit_on_scroll(true);
            if (request.source) engine->refresh_from_screen(std::move(prepared->screen));
        } else {
            created = std::make_shared<CopyModeEngine>(std::move(prepared->screen), source, false, prepared->context,
                                                       request.exit_on_scroll, !request.hide_position);
            engine = created.get();
        }
        // The request's own commands cannot fail it, nor make it leave.
        const std::vector<std::string> none;
        auto run = [&](bool wanted, std::string_view name) {
            if (wanted) (void)engine->execute_command(name, std::span<const std::string>(none), prepared->context);
        };
        // The order matters when flags are combined: paging runs before begin-selection, so the
        // selection starts from the paged view.
        run(request.page_up, "page-up");
        run(request.page_down, "page-down");
        run(request.mouse_drag_start, "begin-selection");
        run(request.scrollbar_scroll, "scroll-to-mouse");
        out.view_mode = engine->view_mode();
        // A new engine is stored only after the entry commands ran. The move empties the pointer,
        // so the view mode is read from the engine before this.
        if (created) {
            t.set_copy_mode_state(PaneCopyMode{std::move(created), out.view_mode});
            out.created = true;
        }
        return out;
    });
    // The selection begun at the pointer follows the rest of its drag.
    if (request.mouse_drag_start && mouse) co_await mouse_drags::hold_drag_in_copy_mode(server, *mouse_client, target);
    // Only a newly made engine counts as a mode change. The refresh below runs in both cases,
    // because entering again may have changed the source or the position display.
    if (entered.created) co_await emit_mode_changed(server, target, origin.hooks);
    co_await refresh_attached_session(server, target.session_name);
    co_return Response::from(proto::CopyModeResponse{target, true, entered.view_mode});
}

namespace copy_mode_requests {

// Stores first and pipes second, and a failed store keeps the shell command from running. Without
// a target and without a command it succeeds and does nothing.
asio::awaitable<proto::Result<void>> apply_copy_mode_transfer(const ServerContext& server, CopyModeTransfer transfer,
                                                              const CopyModeCommandContext& context,
                                                              HookRuntime hooks) {
    if (transfer.target) {
        // The text is passed without a move here because the pipe below may still need it; that
        // second use is the last and may take it.
        auto stored = co_await store_copy_mode_buffer(server, *transfer.target, transfer.append, transfer.data, hooks);
        if (!stored) co_return stored;
    }
    // A command that is present but empty means no pipe, the same as none at all.
    if (transfer.pipe_command && !transfer.pipe_command->empty()) {
        // This returns only when the shell command has exited, so the caller waits that long. A
        // non-zero exit status comes back as an error, though the buffer stored above stays.
        auto piped = co_await run_pipe_command(std::move(*transfer.pipe_command), std::move(transfer.data),
                                               context.shell, context.cwd);
        if (!piped) co_return piped;
    }
    co_return proto::Result<void>{};
}

// Gathers handle, screen, mouse and options first, each under its own short lock, so that all
// repetitions share one context. Then it runs the command up to the wanted count and hands over
// any text after each run. The mode change is announced and the session refreshed once, at the
// end.
asio::awaitable<proto::Result<void>> execute_copy_mode_command(const ServerContext& server, std::uint32_t client,
                                                               PaneTarget target, std::string name,
                                                               std::vector<std::string> words, std::uint64_t repeat,
                                                               HookRuntime hooks) {
    // Checked before anything is looked up or changed. Commands that transfer no text skip the
    // check, so moving about is not refused here.
    if (copy_mode_support::transfers_text(name) && !co_await requester_may_write(server, client)) {
        co_return std::unexpected(ZenkError::server("client is read-only"));
    }
    auto handle = co_await road::under_state_lock(server, [&](ServerState& state) {
        return state.transcript_handle(target);
    });
    if (!handle) co_return std::unexpected(std::move(handle).error());

    std::optional<core::Screen> fresh;
    if (name == "refresh-from-pane") {
        // The engine may show another pane than the one it runs in, so its source has to be asked
        // for first. The clone then needs the state lock, which is taken in a separate step.
        auto source = (*handle)->with([](PaneTranscript& t) -> std::optional<PaneTarget> {
            const CopyModeEngine* engine = copy_mode_support::engine_in(t);
            if (engine == nullptr) return std::nullopt;
            return engine->source();
        });
        if (!source) co_return std::unexpected(not_in_copy_mode());
        auto screen = co_await road::under_state_lock(
            server, [&](ServerState& state) { return copy_mode_support::clone_screen_for_target(state, *source); });
        if (!screen) co_return std::unexpected(std::move(screen).error());
        fresh = std::move(*screen);
    }

    std::optional<CopyModeMouseContext> mouse;
    std::optional<std::uint32_t> mouse_client;
    // From a mouse binding these act where the mouse is.
    if (name == "begin-selection" || name == "scroll-to-mouse" || name == "select-word" || name == "select-line") {
        // Unlike in copy-mode, finding no single client is no error: the mouse stays empty and the
        // command runs without a pointer position.
        if (auto attached = co_await attached_client_for(server, client, "send-keys")) {
            mouse_client = *attached;
            mouse = co_await mouse_drags::copy_mode_mouse_context(server, *attached, target);
        }
    }

    const CopyModeCommandContext context = co_await road::under_state_lock(server, [&](ServerState& state) {
        return copy_mode_support::copy_mode_context(state, target, std::move(fresh), mouse);
    });

    // A count typed before the command stands for a count of one.
    const std::optional<std::uint64_t> typed = (*handle)->with([](PaneTranscript& t) -> std::optional<std::uint64_t> {
        CopyModeEngine* engine = copy_mode_support::engine_in(t);
        return engine == nullptr ? std::nullopt : engine->take_pending_count();
    });
    // With 5 typed, a repeat of 1 becomes 5, while a repeat of 3 stays 3 and the typed count is
    // dropped. A repeat of 0 is replaced as well.
    if (typed && repeat <= 1) repeat = *typed;

    // A repetition that moved nothing ends the repeat: the next ones would
    // not move either. Other clients are answered between repetitions.
    bool left = false;
    // Starts true so that the first repetition runs at all.
    bool moved = true;
    // Clamped after the typed count was merged in, so the limit holds whichever of the two
    // supplied the number.
    repeat = std::min(repeat, kMaxRepeatCount);
    for (std::uint64_t i = 0; i < repeat && !left && moved; ++i) {
        // A repeat of 200 pauses before the runs with index 64, 128 and 192; the first run starts
        // without a pause.
        if (i > 0 && i % 64 == 0) co_await detail::let_others_run();
        auto outcome = (*handle)->with([&](PaneTranscript& t) -> proto::Result<CopyModeCommandOutcome> {
            // Looked up anew in each repetition: the pauses and transfers in between suspend, and
            // another client may have ended copy mode meanwhile. The command then stops with an
            // error instead of using a stale pointer.
            CopyModeEngine* engine = copy_mode_support::engine_in(t);
            if (engine == nullptr) return std::unexpected(not_in_copy_mode());
            const CopyModeEngine::Place before = engine->place();
            auto ran = engine->execute_command(name, std::span<const std::string>(words), context);
            // Only a plain command is judged by its place. One that hands over text may leave the
            // cursor where it is and still be repeated. For a repeat of 10 where the fourth step
            // moves nothing, the loop ends after four.
            if (ran && !ran->cancel && !ran->transfer) moved = engine->place() != before;
            // This gives up the transcript's hold on the engine, so the engine pointer must not be
            // used after it.
            if (ran && ran->cancel) t.set_copy_mode_state(std::nullopt);
            return ran;
        });
        if (!outcome) co_return std::unexpected(std::move(outcome).error());
        left = outcome->cancel;
        if (outcome->transfer) {
            // Done outside the transcript call because storing and piping suspend. An error ends
            // the remaining repetitions.
            auto applied = co_await apply_copy_mode_transfer(server, std::move(*outcome->transfer), context, hooks);
            if (!applied) co_return applied;
        }
    }
    // A selection begun at the pointer follows the rest of its drag.
    if (name == "begin-selection" && mouse && !left) {
        // The mouse context is only filled in after the client was set, so testing the mouse above
        // is enough to read the client here.
        co_await mouse_drags::hold_drag_in_copy_mode(server, *mouse_client, target);
    }
    if (left) co_await emit_mode_changed(server, target, hooks);
    co_await refresh_attached_session(server, target.session_name);
    co_return proto::Result<void>{};
}

asio::awaitable<Response> handle_send_keys_copy_mode(const ServerContext& server, std::uint32_t client,
                                                     PaneTarget target, std::optional<std::uint64_t> repeat,
                                                     std::vector<std::string> keys, HookRuntime hooks) {
    if (keys.empty()) co_return error_response(ZenkError::server("missing copy-mode command"));
    // Counted before the keys are moved apart. For search-forward, "--" and "foo" the answer
    // reports 3: the name and its two words.
    const std::uint64_t key_count = keys.size();
    std::string name = std::move(keys.front());
    // Starts after the front element, which was already moved into the name. A single key gives an
    // empty list.
    std::vector<std::string> words(std::make_move_iterator(keys.begin() + 1), std::make_move_iterator(keys.end()));
    const std::uint64_t count = bounded_repeat_count(repeat);
    auto ran = co_await execute_copy_mode_command(server, client, std::move(target), std::move(name),
                                                  std::move(words), count, hooks);
    if (!ran) co_return error_response(std::move(ran).error());
    co_return Response::from(proto::SendKeysResponse{key_count});
}

// The count waits in the engine until the next execute_copy_mode_command takes it, so it needs a
// pane that is in copy mode and is gone when the mode ends.
asio::awaitable<proto::Result<void>> set_copy_mode_count(const ServerContext& server, PaneTarget target,
                                                         std::uint64_t count) {
    auto handle = co_await road::under_state_lock(server, [&](ServerState& state) {
        return state.transcript_handle(target);
    });
    if (!handle) co_return std::unexpected(std::move(handle).error());
    const bool set = (*handle)->with([&](PaneTranscript& t) {
        CopyModeEngine* engine = copy_mode_support::engine_in(t);
        if (engine != nullptr) engine->set_pending_count(std::min(count, kMaxRepeatCount));
        return engine != nullptr;
    });
    if (!set) co_return std::unexpected(not_in_copy_mode());
    co_return proto::Result<void>{};
}

CommandPromptStarter attached_command_prompt() {
    // The lambda is a coroutine and captures nothing. Captures would live in the lambda object,
    // which may be gone when the body resumes, whereas the request passed by value stays in the
    // coroutine's frame.
    return [](const ServerContext& server, CommandPromptRequest request)
               -> asio::awaitable<proto::Result<std::optional<async::OneShotReceiver<PromptQueueResult>>>> {
        prompt::CommandPromptPlan plan;
        plan.fields.push_back(prompt::PromptField{std::move(request.prompt), std::move(request.initial_text)});
        plan.template_text = std::move(request.template_text);
        plan.kind = PromptKind::Search;
        plan.current_client = request.client;
        co_return co_await prompt::start_answer_prompt(server, std::move(plan));
    };
}

namespace {

// The server context is taken by value because this runs as a task of its own and outlasts the key
// event that started it; a reference could dangle while the prompt is open.
asio::awaitable<void> await_copy_mode_search_prompt(ServerContext server, std::uint32_t client, PaneTarget target,
                                                    bool forward, async::OneShotReceiver<PromptQueueResult> receiver) {
    std::optional<PromptQueueResult> result = co_await receiver.recv();
    // A closed channel, a prompt without answers and an empty first answer all end the task
    // quietly, with no search.
    if (!result || !result->answers || result->answers->empty() || result->answers->front().empty()) co_return;
    // The "--" ends the options by the usual convention, so that a search for "-v" is meant as
    // text.
    std::vector<std::string> words{"--", result->answers->front()};
    std::string name = forward ? "search-forward" : "search-backward";
    (void)co_await execute_copy_mode_command(server, client, std::move(target), std::move(name), std::move(words), 1,
                                             HookRuntime{});
}

// Copy mode's own keys know a key only without its modifiers, so they
// would take C-Up or M-Up as Up. A key typed with a modifier that the
// copy-mode table binds itself (C-Up scroll-up, M-Up halfpage-up) is left
// to the table.
bool table_binds_modified_key(const ServerState& state, const PaneTarget& target, core::keys::KeyCode key) {
    if ((key & core::keys::kModifierMask) == 0) return false;
    const std::string table = key_tables::default_key_table_name(state, target);
    // In a pane whose default table is another one, the copy-mode bindings do not apply, so the
    // key is not held back on their account.
    if (table != "copy-mode" && table != "copy-mode-vi") return false;
    return state.key_bindings.get_binding(table, key) != nullptr;
}

// A key copy mode took ends the client's stay in another table (the
// prefix, most often) as a binding that does not repeat would: left in
// it, the next key would be looked up there.
asio::awaitable<proto::Result<void>> end_other_key_table(const ServerContext& server, std::uint32_t client,
                                                         const std::string& default_table) {
    {
        auto attached = co_await server.attached_clients().lock();
        ActiveAttach* found = attached->find_mut(client);
        // Nothing to end when the client is gone, has no table set, or is already in the pane's
        // default table.
        if (found == nullptr || !found->key_table || *found->key_table == default_table) {
            co_return proto::Result<void>{};
        }
        // The repeat state is cleared while the lock is held, since the pointer is good only that
        // long. The call below gets the client id instead.
        found->repeating = false;
        found->repeat_deadline.reset();
        found->last_repeat_key.reset();
    }
    co_return co_await set_attached_key_table(server, client, std::nullopt, std::nullopt);
}

}  // namespace

void start_copy_mode_search_prompt(const asio::any_io_executor& executor, const ServerContext& server,
                                   std::uint32_t client, PaneTarget target, bool forward,
                                   async::OneShotReceiver<PromptQueueResult> receiver) {
    // Returns at once, leaving the wait for the answer to the spawned task; the key handler would
    // otherwise be held up while the user types.
    async::spawn_logged(executor,
                        await_copy_mode_search_prompt(server, client, std::move(target), forward, std::move(receiver)),
                        "copy-mode search prompt");
}

// Answers true when copy mode took the key and false when the caller should treat it as any other
// key. An error means the key was taken but its action failed.
asio::awaitable<proto::Result<bool>> handle_attached_copy_mode_key_event(
    const ServerContext& server, std::uint32_t client, PaneTarget target, PromptInputEvent event,
    std::optional<core::keys::KeyCode> key, const CommandPromptStarter& prompts) {
    struct Keys {
        bool vi = false;
        std::string default_table;
    };
    // An empty result covers both a pane outside copy mode and a key the user's bindings claim.
    // Without a decoded key the binding checks are skipped and the event alone decides.
    auto keys = co_await road::under_state_lock(server, [&](ServerState& state) -> std::optional<Keys> {
        if (!copy_mode_support::target_is_in_copy_mode(state, target)) return std::nullopt;
        if (key &&
            (key_tables::copy_mode_key_rebound(state, target, *key) || table_binds_modified_key(state, target, *key))) {
            return std::nullopt;
        }
        return Keys{copy_mode_support::copy_mode_context(state, target, std::nullopt, std::nullopt).mode_keys_vi,
                    key_tables::default_key_table_name(state, target)};
    });
    if (!keys) co_return false;
    using Kind = copy_mode_support::input::CopyModeInputAction::Kind;
    const auto action = copy_mode_support::input::attached_copy_mode_input_action(keys->vi, event);
    // An unhandled key must leave the client's table alone, because it is still to be looked up
    // there.
    if (action.kind != Kind::Unhandled) {
        if (auto ended = co_await end_other_key_table(server, client, keys->default_table); !ended) {
            co_return std::unexpected(std::move(ended).error());
        }
    }
    switch (action.kind) {
        case Kind::Unhandled: co_return false;
        case Kind::RunCommand: {
            // A count of one lets a number typed beforehand take its place: after 5, a movement
            // key runs five times.
            auto ran = co_await execute_copy_mode_command(server, client, std::move(target), std::string(action.command),
                                                          {}, 1, HookRuntime{});
            if (!ran) co_return std::unexpected(std::move(ran).error());
            co_return true;
        }
        case Kind::StartSearch: {
            CommandPromptRequest request;
            request.client = client;
            request.prompt = std::string(action.forward ? copy_mode_support::input::kSearchDownPrompt
                                                        : copy_mode_support::input::kSearchUpPrompt);
            request.template_text = std::string(copy_mode_support::input::kSearchTemplate);
            auto opened = co_await prompts(server, std::move(request));
            if (!opened) co_return std::unexpected(std::move(opened).error());
            // A successful start may come without a receiver. There is then no answer to wait for,
            // and the key still counts as taken.
            if (*opened) {
                auto executor = co_await asio::this_coro::executor;
                start_copy_mode_search_prompt(executor, server, client, std::move(target), action.forward,
                                              std::move(**opened));
            }
            co_return true;
        }
    }
    co_return false;
}

}  // namespace copy_mode_requests

}  // namespace zenk::server
