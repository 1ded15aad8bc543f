/*
 * Decides what a key from an attached client does: leave the clock, enter the prefix table, run a
 * binding, be dropped, or be left to the caller. A dispatch copies the client's key state under
 * the registry lock, picks the table and binding under the state lock, and acts after releasing
 * both. True means the key was consumed, false that it was not. The table, its entry time and the
 * repeat state live in the client's registry entry, are updated before a binding's commands run,
 * and so carry the effect of one key over to the next.
 */
#include "keys/key_dispatch.hpp"

#include <charconv>
#include <string>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "zenk/core/keys/key_table.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/session/session_store.hpp"
#include "zenk/core/window/window.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "keys/client_key_tables.hpp"
#include "clients/client_registries.hpp"
#include "clock_mode/clock_mode_exit.hpp"
#include "keys/copy_mode_requests.hpp"
#include "handling/dispatch.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "keys/binding_execution.hpp"
#include "views/status_messages.hpp"
#include "hooks/hook_runtime.hpp"
#include "keys/key_tables.hpp"
#include "state/server_state.hpp"

namespace zenk::server::key_dispatch {

namespace asio = boost::asio;
using core::command_parser::CommandArgument;
using core::command_parser::ParsedCommands;
using core::key_table::PrefixShortcut;
using core::keys::KeyCode;
using proto::ZenkError;

namespace {

// Key comparison ignores the bits above these 48, so codes that differ only there count as the
// same key.
constexpr KeyCode kLow48 = 0x0000'FFFF'FFFF'FFFFull;
// The built-in moves run for the client, on no connection of its own.
constexpr std::uint64_t kNoConnection = 0;

const ZenkError& client_disappeared() {
    static const ZenkError error = ZenkError::server("attached client disappeared");
    return error;
}

// An unsigned count with an optional "+"; none when malformed.
std::optional<std::uint64_t> parse_count(std::string_view text) {
    // Takes "+5" as 5. "++5", "-1", "5x", an empty text and a number too large for 64 bits all
    // give none, because the whole text has to be consumed without error.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// None both for an option without a value and for one that names no key; either way that prefix
// matches nothing.
std::optional<KeyCode> option_key(const ServerState& state, const proto::SessionName& session,
                                  proto::OptionName option) {
    auto value = state.options.resolve(&session, option);
    if (!value) return std::nullopt;
    return core::keys::key_string_lookup_string(*value);
}

// Options are resolved for the session the client is attached to, so two clients on different
// sessions can have different prefixes and timeouts.
KeyTableSettings settings_for(const ServerState& state, const proto::SessionName& session) {
    auto millis = [&](proto::OptionName option) { return option_millis(state.options.resolve(&session, option)); };
    KeyTableSettings settings;
    settings.prefix = option_key(state, session, proto::OptionName::Prefix);
    settings.prefix2 = option_key(state, session, proto::OptionName::Prefix2);
    settings.prefix_timeout_ms = millis(proto::OptionName::PrefixTimeout);
    settings.repeat_time_ms = millis(proto::OptionName::RepeatTime);
    settings.initial_repeat_time_ms = millis(proto::OptionName::InitialRepeatTime);
    return settings;
}

bool is_prefix_key(const KeyTableSettings& settings, KeyCode key) {
    return (settings.prefix && same_key(*settings.prefix, key)) ||
           (settings.prefix2 && same_key(*settings.prefix2, key));
}

// What the dispatch copies of the client before it decides.
struct ClientSnapshot {
    proto::SessionName session;
    ClientKeyState keys;
    bool may_write = true;
};

// Returns copies because the registry lock ends with this coroutine. The client may detach right
// afterwards, which is why each later write looks it up again.
asio::awaitable<proto::Result<ClientSnapshot>> read_client(const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    if (found == nullptr) co_return std::unexpected(client_disappeared());
    ClientSnapshot snapshot;
    snapshot.session = found->session_name;
    snapshot.keys = ClientKeyState{found->key_table, found->key_table_entered_at, found->repeat_deadline,
                                   found->repeating, found->last_repeat_key};
    // Both conditions are needed: a client attached with write access still may not write while it
    // carries the read-only flag.
    snapshot.may_write = found->access_mode == AccessMode::ReadWrite && !found->flags.contains(ClientFlags::kReadOnly);
    co_return snapshot;
}

// Records the binding just run (or, with none, forgets the last one).
asio::awaitable<bool> set_repeat_state(const ServerContext& server, std::uint32_t client, bool repeating,
                                       std::optional<Instant> deadline, std::optional<KeyCode> key) {
    auto registry = co_await server.attached_clients().lock();
    ActiveAttach* found = registry->find_mut(client);
    // False tells the caller that the client detached between the snapshot and this write.
    if (found == nullptr) co_return false;
    found->repeating = repeating;
    found->repeat_deadline = deadline;
    found->last_repeat_key = key;
    co_return true;
}

// Back to the default table with the repeat state cleared; a client that
// went meanwhile is no error here.
asio::awaitable<void> leave_table_quietly(const ServerContext& server, std::uint32_t client) {
    const std::optional<std::string> no_table;
    const std::optional<Instant> no_instant;
    const std::optional<KeyCode> no_key;
    // The table goes first; if that fails, there is no point in clearing the repeat state.
    auto left = co_await set_attached_key_table(server, client, no_table, no_instant);
    if (!left) co_return;
    (void)co_await set_repeat_state(server, client, false, no_instant, no_key);
}

// Reduces a handler's answer to success or failure. An error response is passed on unchanged, and
// any kind other than the expected one becomes an error naming the command.
template <proto::ResponseKind Kind>
proto::Result<void> expect_response(const proto::Response& response, std::string_view command) {
    if (const auto* error = response.get_if<proto::ResponseKind::Error>()) return std::unexpected(error->error);
    if (response.get_if<Kind>() == nullptr) {
        return std::unexpected(ZenkError::server(std::string(command) + " prefix binding returned unexpected response"));
    }
    return {};
}

// Sends the move through the ordinary request handler, aimed at the session of the input pane, so
// it takes the same path as a requested window change. None does nothing and counts as success.
asio::awaitable<proto::Result<void>> run_prefix_shortcut(const ServerContext& server, const proto::PaneTarget& input,
                                                         std::uint32_t client, PrefixShortcut shortcut) {
    const HookRuntime hooks;
    switch (shortcut) {
        case PrefixShortcut::NextWindow: {
            auto request = proto::Request::from(proto::NextWindowRequest{input.session_name, false});
            HandleOutcome outcome = co_await dispatch_to_handler(server, std::move(request), client, kNoConnection, hooks);
            co_return expect_response<proto::ResponseKind::NextWindow>(outcome.response, "next-window");
        }
        case PrefixShortcut::PreviousWindow: {
            auto request = proto::Request::from(proto::PreviousWindowRequest{input.session_name, false});
            HandleOutcome outcome = co_await dispatch_to_handler(server, std::move(request), client, kNoConnection, hooks);
            co_return expect_response<proto::ResponseKind::PreviousWindow>(outcome.response, "previous-window");
        }
        case PrefixShortcut::None: break;
    }
    co_return proto::Result<void>{};
}

// A failure of a typed key's action: shown, and the key counts as consumed.
asio::awaitable<proto::Result<bool>> settle_failure(const ServerContext& server, const proto::SessionName& session,
                                                    std::uint32_t client, bool report_errors, ZenkError error) {
    // Without reporting, the error goes back to the caller. With it, the client is shown the
    // message and the result is true, so the failed key is not treated as unhandled and typed into
    // the pane.
    if (!report_errors) co_return std::unexpected(std::move(error));
    co_await report_attached_command_error(server, session, client, std::move(error));
    co_return true;
}

}  // namespace

// Lets a caller find out whether a run of typed text could contain a prefix key and so needs a
// closer look. One matching prefix option is enough.
bool prefix_is_typed_text(const ServerState& state, const proto::SessionName& session) {
    // Asked for every run of typed text: only the two prefix options.
    for (const auto option : {proto::OptionName::Prefix, proto::OptionName::Prefix2}) {
        if (auto key = option_key(state, session, option); key && core::key_table::is_typed_text_key(*key)) return true;
    }
    return false;
}

// A missing or malformed value becomes 0, which turns the prefix timeout off and makes the initial
// repeat time fall back to the ordinary one; "500" gives 500.
std::uint64_t option_millis(std::optional<std::string_view> value) {
    if (!value) return 0;
    return parse_count(*value).value_or(0);
}

bool same_key(KeyCode a, KeyCode b) { return (a & kLow48) == (b & kLow48); }

// Works out which table the key belongs to at this instant, without changing the client. The reset
// flag says the stored table has run out, and the dispatch must then clear it. This does not rely
// on a timer having fired, so a late timer cannot let a key into an expired table.
ActiveTable active_key_table(const ClientKeyState& client, std::string_view default_table,
                             const KeyTableSettings& settings, Instant now) {
    ActiveTable active{client.key_table.value_or(std::string(default_table)), false};
    // The comparison is strict: a key arriving exactly at the deadline still counts as a repeat.
    if (client.repeat_deadline && *client.repeat_deadline < now) {
        active = ActiveTable{std::string(default_table), true};
    }
    // During a repeat only the repeat deadline applies, since the time of entry lies further back
    // with every repeated key.
    if (client.key_table == "prefix" && settings.prefix_timeout_ms != 0 && !client.repeat_active &&
        client.entered_at) {
        // A clock reading before the entry time is raised to zero; the unsigned cast below would
        // otherwise turn a negative span into a huge one. Whole milliseconds are compared, so with
        // a timeout of 500 a key after 500 ms is in time and one after 501 ms is late.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(now - *client.entered_at, Instant::duration::zero()));
        if (static_cast<std::uint64_t>(elapsed.count()) > settings.prefix_timeout_ms) {
            active = ActiveTable{std::string(default_table), true};
        }
    }
    return active;
}

// Chooses how long the table stays open after a repeating key. With a repeat time of 500 and an
// initial time of 1000, Up gives 1000 ms, a second Up 500 ms, and a following Down 1000 ms again,
// because it is a different key.
std::chrono::milliseconds repeat_window(const ClientKeyState& client, KeyCode key, const KeyTableSettings& settings) {
    std::uint64_t millis = settings.repeat_time_ms;
    // Reads the state as it was before this key, so it has to be called with the snapshot and not
    // with the updated entry.
    const bool repeats = client.repeat_active && client.last_binding_key && same_key(*client.last_binding_key, key);
    if (!repeats && settings.initial_repeat_time_ms != 0) millis = settings.initial_repeat_time_ms;
    // A window past a day is as good as a day, and keeps the deadline sane.
    return std::chrono::milliseconds(std::clamp<std::uint64_t>(millis, 1, 86'400'000));
}

// Recognises a binding that is a single send-keys -X, which can run on the pane without going
// through the command queue. Anything it does not fully understand gives none, and the binding
// then takes the general path. For "send-keys -X -N 3 cursor-up" the name is "cursor-up", the
// repeat 3 and the words are empty.
std::optional<DirectCopyModeCommand> direct_copy_mode_command(const ParsedCommands& commands) {
    if (commands.commands.size() != 1) return std::nullopt;
    const auto& command = commands.commands.front();
    if (command.name != "send-keys" && command.name != "send") return std::nullopt;
    std::vector<std::string> words;
    for (const CommandArgument& argument : command.args) {
        // A command list as argument has no plain text form, so it rules out the direct path.
        if (!argument.is_text()) return std::nullopt;
        words.push_back(argument.text());
    }
    bool copy_mode = false;
    std::uint64_t repeat = 1;
    std::size_t i = 0;
    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!word.starts_with('-')) break;
        if (word == "--") {
            ++i;
            break;
        }
        if (word == "-X") {
            copy_mode = true;
        } else if (word.starts_with("-N")) {
            std::string_view count = std::string_view(word).substr(2);
            // The count may be attached, as in "-N3", or be the next word, as in "-N 3". In the
            // second form the index moves on, so the count is not taken for the command name.
            if (count.empty()) {
                if (++i == words.size()) return std::nullopt;
                count = words[i];
            }
            auto parsed = parse_count(count);
            if (!parsed) return std::nullopt;
            // A count of 0 runs the command once.
            repeat = std::max<std::uint64_t>(*parsed, 1);
        } else {
            // Any other flag, including combined ones such as "-XN", is left to the general path,
            // which does the full parsing.
            return std::nullopt;
        }
    }
    // Without -X the words are keys to type, and with nothing after the flags there is no command
    // to run.
    if (!copy_mode || i == words.size()) return std::nullopt;
    DirectCopyModeCommand direct;
    direct.name = std::move(words[i]);
    direct.words.assign(std::make_move_iterator(words.begin() + static_cast<std::ptrdiff_t>(i) + 1),
                        std::make_move_iterator(words.end()));
    direct.repeat = repeat;
    return direct;
}

