// set-option (by identifier and by name), show-options, set-environment and
// show-environment. Every refusal is answered before the state changes; a
// change applies the limits it implies under the same lock hold (history
// limit of the panes in scope, the message log's length), then redraws the
// clients that show it, fits the windows again to their clients when the
// status line comes or goes, and re-arms the silence timers, without the
// lock.
#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "handling/road.hpp"
#include "alerts/silence_timers.hpp"
#include "clients/client_runtime.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "options/option_values.hpp"
#include "state/target_support.hpp"
#include "zenk/core/options/option_query.hpp"
#include "zenk/core/options/option_show.hpp"
#include "zenk/core/options/option_table.hpp"
#include "zenk/core/options/option_value.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::OptionName;
using proto::OptionScopeSelector;
using proto::Response;
using proto::ScopeSelector;
using proto::SessionName;
using proto::ZenkError;

namespace {

// Options whose change always redraws, whatever the table says.
bool always_redraws(OptionName option) {
    // The answer is only half of the test: set_option joins it by "or" with
    // option_affects_rendering, so an option missing from this list still redraws when the table
    // says so. set_option_by_name asks neither of the two.
    switch (option) {
        case OptionName::TerminalFeatures:
        case OptionName::ExtendedKeys:
        case OptionName::FocusEvents:
        case OptionName::SetClipboard:
        case OptionName::TerminalOverrides:
        case OptionName::Mouse: return true;
        default: return false;
    }
}

// Judges by the outcome the store reports, not by the request. Flags are bits that can be set
// together, hence the mask; one notification with the silence bit is enough.
bool touches_silence(const core::options::OptionMutationOutcome& outcome) {
    for (const auto& notification : outcome.notifications) {
        if ((notification.flags & core::options::change::kSilence) != 0) return true;
    }
    // Catches a change of MonitorSilence that came with no silence notification. An outcome
    // without an option compares unequal here and gives false.
    return outcome.option == OptionName::MonitorSilence;
}

// Whom a change redraws: everyone, one session, or no one.
struct Redraw {
    // Takes precedence over session: perform and refit_for_status_line both test it first. Left at
    // its defaults, the struct redraws no one.
    bool all = false;
    std::optional<SessionName> session;
};

// Both setters await this after under_state_lock has returned, so the change is already stored
// when the clients are redrawn.
asio::awaitable<void> perform(const ServerContext& server, const Redraw& redraw) {
    if (redraw.all) {
        co_await refresh_all_attached_sessions(server);
    } else if (redraw.session) {
        co_await refresh_attached_session(server, *redraw.session);
    }
}

// The status line takes a row of the client or gives it back: the windows
// of the sessions in scope are fitted again to their clients' rows.
asio::awaitable<void> refit_for_status_line(const ServerContext& server, const Redraw& scope) {
    // The names are copied out first because the guard of the client registry ends with the block
    // below; the refits at the end then wait without holding that lock.
    std::vector<SessionName> sessions;
    if (scope.all) {
        auto registry = co_await server.attached_clients().lock();
        for (const auto& [pid, client] : registry->clients()) {
            // Several clients can be attached to one session, and one refit serves them together:
            // clients on a, b and a give the list a, b. A session without a client does not get
            // into the list.
            if (std::find(sessions.begin(), sessions.end(), client.session_name) == sessions.end()) {
                sessions.push_back(client.session_name);
            }
        }
    } else if (scope.session) {
        // A named session is taken as it is, without asking whether a client is attached to it.
        sessions.push_back(*scope.session);
    }
    // A failure leaves that session at the size it had.
    for (const SessionName& session : sessions) (void)co_await refit_session_to_clients(server, session);
}

// Each line gets its newline, the last one too: "a" and "b" become the four bytes "a\nb\n". An
// empty list gives empty output, not a blank line.
proto::CommandOutput output_of_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return proto::CommandOutput{std::vector<std::uint8_t>(text.begin(), text.end())};
}

// Both environment commands ask this before they take the state lock, so a scope of another kind
// is refused without touching the state.
bool global_or_session(const ScopeSelector& scope) {
    return scope.kind() == ScopeSelector::Kind::Global || scope.kind() == ScopeSelector::Kind::Session;
}

}  // namespace

namespace options {

// Looks at the request alone and needs no lock. The mode is optional, and an absent one equals
// neither Remove nor Unset, so a value without a mode passes here and is stored as Set.
proto::Result<void> validate_set_environment_request(const proto::SetEnvironmentRequest& request) {
    if (request.name.empty()) return std::unexpected(ZenkError::server("empty variable name"));
    // Environment entries are written as name=value: a name "A=B" with the value "c" would read
    // back as the variable A holding "B=c".
    if (request.name.find('=') != std::string::npos) {
        return std::unexpected(ZenkError::server("variable name contains ="));
    }
    // The value is a plain string that cannot say "not given", so an empty one counts as no value
    // and passes with Remove, and with Unset below.
    if (!request.value.empty() && request.mode == proto::SetEnvironmentMode::Remove) {
        return std::unexpected(ZenkError::server("can't specify a value with -r"));
    }
    if (!request.value.empty() && request.mode == proto::SetEnvironmentMode::Unset) {
        return std::unexpected(ZenkError::server("can't specify a value with -u"));
    }
    return {};
}

}  // namespace options

