// send-keys (plain and with flags) and send-prefix: keys, text and bytes
// encoded for the pane's modes and written through the pane's input queue.
#include <algorithm>

#include "handling/road.hpp"
#include "keys/copy_mode_requests.hpp"
#include "commands/repeat_count.hpp"
#include "pane_inspection.hpp"
#include "panes/pane_input_encoding.hpp"
#include "zenk/core/input/input_keys.hpp"
#include "zenk/core/keys/hex_key.hpp"
#include "zenk/core/keys/key_code.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/proto/request_payload.hpp"
#include "state/input_target.hpp"
#include "clock_mode/clock_mode_exit.hpp"
#include "clients/client_registries.hpp"
#include "race/race.hpp"
#include "format_runtime/attached_counts.hpp"
#include "keys/key_dispatch.hpp"
#include "panes/pane_input.hpp"
#include "state/pane_input_targets.hpp"
#include "state/target_support.hpp"
#include "commands/send_keys.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::PaneTarget;
using proto::Response;
using proto::SessionName;
using proto::ZenkError;
using road::error_response;

namespace {

// The keys of one send-keys repeated past what one request may write.
ZenkError repeated_too_much(std::uint64_t amount, std::string_view unit) {
    // The amount is the full product, not the count asked for: 200 keys with a count of 10000 are
    // reported as 2000000 against a most of 1048576.
    return ZenkError::server("send-keys -N repeats " + std::to_string(amount) + " " + std::string(unit) +
                             "; the most is " + std::to_string(kMaxRepeatedInput));
}

// The mask clears bits 48 to 63 before the lookup, so whatever a key carries there does not show
// in the name. A code of 0x0001000000000041 is looked up as 0x41.
std::string sendkeys_key_name(core::keys::KeyCode key) {
    return core::keys::key_string_lookup_key(key & ~(0xFFFFull << 48), false);
}

// The attached client a key-table or mouse send stands for.
proto::Result<std::uint32_t> sendkeys_attached_client_pid(const ActiveAttachState& attached, std::uint32_t requester,
                                                          std::string_view command) {
    // A requester that is itself attached stands for itself, however many others there are.
    // Otherwise exactly one attached client must exist: none and several are separate errors,
    // which makes taking the first entry at the end unambiguous.
    if (attached.find(requester) != nullptr) return requester;
    if (attached.clients().empty()) return std::unexpected(handler_support::attached_client_required(command));
    if (attached.clients().size() > 1) {
        return std::unexpected(ZenkError::server(std::string(command) + " requires an unambiguous attached client"));
    }
    return attached.clients().begin()->first;
}

// The pane's screen modes (none without a screen).
proto::Result<std::uint32_t> sendkeys_pane_modes(const ServerState& state, const PaneTarget& target,
                                                 const ZenkError& missing) {
    // A missing session, window or pane all end in a null pane and give the one error the caller
    // passed in. A pane that exists but has no screen state is no error and counts as having no
    // modes set.
    const core::Session* session = state.sessions.session(target.session_name);
    const core::Window* window = session ? session->window_at(target.window_index) : nullptr;
    const core::Pane* pane = window ? window->pane(target.pane_index) : nullptr;
    if (!pane) return std::unexpected(missing);
    SessionName runtime = state.runtime_session_name_for_window(target.session_name, target.window_index);
    auto screen = state.pane_screen_state(runtime, pane->id);
    return screen ? screen->mode : 0u;
}

// The pane a send from `client_id` goes to: `target`, or the default pane of
// the client's current session.
asio::awaitable<proto::Result<PaneTarget>> sendkeys_input_target_for(const ServerContext& handler,
                                                                     std::uint32_t client_id,
                                                                     std::optional<PaneTarget> target) {
    // The client's current session is copied out in its own block, so the attached-clients lock is
    // released before the state lock is taken. The two are not held together here.
    std::optional<SessionName> current;
    {
        auto attached = co_await handler.attached_clients().lock();
        current = attached->current_session_candidate(client_id);
    }
    auto resolved = co_await road::under_state_lock(
        handler, [&](ServerState& state) { return pane_support::resolve_input_target(state, target, current); });
    co_return resolved;
}

// A replayed key that no table took, encoded for the pane and written; a
// key without an encoding for the pane is nothing to write.
asio::awaitable<proto::Result<void>> write_unconsumed_key(const ServerContext& server, const PaneTarget& target,
                                                          core::keys::KeyCode key) {
    // Carries the encoded bytes and the write handle out of the locked step, so the write itself
    // can be awaited after the state lock is released.
    struct Prepared {
        PaneInputWrite write;
        std::string bytes;
    };
    // The result has three cases: an error, an empty optional for a key that has no encoding, and
    // a prepared write. The two checks after the lock must stay in this order, because the
    // optional can be read only once the error is ruled out.
    auto prepared = co_await road::under_state_lock(
        server, [&](ServerState& state) -> proto::Result<std::optional<Prepared>> {
            auto encoded = pane_io_encoding::encode_key_for_target(state, target, key);
            if (!encoded) return std::unexpected(encoded.error());
            if (!*encoded) return std::nullopt;
            auto write = prepare_pane_input_write(state, target);
            if (!write) return std::unexpected(write.error());
            return Prepared{std::move(*write), std::move(**encoded)};
        });
    if (!prepared) co_return std::unexpected(std::move(prepared).error());
    if (!*prepared) co_return proto::Result<void>{};
    co_return co_await write_bytes_to_target_io(server.pane_input_queues(), std::move((*prepared)->write),
                                                std::move((*prepared)->bytes));
}

}  // namespace

