/*
 * Handles the bytes a client sends while pane labels are shown on it. The pending bytes are first
 * compared with the prefix keys: a match clears the labels and routes the bytes on, and a partial
 * match waits for more. Anything else is decoded one event at a time and fed to the display's
 * state under the registry lock. An event that ends the display takes the command and stored frame
 * out of that state, after which the view is redrawn and a picked pane's command run. The caller's
 * pending buffer carries unfinished input from one call to the next.
 */
#include "display_panes/display_panes_input.hpp"

#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/input/key_decode.hpp"
#include "zenk/core/keys/key_code.hpp"
#include "client_modes/retained_input.hpp"
#include "clients/attached_client_queries.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "display_panes/display_panes.hpp"
#include "display_panes/display_panes_state.hpp"
#include "views/status_messages.hpp"
#include "client_modes/prompt_input_decode.hpp"
#include "queue/command_queue_executor.hpp"
#include "state/server_state.hpp"
#include "display_panes/display_panes_client_state.hpp"

namespace zenk::server::display_panes {

namespace asio = boost::asio;
using core::keys::KeyCode;
using proto::ZenkError;

namespace {

// Keeps the low 48 bits of a key code; whatever is set from bit 48 upwards is ignored when keys
// are compared.
constexpr KeyCode kKeyMask = (KeyCode{1} << 48) - 1;

ipc::IoError display_panes_io_error(const ZenkError& error) {
    return ipc::IoError::custom(ipc::IoErrorKind::Other, error.message());
}

// Holds at the maximum rather than wrapping to 0, so a later frame does not get a lower number.
std::uint64_t next_overlay_order(std::uint64_t value) {
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

// A prefix key with the bytes a terminal sends for it, when it has any.
struct PrefixKey {
    KeyCode key = 0;
    // Without bytes the key can still be matched, by its decoded code.
    std::optional<std::string> bytes;
};

struct PrefixKeys {
    std::optional<PrefixKey> prefix;
    std::optional<PrefixKey> prefix2;
    std::optional<std::uint8_t> backspace;
};

// An unset option and a name the key lookup does not know both give no key, so neither can match
// input.
std::optional<PrefixKey> prefix_key(std::optional<std::string_view> name) {
    if (!name) return std::nullopt;
    const std::optional<KeyCode> key = core::keys::key_string_lookup_string(*name);
    if (!key) return std::nullopt;
    return PrefixKey{*key, core::keys::key_code_to_bytes(*key)};
}

asio::awaitable<PrefixKeys> prefix_keys_for(const ServerContext& server, std::uint32_t client) {
    std::optional<proto::SessionName> session;
    {
        auto registry = co_await server.attached_clients().lock();
        if (const ActiveAttach* found = registry->find(client)) session = found->session_name;
    }
    PrefixKeys keys;
    auto state = co_await server.state().lock();
    // Points into the local copy of the name, which lives in this coroutine until it returns. A
    // client that is not registered gets a null scope.
    const proto::SessionName* scope = session ? &*session : nullptr;
    keys.prefix = prefix_key(state->options.resolve(scope, proto::OptionName::Prefix));
    keys.prefix2 = prefix_key(state->options.resolve(scope, proto::OptionName::Prefix2));
    if (auto backspace = prefix_key(state->options.resolve(nullptr, proto::OptionName::Backspace))) {
        // The decoder takes a single byte here, so a backspace key that is sent as several bytes,
        // or as none, is left out.
        if (backspace->bytes && backspace->bytes->size() == 1) {
            keys.backspace = static_cast<std::uint8_t>((*backspace->bytes)[0]);
        }
    }
    co_return keys;
}

enum class PrefixInput : std::uint8_t { Prefix, Wait, Other };

// Whether the pending bytes are a prefix key, its beginning, or anything else.
PrefixInput classify_prefix_input(const PrefixKeys& keys, std::string_view pending) {
    if (!keys.prefix && !keys.prefix2) return PrefixInput::Other;
    // For a three-byte key, its first byte alone gives Wait and all three give Prefix. Three bytes
    // followed by a fourth give no answer and go on to decoding. Empty input counts as a beginning
    // and gives Wait.
    const auto against = [&](const std::string& bytes) -> std::optional<PrefixInput> {
        if (pending == bytes) return PrefixInput::Prefix;
        if (pending.size() < bytes.size() && bytes.starts_with(pending)) return PrefixInput::Wait;
        return std::nullopt;
    };
    // The conditional yields a temporary copy, which this reference keeps alive to the end of the
    // function. It holds the first prefix's bytes, or the second's when the first has none.
    const std::optional<std::string>& first =
        keys.prefix && keys.prefix->bytes ? keys.prefix->bytes : (keys.prefix2 ? keys.prefix2->bytes : std::nullopt);
    if (first) {
        if (auto found = against(*first)) return *found;
    }
    // Needed just when both keys have bytes; otherwise the second key's bytes, if present, were
    // already tried above.
    if (keys.prefix && keys.prefix->bytes && keys.prefix2 && keys.prefix2->bytes) {
        if (auto found = against(*keys.prefix2->bytes)) return *found;
    }
    // Settles what the byte comparison could not, such as a prefix key that has no bytes of its
    // own.
    const core::input_keys::KeyDecodeResult decoded = core::input_keys::decode_attached_key(pending, keys.backspace);
    if (decoded.kind != core::input_keys::KeyDecodeResult::Kind::Key) return PrefixInput::Other;
    // Both sides are masked, so a difference in the high bits alone does not prevent a match.
    const KeyCode key = decoded.key & kKeyMask;
    if ((keys.prefix && (keys.prefix->key & kKeyMask) == key) || (keys.prefix2 && (keys.prefix2->key & kKeyMask) == key)) {
        return PrefixInput::Prefix;
    }
    return PrefixInput::Other;
}

// Routes what is left of the message afresh, as if no labels had been shown.
asio::awaitable<ipc::IoResult<bool>> route_rest(std::string& pending, const client_modes::Reroute& reroute) {
    // Pending must be emptied first: reroute receives it as the buffer along with the rest, and a
    // handler that appends, as the one below does, would otherwise see the same bytes twice.
    std::string rest = std::exchange(pending, std::string());
    if (rest.empty()) co_return false;
    co_return co_await reroute(pending, std::move(rest));
}

// A pick's command that does not parse or fails is shown to the user as a
// binding's failure is; the client stays attached.
asio::awaitable<void> report_pick_error(const ServerContext& server, std::uint32_t client, ZenkError error) {
    auto session = co_await attached_session_name(server, client);
    // The client may have gone while the command ran, and then there is no session to report to.
    if (!session) co_return;
    co_await report_attached_command_error(server, std::move(*session), client, std::move(error));
}

// Runs the display's command for the picked pane.
asio::awaitable<void> run_pick(const ServerContext& server, std::uint32_t client, std::string command_template,
                               std::optional<std::uint32_t> read_only_user,
                               render::display_panes::DisplayPaneTarget label) {
    // The label's target is put into the template before parsing, so it is parsed as part of the
    // command text.
    const std::string text = substitute_display_panes_target(command_template, label.target);
    auto parsed = core::command_parser::CommandParser().parse_inner(text, false, false);
    if (!parsed) {
        const ZenkError error = ZenkError::server("display-panes command parse failed: " +
                                                  queue::zenk_error_message(queue::command_parse_error_to_zenk(parsed.error())));
        co_await report_pick_error(server, client, error);
        co_return;
    }
    auto session = proto::SessionName::make(label.session_name);
    queue::QueueExecutionContext context;
    // Run from the client's keys: a prompt opened here is not waited for.
    context.in_attach_task = true;
    // If the label's session name is not accepted, the command still runs, without a current
    // target.
    if (session) {
        context.current_target =
            proto::Target{proto::PaneTarget{std::move(*session), label.window_index, label.pane_index}};
    }
    context.read_only_user = read_only_user;
    auto ran = co_await queue::execute_parsed_commands(server, client, std::move(*parsed), std::move(context));
    if (!ran) co_await report_pick_error(server, client, std::move(ran).error());
}

}  // namespace

asio::awaitable<ipc::IoResult<bool>> handle_display_panes_input(const ServerContext& server, std::uint32_t client,
                                                                std::string& pending, std::string bytes,
                                                                const client_modes::Reroute& reroute) {
    pending += bytes;

    // Read afresh on each call, so a changed prefix option applies from the next input.
    const PrefixKeys keys = co_await prefix_keys_for(server, client);
    switch (classify_prefix_input(keys, pending)) {
        case PrefixInput::Prefix: {
            // No generation is given, so whichever display is up now is removed.
            auto cleared = co_await clear_display_panes_state(server, client, std::nullopt, true);
            if (!cleared) co_return ipc::io_fail(display_panes_io_error(cleared.error()));
            // Pending still holds the prefix bytes here, so they are routed on with whatever
            // follows them.
            co_return co_await route_rest(pending, reroute);
        }
        case PrefixInput::Wait: {
            // The beginning stays in pending, and the next call appends to it and classifies the
            // whole again.
            auto retained = pane_attached_input::retain_partial_attached_control_input("display-panes prefix", pending);
            if (!retained) co_return ipc::io_fail(std::move(retained).error());
            co_return false;
        }
        case PrefixInput::Other: break;
    }

    for (;;) {
        const auto decoded = pane_prompt_input::decode_prompt_input_event(pending);
        if (!decoded) {
            auto retained =
                pane_attached_input::retain_partial_attached_control_input("display-panes prompt input", pending);
            if (!retained) co_return ipc::io_fail(std::move(retained).error());
            co_return false;
        }
        // Removed before the event is acted on, so the key that ends the display is not routed
        // again with the rest.
        pending.erase(0, decoded->length);

        DisplayPanesOutcome outcome;
        std::optional<DisplayPanesRedraw> redraw;
        std::optional<std::string> command_template;
        std::optional<std::uint32_t> read_only_user;
        {
            auto registry = co_await server.attached_clients().lock();
            ActiveAttach* found = registry->find_mut(client);
            // The display may have timed out since the last check; the event is then dropped and
            // the bytes after it are routed below.
            if (found != nullptr && display_panes_slot(*found).display_panes) {
                outcome = update_display_panes_state(*display_panes_slot(*found).display_panes, decoded->event);
                if (outcome.kind != DisplayPanesOutcome::Kind::Continue) {
                    // Command, user and stored frame are taken out before the reset destroys them,
                    // under one lock so that no other task sees a half-emptied display.
                    command_template = std::move(display_panes_slot(*found).display_panes->command_template);
                    read_only_user = display_panes_slot(*found).display_panes->read_only_user;
                    std::string clear_frame = std::move(display_panes_slot(*found).display_panes->clear_frame);
                    display_panes_slot(*found).display_panes.reset();
                    found->overlay_order = next_overlay_order(found->overlay_order);
                    redraw = DisplayPanesRedraw{client, found->control, found->switch_generation,
                                                found->overlay_order, std::move(clear_frame)};
                }
            }
        }
        // The view is redrawn before the command runs, so the frame without labels is not sent on
        // top of what the command draws.
        if (redraw) {
            auto redrawn = co_await redraw_without_display_panes(server, std::move(*redraw));
            if (!redrawn) co_return ipc::io_fail(display_panes_io_error(redrawn.error()));
        }
        if (outcome.kind == DisplayPanesOutcome::Kind::Pick && command_template && outcome.label) {
            co_await run_pick(server, client, std::move(*command_template), read_only_user, std::move(*outcome.label));
        }
        // With "1x" pending, if 1 picks a pane, its command runs first and x is then routed as
        // ordinary input. If labels are still up, or the command put up new ones, the loop goes on
        // and matches x against those.
        if (!co_await display_panes_active(server, client)) co_return co_await route_rest(pending, reroute);
    }
}

}  // namespace zenk::server::display_panes