asio::awaitable<HandleOutcome> commands::set_option(const ServerContext& server, proto::SetOptionRequest request,
                                                    const RequestOrigin&) {
    // The scope is only checked for form here, together with option and value; whether its session
    // exists needs the state and is asked under the lock.
    if (auto valid = core::options::validate_option_mutation(request.option, request.scope,
                                                             request.mode == proto::SetOptionMode::Append,
                                                             request.value);
        !valid) {
        co_return error_response(std::move(valid).error());
    }
    Redraw redraw;
    // Worked out from the request, so it can be done before the lock. When neither test holds,
    // redraw stays empty and perform does nothing.
    if (always_redraws(request.option) || core::options::option_affects_rendering(request.option)) {
        if (request.scope.kind() == ScopeSelector::Kind::Global) {
            redraw.all = true;
        } else {
            redraw.session = options::scope_session(request.scope);
        }
    }
    auto changed = co_await road::under_state_lock(
        server, [&](ServerState& state) -> proto::Result<core::options::OptionMutationOutcome> {
            // Asked in the same lock hold as the store below, so the session cannot disappear
            // between the check and the change.
            if (auto exists = handler_support::ensure_scope_session_exists(state, request.scope); !exists) {
                return std::unexpected(std::move(exists).error());
            }
            auto outcome = state.options.set(request.scope, request.option, request.value, request.mode);
            // A refused change leaves here, before the limits are touched. The steps after it rely
            // on the new value being stored already.
            if (!outcome) return outcome;
            state.refresh_transcript_limits_for_scope(request.scope, request.option);
            // The call takes no limit as an argument, so it has to come after the option is
            // stored; it applies to messages already in the log.
            if (request.option == OptionName::MessageLimit) state.trim_message_log();
            return outcome;
        });
    if (!changed) co_return error_response(std::move(changed).error());
    // The windows are fitted before perform redraws, so that clients are drawn at the new size.
    // The scope is built anew here because redraw is empty when the option does not count as
    // rendering.
    if (request.option == OptionName::Status) {
        co_await refit_for_status_line(server, request.scope.kind() == ScopeSelector::Kind::Global
                                                   ? Redraw{true, std::nullopt}
                                                   : Redraw{false, options::scope_session(request.scope)});
    }
    co_await perform(server, redraw);
    // Uses the outcome kept from the lock hold. The timers work on option scopes, so the older
    // scope type of this request is converted first.
    if (touches_silence(*changed)) {
        co_await alerts::sync_alert_timers_for_option_scope(server,
                                                            options::legacy_scope_to_option_scope(request.scope));
    }
    co_return Response::from(proto::SetOptionResponse{request.scope, request.option, request.mode});
}

asio::awaitable<HandleOutcome> commands::set_option_by_name(const ServerContext& server,
                                                            proto::SetOptionByNameRequest request,
                                                            const RequestOrigin&) {
    // A view into request.value, which lives in this coroutine's frame; request must stay unmoved
    // until the lock body has run. An absent value stays distinct from an empty one.
    std::optional<std::string_view> value;
    if (request.value) value = *request.value;
    if (auto valid =
            core::options::validate_option_name_mutation(request.name, request.scope, request.mode, value, request.unset);
        !valid) {
        co_return error_response(std::move(valid).error());
    }
    auto changed = co_await road::under_state_lock(
        server, [&](ServerState& state) -> proto::Result<core::options::OptionMutationOutcome> {
            // This request carries an option scope rather than the older scope type, hence a
            // different check from the one in set_option, though under the same lock hold as its
            // change.
            if (auto exists = handler_support::ensure_option_scope_exists(state, request.scope); !exists) {
                return std::unexpected(std::move(exists).error());
            }
            auto outcome = state.options.set_by_name(request.scope, request.name, value, request.mode,
                                                     request.only_if_unset, request.unset, request.unset_pane_overrides);
            // Two cases leave here. An error goes back to the client; a success without a known
            // option is still a success, but has no limits to refresh, and the code after the lock
            // goes on to redraw for it.
            if (!outcome || !outcome->option) return outcome;
            // Not every option scope has an older counterpart. Without one the transcript limits
            // are left alone, and the stored change stands.
            if (auto legacy = options::option_scope_to_legacy_scope(request.scope)) {
                state.refresh_transcript_limits_for_scope(*legacy, *outcome->option);
            }
            if (*outcome->option == OptionName::MessageLimit) state.trim_message_log();
            return outcome;
        });
    if (!changed) co_return error_response(std::move(changed).error());
    // Unlike set_option, each successful change by name redraws, without a look at the rendering
    // table.
    Redraw redraw;
    using Kind = OptionScopeSelector::Kind;
    const Kind kind = request.scope.kind();
    // The three global kinds reach every attached session. A narrower scope redraws the session it
    // belongs to, even if only one window or pane is concerned.
    if (kind == Kind::ServerGlobal || kind == Kind::SessionGlobal || kind == Kind::WindowGlobal) {
        redraw.all = true;
    } else {
        redraw.session = options::scope_session(request.scope);
    }
    // The same redraw serves as scope for the refit, since it is filled on both branches above. An
    // outcome without an option compares unequal to Status.
    if (changed->option == OptionName::Status) co_await refit_for_status_line(server, redraw);
    co_await perform(server, redraw);
    if (touches_silence(*changed)) co_await alerts::sync_alert_timers_for_option_scope(server, request.scope);
    co_return Response::from(proto::SetOptionByNameResponse{request.scope, request.name, request.mode});
}