namespace pane_io_encoding {

proto::Result<std::optional<std::string>> encode_key_for_target(const ServerState& state, const PaneTarget& target,
                                                                core::keys::KeyCode key) {
    // The modes come first because the same key can need different bytes depending on them. The
    // error built here is used when the session, window or pane is missing, so each of these is
    // reported as a missing pane index.
    auto modes = sendkeys_pane_modes(state, target,
                                     core::invalid_pane_target(target.session_name, target.window_index,
                                                               target.pane_index, core::kPaneIndexMissing));
    if (!modes) return std::unexpected(modes.error());
    auto format = state.options.resolve(nullptr, proto::OptionName::ExtendedKeysFormat);
    // An unset option and any value other than csi-u both select the other format.
    const bool csi_u = format && *format == "csi-u";
    return core::input_keys::encode_key(*modes, csi_u, key);
}

// An empty string means there is nothing to send, and callers must test for it. It is returned
// when the event belongs to another pane, lies outside this one or has no encoding in the current
// modes. Errors are kept for a session, window or pane that does not exist.
proto::Result<std::string> encode_mouse_for_target(const ServerState& state, const PaneTarget& target,
                                                   const core::mouse::MouseClassification& mouse) {
    const core::Session* session = state.sessions.session(target.session_name);
    if (!session) return std::unexpected(ZenkError::session_not_found(target.session_name.str()));
    const core::Window* window = session->window_at(target.window_index);
    if (!window) {
        return std::unexpected(core::invalid_pane_target(target.session_name, target.window_index, target.pane_index,
                                                         core::kWindowIndexMissing));
    }
    const core::Pane* pane = window->pane(target.pane_index);
    if (!pane) {
        return std::unexpected(core::invalid_pane_target(target.session_name, target.window_index, target.pane_index,
                                                         core::kPaneIndexMissing));
    }
    if (mouse.session_name != target.session_name.str() || mouse.window_index != target.window_index ||
        mouse.pane_index != target.pane_index) {
        return std::string();
    }
    // Positions are made relative to the pane, since its program knows nothing of where the pane
    // sits in the window. No result means the event is not over the pane.
    auto at = core::mouse::pane_relative_position(mouse, pane->x, pane->y, pane->width, pane->height);
    if (!at) return std::string();
    SessionName runtime = state.runtime_session_name_for_window(target.session_name, target.window_index);
    auto screen = state.pane_screen_state(runtime, pane->id);
    const std::uint32_t modes = screen ? screen->mode : 0u;
    return core::input_keys::encode_mouse_event(modes, mouse.event, at->x, at->y).value_or(std::string());
}

// Builds one byte string in token order. Any error returns before the caller has prepared a write,
// so a bad token in the middle sends nothing at all.
proto::Result<std::string> encode_tokens_for_target(const ServerState& state, const PaneTarget& target,
                                                    const std::vector<std::string>& tokens) {
    std::string bytes;
    for (const std::string& token : tokens) {
        // A token the key lookup does not know is plain text and is added byte for byte. This is
        // why an unknown name is no error here, while the key-table path of send_keys_ext refuses
        // it.
        auto key = core::keys::key_string_lookup_string(token);
        if (!key) {
            bytes += token;
            continue;
        }
        auto encoded = encode_key_for_target(state, target, *key);
        if (!encoded) return std::unexpected(encoded.error());
        // A recognised key without an encoding is refused here, because the user named it
        // explicitly. write_unconsumed_key quietly skips the same case.
        if (!*encoded) {
            return std::unexpected(ZenkError::server("key " + sendkeys_key_name(*key) + " cannot be sent to a pane"));
        }
        bytes += **encoded;
    }
    return bytes;
}

proto::Result<std::vector<std::string>> expand_send_key_tokens(const ServerState& state, const PaneTarget& target,
                                                               const std::vector<std::string>& keys, bool expand,
                                                               const SessionAttachedCounts& counts) {
    // Without expansion the tokens come back unchanged and counts is not read, so a caller may
    // then pass an empty one. With expansion each token yields exactly one result, even if it
    // renders to nothing, so the number of tokens stays the same.
    if (!expand) return keys;
    // Keeps a pointer to counts, which must therefore outlive the rendering loop below.
    FormatRequester requester{.attached = &counts};
    auto context = pane_inspection::display_message_context(state, proto::Target{target}, requester);
    if (!context) return std::unexpected(context.error());
    std::vector<std::string> expanded;
    expanded.reserve(keys.size());
    for (const std::string& key : keys) {
        expanded.push_back(format_runtime::render_runtime_template(key, *context, false));
    }
    return expanded;
}

}  // namespace pane_io_encoding