// Carries one key through in this order: clock, snapshot, table and binding, client state, then
// the action. The client's state is written before the action, so a failing command does not keep
// an old table open. Lookups are made by the client's own id, while the separate copy-mode client
// is the one handed to copy-mode commands.
asio::awaitable<proto::Result<bool>> dispatch_attached_key_inner(const ServerContext& server,
                                                                 proto::PaneTarget input_target,
                                                                 std::optional<proto::Target> command_target,
                                                                 std::optional<proto::Target> mouse_target,
                                                                 KeyCode key, std::uint32_t client,
                                                                 std::uint32_t copy_mode_client, bool report_errors) {
    // A pane showing the clock takes the key to leave it.
    auto left_clock = co_await clock_mode::exit_clock_mode(server, input_target);
    if (!left_clock) co_return std::unexpected(std::move(left_clock).error());
    // The key that ends the clock is used up by that and never reaches the bindings or the prefix
    // check.
    if (*left_clock) co_return true;

    // Read once, so the expiry test, the entry time and the repeat deadline all refer to the same
    // instant.
    const Instant now = server.key_table_clock()->now();
    auto snapshot = co_await read_client(server, client);
    if (!snapshot) co_return std::unexpected(std::move(snapshot).error());
    const ClientKeyState& state = snapshot->keys;

    std::string default_table;
    KeyTableSettings settings;
    ActiveTable active;
    bool default_prefix_binding = false;
    bool prefix_key = false;
    std::optional<core::keys::KeyBinding> binding;
    {
        // The lock lasts only to the end of this block. Everything needed later is copied out,
        // since the steps below suspend.
        auto locked = co_await server.state().lock();
        default_table = key_tables::default_key_table_name(*locked, input_target);
        settings = settings_for(*locked, snapshot->session);
        active = active_key_table(state, default_table, settings, now);
        // The prefix counts as such only in the default table. Pressed again inside the prefix
        // table it is looked up like any other key, which lets a binding there act on it.
        prefix_key = active.name == default_table && is_prefix_key(settings, key);
        if (!prefix_key && state.repeat_active && active.name != default_table && is_prefix_key(settings, key)) {
            // The prefix key typed while a repeat holds (C-b Up Up C-b o):
            // unless the table repeats it, it ends the repeat and starts
            // the next prefix rather than reaching the pane.
            const auto repeated = key_tables::lookup_key_table_binding(*locked, active.name, key);
            if (!repeated || !repeated->repeat) {
                prefix_key = true;
                active = ActiveTable{default_table, true};
            }
        }
        if (!prefix_key) {
            binding = key_tables::lookup_key_table_binding(*locked, active.name, key);
            // A built-in move stands in only for a binding the user left as
            // it was.
            default_prefix_binding = active.name == "prefix" && binding &&
                                     core::key_table::is_default_binding(locked->key_bindings, active.name, *binding);
            if (binding && !binding->repeat && state.repeat_active && active.name != default_table) {
                // A key that does not repeat ends the repeat: it is the
                // default table's.
                binding = key_tables::lookup_key_table_binding(*locked, default_table, key);
                // Marked as reset so that the steps below take the client out of the repeating
                // table, whether or not the default table binds the key.
                active = ActiveTable{default_table, true};
            }
        }
    }

    // Entering the prefix table consumes the key. The entry time is stored with the table, since
    // the timeout is measured from it.
    if (prefix_key) {
        const std::optional<std::string> prefix_table = "prefix";
        const std::optional<Instant> entered_at = now;
        auto entered = co_await set_attached_key_table(server, client, prefix_table, entered_at);
        if (!entered) co_return std::unexpected(std::move(entered).error());
        const std::optional<Instant> no_deadline;
        const std::optional<KeyCode> no_key;
        // Clears what an earlier repeat left behind; an old deadline would otherwise throw the
        // client out of the prefix table at its next key.
        if (!co_await set_repeat_state(server, client, false, no_deadline, no_key)) {
            co_return std::unexpected(client_disappeared());
        }
        // The timer gets the same instant that was stored as the entry time. A timeout of 0 starts
        // none, and the client stays in the table until a key ends it.
        if (settings.prefix_timeout_ms != 0) {
            auto executor = co_await asio::this_coro::executor;
            schedule_attached_prefix_timeout(server, executor, client, now, settings.prefix_timeout_ms);
        }
        co_return true;
    }

    // The default table's name tells whether the pane is in copy mode, where an unbound key must
    // not fall through to the program.
    const bool in_copy_mode = default_table == "copy-mode" || default_table == "copy-mode-vi";
    if (!binding) {
        // Unbound after the prefix: dropped. A key whose stay had ended was
        // looked up in the default table and is that table's.
        if (state.key_table == "prefix" && !active.reset &&
            core::key_table::should_drop_unbound_prefix_key(*state.key_table, key)) {
            co_await leave_table_quietly(server, client);
            co_return true;
        }
        // Clears a table that has expired or is not the default, so that one unbound key does not
        // leave the client stuck in it.
        if (active.reset || (state.key_table && *state.key_table != default_table)) {
            co_await leave_table_quietly(server, client);
        }
        // In copy mode the unbound key is swallowed; elsewhere false hands it back to the caller.
        co_return in_copy_mode;
    }

    std::optional<Instant> deadline;
    // Only a repeating binding gets a deadline, counted from the arrival of the key and not from
    // the end of its command.
    if (binding->repeat) deadline = now + repeat_window(state, binding->key, settings);
    // A repeating binding keeps its table open for the next key, any other closes it. This comes
    // before the commands run, because a table chosen by the commands themselves would be wiped if
    // it came after them.
    if (active.reset || (state.key_table && *state.key_table != default_table && !binding->repeat)) {
        const std::optional<std::string> no_table;
        const std::optional<Instant> no_instant;
        auto left = co_await set_attached_key_table(server, client, no_table, no_instant);
        if (!left) co_return std::unexpected(std::move(left).error());
    }
    const std::optional<KeyCode> bound_key = binding->key;
    // Written for non-repeating bindings too, with the flag off and no deadline, which ends any
    // repeat still recorded.
    if (!co_await set_repeat_state(server, client, binding->repeat, deadline, bound_key)) {
        co_return std::unexpected(client_disappeared());
    }
    if (deadline) {
        auto executor = co_await asio::this_coro::executor;
        // Given the deadline just stored, while the expiry test on the next key covers the case
        // where the timer runs late.
        schedule_attached_repeat_timeout(server, executor, client, *deadline);
    }

    if (default_prefix_binding) {
        const PrefixShortcut shortcut = core::key_table::step03_prefix_binding(key);
        // A default binding without a built-in move goes on to the paths below.
        if (shortcut != PrefixShortcut::None) {
            auto ran = co_await run_prefix_shortcut(server, input_target, client, shortcut);
            if (!ran) {
                ZenkError failure = std::move(ran).error();
                co_return co_await settle_failure(server, snapshot->session, client, report_errors, std::move(failure));
            }
            co_return true;
        }
    }

    // Skips the command queue for the usual copy-mode bindings; the name and words are moved out
    // of the parsed result, not out of the binding.
    if (auto direct = direct_copy_mode_command(binding->commands)) {
        // The queue refuses send-keys to a client that may only read; the
        // direct form honours the same rule.
        if (!snapshot->may_write) {
            ZenkError refused = ZenkError::server("client is read-only");
            co_return co_await settle_failure(server, snapshot->session, client, report_errors, std::move(refused));
        }
        const HookRuntime hooks;
        auto ran = co_await copy_mode_requests::execute_copy_mode_command(
            server, copy_mode_client, input_target, std::move(direct->name), std::move(direct->words), direct->repeat,
            hooks);
        // A refusal such as a pane that left copy mode after the lookup arrives here, since no
        // lock was held in between.
        if (!ran) {
            ZenkError failure = std::move(ran).error();
            co_return co_await settle_failure(server, snapshot->session, client, report_errors, std::move(failure));
        }
        co_return true;
    }

    // General path for all remaining bindings. The session comes from the snapshot, so the
    // commands run for the session the client had when the key was looked up.
    AttachedBindingContext context;
    context.input_target = input_target;
    // Without a target of their own the commands act on the pane that received the key.
    context.command_target = command_target ? std::move(*command_target) : proto::Target{input_target};
    context.mouse_target = std::move(mouse_target);
    context.session = snapshot->session;
    context.client = client;
    context.copy_mode_client = copy_mode_client;
    context.report_errors = report_errors;
    context.commands = std::move(binding->commands);
    auto ran = co_await execute_attached_binding_commands(server, std::move(context));
    // Passed on as it is: the reporting choice went along in the context, so no message is added
    // here.
    if (!ran) co_return std::unexpected(std::move(ran).error());
    co_return true;
}

// Entry for a key without a mouse position: the commands aim at the input pane, there is no mouse
// target, and failures are returned to the caller and not shown by this dispatch.
asio::awaitable<proto::Result<bool>> dispatch_attached_key(const ServerContext& server, proto::PaneTarget input_target,
                                                           KeyCode key, std::uint32_t client,
                                                           std::uint32_t copy_mode_client) {
    auto command_target = std::optional<proto::Target>(proto::Target{input_target});
    auto mouse_target = std::optional<proto::Target>{};
    co_return co_await dispatch_attached_key_inner(server, std::move(input_target), std::move(command_target),
                                                   std::move(mouse_target), key, client, copy_mode_client, false);
}

}  // namespace zenk::server::key_dispatch