asio::awaitable<HandleOutcome> commands::show_options(const ServerContext& server, proto::ShowOptionsRequest request,
                                                      const RequestOrigin&) {
    // The lines are built as strings of their own under the lock, so they can be joined into the
    // answer after it is given back.
    auto lines = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<std::vector<std::string>> {
        if (auto exists = handler_support::ensure_option_scope_exists(state, request.scope); !exists) {
            return std::unexpected(std::move(exists).error());
        }
        // An absent name stays empty instead of becoming an empty string, so the query can tell
        // "no name given" from a name.
        std::optional<std::string_view> name;
        if (request.name) name = *request.name;
        return core::options::show_options_lines_filtered(state.options, request.scope, name, request.value_only);
    });
    if (!lines) co_return error_response(std::move(lines).error());
    co_return Response::from(proto::ShowOptionsResponse{request.scope, output_of_lines(*lines)});
}

asio::awaitable<HandleOutcome> commands::set_environment(const ServerContext& server,
                                                         proto::SetEnvironmentRequest request, const RequestOrigin&) {
    if (!global_or_session(request.scope)) {
        co_return error_response(ZenkError::server("set-environment only supports global or session scope"));
    }
    // Comes after the scope check, so a request wrong in both ways is answered with the scope
    // error.
    if (auto valid = options::validate_set_environment_request(request); !valid) {
        co_return error_response(std::move(valid).error());
    }
    auto stored = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<void> {
        if (auto exists = handler_support::ensure_scope_session_exists(state, request.scope); !exists) return exists;
        // An absent mode means Set. This is the counterpart of the validation, which lets an
        // absent mode through.
        const auto mode = request.mode.value_or(proto::SetEnvironmentMode::Set);
        // Remove goes to clear and Unset to unset, two separate operations of the store. Neither
        // takes a value, which is why validation refuses one for them.
        if (mode == proto::SetEnvironmentMode::Remove) {
            state.environment.clear(request.scope, request.name);
            return {};
        }
        if (mode == proto::SetEnvironmentMode::Unset) {
            (void)state.environment.unset(request.scope, request.name);
            // The result of unset is dropped, so the client gets a success whatever the store
            // reported.
            return {};
        }
        std::string value = request.value;
        // The template is expanded once, now, and the resulting text is stored. Later changes to
        // what it referred to do not alter the variable.
        if (request.format) {
            // A scope that yields no target is expanded against the server state as a whole
            // instead of being refused.
            auto target = target_support::target_for_scope_selector(state, request.scope);
            const RuntimeFormatContext context =
                target ? RuntimeFormatContext::for_target(state, *target) : RuntimeFormatContext::for_state(state);
            value = format_runtime::render_runtime_template(value, context, true);
        }
        state.environment.set_with_flags(request.scope, request.name, std::move(value),
                                         request.hidden ? core::kEnvironmentHidden : std::uint8_t{0});
        return {};
    });
    if (!stored) co_return error_response(std::move(stored).error());
    co_return Response::from(proto::SetEnvironmentResponse{request.scope, request.name});
}

asio::awaitable<HandleOutcome> commands::show_environment(const ServerContext& server,
                                                          proto::ShowEnvironmentRequest request, const RequestOrigin&) {
    if (!global_or_session(request.scope)) {
        co_return error_response(ZenkError::server("show-environment only supports global or session scope"));
    }
    auto entries = co_await road::under_state_lock(
        server, [&](ServerState& state) -> proto::Result<std::vector<core::ShowEnvironmentEntry>> {
            if (auto exists = handler_support::ensure_scope_session_exists(state, request.scope); !exists) {
                return std::unexpected(std::move(exists).error());
            }
            return state.environment.show_environment_entries(request.scope, request.hidden, request.name);
        });
    if (!entries) co_return error_response(std::move(entries).error());
    std::vector<std::string> lines;
    // The renderer may return nothing for an entry, which is then skipped, so the output can have
    // fewer lines than there were entries. No entries at all give empty output, not an error.
    for (const core::ShowEnvironmentEntry& entry : *entries) {
        if (auto line = options::render_show_environment_entry(entry, request.shell_format)) {
            lines.push_back(std::move(*line));
        }
    }
    co_return Response::from(proto::ShowEnvironmentResponse{request.scope, output_of_lines(lines)});
}

}  // namespace zenk::server