// The key count is not checked against the bytes; it is returned in the response after a
// successful write. Success always has the SendKeys kind, which send_prefix relies on to tell it
// from an error.
asio::awaitable<Response> write_bytes_to_target(const ServerContext& server, PaneInputWrite write, std::string bytes,
                                                std::uint64_t key_count) {
    auto written = co_await write_bytes_to_target_io(server.pane_input_queues(), std::move(write), std::move(bytes));
    if (!written) co_return error_response(written.error());
    co_return Response::from(proto::SendKeysResponse{key_count});
}

asio::awaitable<HandleOutcome> commands::send_keys(const ServerContext& server, proto::SendKeysRequest request,
                                                   const RequestOrigin&) {
    std::uint64_t key_count = request.keys.size();
    // Keys sent to a pane showing the clock end clock mode and still reach
    // the pane; a pane that is missing is reported by the encoding below.
    (void)co_await clock_mode::exit_clock_mode(server, request.target);
    // Bytes and write handle are made under one state lock, so the modes used for encoding and the
    // pane written to come from the same state.
    struct Prepared {
        PaneInputWrite write;
        std::string bytes;
    };
    auto prepared = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<Prepared> {
        auto bytes = pane_io_encoding::encode_tokens_for_target(state, request.target, request.keys);
        if (!bytes) return std::unexpected(bytes.error());
        auto write = prepare_pane_input_write(state, request.target);
        if (!write) return std::unexpected(write.error());
        return Prepared{std::move(*write), std::move(*bytes)};
    });
    if (!prepared) co_return error_response(prepared.error());
    auto response =
        co_await write_bytes_to_target(server, std::move(prepared->write), std::move(prepared->bytes), key_count);
    co_return response;
}

asio::awaitable<HandleOutcome> commands::send_keys_ext(const ServerContext& server, proto::SendKeysExtRequest request,
                                                       const RequestOrigin& origin) {
    // The target is settled once, before anything else is awaited, and every later branch uses
    // this result and not request.target, which may be empty.
    auto target = co_await sendkeys_input_target_for(server, origin.client_id, request.target);
    if (!target) co_return error_response(target.error());

    SessionAttachedCounts counts;
    // Collected before the state lock is taken, because it has to be awaited and the locked
    // callback is a plain function. When formats are not expanded the empty counts go unused.
    if (request.expand_formats) counts = co_await format_runtime::collect_attached_counts(server);
    auto tokens = co_await road::under_state_lock(server, [&](ServerState& state) {
        return pane_io_encoding::expand_send_key_tokens(state, *target, request.keys, request.expand_formats, counts);
    });
    if (!tokens) co_return error_response(tokens.error());
    // Counts tokens, not repeats: three tokens with a count of 5 are reported as 3.
    const std::uint64_t key_count = tokens->size();
    // No count, 0 and 1 all give 1, and 25000 gives 10000. The products below therefore stay at
    // most 10000 times the input size.
    const std::uint64_t repeat = bounded_repeat_count(request.repeat_count);

    // Copy mode is handled ahead of every other flag. It receives the optional count as it came,
    // because repeat no longer shows whether a count was given at all.
    if (request.copy_mode) {
        auto response = co_await copy_mode_requests::handle_send_keys_copy_mode(
            server, origin.client_id, *target, request.repeat_count, std::move(*tokens), origin.hooks);
        co_return response;
    }

    // A count without keys on a pane in copy mode is for its next command
    // (what the digit keys of copy mode leave behind).
    if (!request.key_table && !request.mouse && tokens->empty() && request.repeat_count) {
        // A true result means the count was taken, so no key is sent and 0 is reported. Otherwise
        // control goes on to the plain path at the end, with no tokens to encode.
        if (co_await copy_mode_requests::set_copy_mode_count(server, *target, bounded_repeat_count(request.repeat_count))) {
            co_return Response::from(proto::SendKeysResponse{0});
        }
    }

    if (request.key_table || request.mouse) {
        if (request.mouse) {
            // Any mouse event leaves clock mode and is itself dropped.
            auto left_clock = co_await clock_mode::exit_clock_mode(server, *target);
            if (!left_clock) co_return error_response(left_clock.error());
            if (*left_clock) co_return Response::from(proto::SendKeysResponse{0});
        }
        // The empty error is a placeholder that is always replaced in the block below before
        // client is read.
        proto::Result<std::uint32_t> client = std::unexpected(ZenkError::server(""));
        std::optional<core::mouse::MouseClassification> mouse;
        {
            auto attached = co_await server.attached_clients().lock();
            client = sendkeys_attached_client_pid(*attached, origin.client_id, "send-keys");
            if (client && request.mouse) {
                // The recorded event is copied while the lock is held, since the found pointer
                // must not be used after the block ends.
                if (const ActiveAttach* found = attached->find(*client)) mouse = found->recorded_mouse;
            }
        }
        if (!client) co_return error_response(client.error());
        if (request.mouse) {
            // The event behind the mouse binding now running goes on to the
            // pane's program when it lies over the target pane. Outside such
            // a binding there is no event to pass on: an earlier one would
            // reach the program long after it happened.
            if (!mouse) co_return Response::from(proto::SendKeysResponse{0});
            struct Prepared {
                PaneInputWrite write;
                std::string bytes;
            };
            auto prepared = co_await road::under_state_lock(
                server, [&](ServerState& state) -> proto::Result<std::optional<Prepared>> {
                    auto bytes = pane_io_encoding::encode_mouse_for_target(state, *target, *mouse);
                    if (!bytes) return std::unexpected(bytes.error());
                    // Turns the empty string of encode_mouse_for_target into "nothing to write",
                    // which is answered below as success with 0 keys.
                    if (bytes->empty()) return std::nullopt;
                    auto write = prepare_pane_input_write(state, *target);
                    if (!write) return std::unexpected(write.error());
                    return Prepared{std::move(*write), std::move(*bytes)};
                });
            if (!prepared) co_return error_response(prepared.error());
            if (!*prepared) co_return Response::from(proto::SendKeysResponse{0});
            auto response =
                co_await write_bytes_to_target(server, std::move((*prepared)->write), std::move((*prepared)->bytes), 0);
            co_return response;
        }
        // Checked before the first dispatch, so a refused request has run no key. With a count of
        // 10000, 104 tokens come to 1040000 and pass, while 105 come to 1050000 and are refused.
        // Without a repeat the bound is not applied.
        if (repeat > 1 && tokens->size() * repeat > kMaxRepeatedInput) {
            co_return error_response(repeated_too_much(tokens->size() * repeat, "keys"));
        }
        // Each key goes through the client's tables as if it had typed it:
        // a key nothing takes reaches the pane. Other clients are answered
        // between the keys.
        std::uint64_t dispatched = 0;
        // Tokens are resolved as they are reached, and each is repeated before the next one
        // starts: a and b with a count of 2 run as a, a, b, b. An unknown token ends the request
        // after the keys before it have already been dispatched.
        for (const std::string& token : *tokens) {
            std::optional<core::keys::KeyCode> key;
            if (request.hex) {
                if (auto byte = core::keys::resolve_hex_key(token)) key = *byte;
            } else {
                key = core::keys::key_string_lookup_string(token);
            }
            if (!key) co_return error_response(ZenkError::server("unknown key: " + token));
            for (std::uint64_t i = 0; i < repeat; ++i) {
                // The counter runs across all tokens, so the pause comes before the 64th, 128th
                // and each further 64th key, even if every single token has a small count.
                if (++dispatched % 64 == 0) co_await detail::let_others_run();
                auto consumed = co_await key_dispatch::dispatch_attached_key(server, *target, *key, *client, *client);
                if (!consumed) co_return error_response(consumed.error());
                // A key taken by a table must not also be written to the pane. Each remaining key
                // is written and awaited before the next dispatch, which keeps the keys in order.
                if (*consumed) continue;
                auto written = co_await write_unconsumed_key(server, *target, *key);
                if (!written) co_return error_response(written.error());
            }
        }
        co_return Response::from(proto::SendKeysResponse{key_count});
    }

    (void)co_await clock_mode::exit_clock_mode(server, *target);
    struct Prepared {
        PaneInputWrite write;
        std::string bytes;
    };
    auto prepared = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<Prepared> {
        // The reset sequence is ESC c. The literal is split because c is a hex digit and would
        // otherwise be read as part of the \x1b escape. It opens the string that is repeated, so
        // it is sent again with every repeat and counts towards the byte bound.
        std::string once = request.reset_terminal ? std::string(
                                                        "\x1b"
                                                        "c")
                                                  : std::string();
        // Hex wins when both hex and literal are set. Hex tokens become one byte each and a bad
        // one fails the request, literal tokens are joined without any key lookup, and the rest
        // are encoded as keys or text.
        if (request.hex) {
            for (const std::string& token : *tokens) {
                auto byte = core::keys::resolve_hex_key(token);
                if (!byte) return std::unexpected(ZenkError::server("invalid hex byte: " + token));
                once += static_cast<char>(*byte);
            }
        } else if (request.literal) {
            for (const std::string& token : *tokens) once += token;
        } else {
            auto bytes = pane_io_encoding::encode_tokens_for_target(state, *target, *tokens);
            if (!bytes) return std::unexpected(bytes.error());
            once += *bytes;
        }
        // Tested before the reserve, so an oversized request allocates nothing for its repeats.
        // With a count of 10000, 100 bytes come to 1000000 and pass, while 200 bytes come to
        // 2000000 and are refused.
        if (repeat > 1 && once.size() * repeat > kMaxRepeatedInput) {
            return std::unexpected(repeated_too_much(once.size() * repeat, "bytes"));
        }
        std::string bytes;
        bytes.reserve(once.size() * repeat);
        // The whole sequence is repeated, not each token: "ab" with a count of 3 gives "ababab".
        for (std::uint64_t i = 0; i < repeat; ++i) bytes += once;
        auto write = prepare_pane_input_write(state, *target);
        if (!write) return std::unexpected(write.error());
        return Prepared{std::move(*write), std::move(bytes)};
    });
    if (!prepared) co_return error_response(prepared.error());
    auto response =
        co_await write_bytes_to_target(server, std::move(prepared->write), std::move(prepared->bytes), key_count);
    co_return response;
}

asio::awaitable<HandleOutcome> commands::send_prefix(const ServerContext& server, proto::SendPrefixRequest request,
                                                     const RequestOrigin& origin) {
    auto target = co_await sendkeys_input_target_for(server, origin.client_id, request.target);
    if (!target) co_return error_response(target.error());
    struct Prepared {
        PaneInputWrite write;
        std::string bytes;
        // Kept for the response, which names the key that was sent; the key code itself does not
        // leave the locked step.
        std::string key_name;
    };
    auto prepared = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<Prepared> {
        const auto option = request.secondary ? proto::OptionName::Prefix2 : proto::OptionName::Prefix;
        // The option is resolved for the target pane, not for the client that asked. A missing
        // value and a value that is no known key are separate errors.
        auto value =
            state.options.resolve_for_pane(target->session_name, target->window_index, target->pane_index, option);
        if (!value) return std::unexpected(ZenkError::server("prefix key is not configured"));
        auto key = core::keys::key_string_lookup_string(*value);
        if (!key) return std::unexpected(ZenkError::server("unknown key: " + std::string(*value)));
        std::string name = sendkeys_key_name(*key);
        auto encoded = pane_io_encoding::encode_key_for_target(state, *target, *key);
        if (!encoded) return std::unexpected(encoded.error());
        if (!*encoded) return std::unexpected(ZenkError::server("key " + name + " cannot be sent to a pane"));
        auto write = prepare_pane_input_write(state, *target);
        if (!write) return std::unexpected(write.error());
        return Prepared{std::move(*write), std::move(**encoded), std::move(name)};
    });
    if (!prepared) co_return error_response(prepared.error());
    auto response = co_await write_bytes_to_target(server, std::move(prepared->write), std::move(prepared->bytes), 1);
    // Any kind other than SendKeys is the write's error and is passed on unchanged. A successful
    // answer is replaced by one of the SendPrefix kind, which carries the resolved target, so a
    // caller that named no pane learns which one was used.
    if (response.get_if<proto::ResponseKind::SendKeys>() == nullptr) co_return response;
    co_return Response::from(proto::SendPrefixResponse{*target, std::move(prepared->key_name), 1});
}

}  // namespace zenk::server
