/*
 * Turns queued option, environment and hook commands into typed requests, or into the error that
 * refuses them. Each parse function passes parse_queued a constant that pairs a grammar with a
 * finish function. The grammar sorts the words into named slots; the finish function reads the
 * slots, settles the scope from flags and target, and checks the rest in a fixed order, which
 * decides the error reported for a command with several mistakes. The queue's current target comes
 * in through the scope argument, and only the option commands fall back on it; environment and
 * hook commands need -g or -t.
 */
#include "queue/option_env_hook_parsers.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "queue_commands.hpp"
#include "zenk/core/options/option_query.hpp"
#include "zenk/core/options/option_value.hpp"
#include "zenk/proto/request_payload.hpp"
#include "queue/queue_targets.hpp"

namespace zenk::server::queue {
namespace {

using Flag = QueueFlag;
using Operand = QueueOperand;
using Failure = std::unexpected<proto::ZenkError>;
using OptionScope = proto::OptionScopeSelector;
using Scope = proto::ScopeSelector;

proto::ZenkError option_refusal(std::string text) { return proto::ZenkError::server(text); }

// A target's window: window 0 of a session, a window itself, a pane's window.
proto::WindowTarget option_window_of(const proto::Target& target) {
    // The target "work" gives work:0, and work:2.1 gives work:2.
    if (const auto* session = std::get_if<proto::SessionName>(&target.value)) return {*session, 0};
    if (const auto* window = std::get_if<proto::WindowTarget>(&target.value)) return *window;
    // Only a pane is left here. std::get throws for any other kind, so a new kind of target needs
    // its own branch above.
    const auto& pane = std::get<proto::PaneTarget>(target.value);
    return {pane.session_name, pane.window_index};
}

// Null means either no target or a target that is not a pane; a caller that words the two
// differently must test the optional first. The pointer looks into `target` and is valid only as
// long as that optional is unchanged.
const proto::PaneTarget* option_pane_of(const std::optional<proto::Target>& target) {
    return target ? std::get_if<proto::PaneTarget>(&target->value) : nullptr;
}

// The scope that exactly matches the target's kind.
template <class Selector>
Selector option_exact_scope(const proto::Target& target) {
    // The selector is built from whichever alternative the target holds, so it must be
    // constructible from a session, a window and a pane alike. Both OptionScope and Scope are used
    // here.
    return std::visit([](const auto& value) { return Selector{value}; }, target.value);
}

// The first word an operand slot left over, as an unexpected argument of
// `command` (set-window-option names set-option here).
proto::Result<void> option_no_extra(QueueWords& words, std::string_view command) {
    // An absent slot is the normal case. A present one must hold at least one word, since front()
    // is read below.
    auto extra = words.texts("extra");
    if (!extra) return {};
    return Failure(
        proto::ZenkError::server("unexpected argument '" + extra->front() + "' for " + std::string(command)));
}

// Without -t, -g or -s, the option commands typed at the prompt, bound to a
// key or sent by a control client act on the queue's current target: its
// pane for -p, its window for the window forms and for set-option (whose
// option then settles at the window or the session), its session for
// show-options. Read without a store, or with no session to fall back on,
// they still require a target.
std::optional<proto::Target> implicit_option_target(const QueueScope& scope, proto::Target::Kind kind) {
    // Wraps an optional session, window or pane in an optional Target, so that a missing default
    // stays missing instead of becoming an empty target.
    const auto as_target = [](auto found) -> std::optional<proto::Target> {
        if (!found) return std::nullopt;
        return proto::Target{std::move(*found)};
    };
    switch (kind) {
        case proto::Target::Kind::Pane: return as_target(scope.default_pane());
        case proto::Target::Kind::Window: return as_target(scope.default_window());
        case proto::Target::Kind::Session: break;
    }
    // Reached for the Session kind only; the other two have returned from the switch.
    return as_target(scope.default_session());
}

// ---- set-option, set-window-option ----

// Both forms name set-option in their target errors.
proto::Result<QueueValue> as_set_option_target(std::string word, std::string_view, const QueueScope&) {
    // The command name passed in is ignored, so a bad -t of set-window-option is reported under
    // set-option too.
    auto target = parse_target_arg("set-option", word);
    if (!target) return Failure(std::move(target).error());
    return queue_value(std::move(*target));
}

constexpr QueueFlag kSetOptionFlags[] = {
    Flag::on("-g"), Flag::on("-s"), Flag::on("-w"), Flag::on("-p"), Flag::on("-a"),
    Flag::on("-o"), Flag::on("-u"), Flag::on("-U"), Flag::value("-t", "-t target", as_set_option_target),
};
// In the window form -w, -p and -U are words like any other: the option name.
constexpr QueueFlag kSetWindowOptionFlags[] = {
    Flag::on("-g"), Flag::on("-s"), Flag::on("-a"), Flag::on("-o"),
    Flag::on("-u"), Flag::value("-t", "-t target", as_set_option_target),
};
// The name and the value are checked after the scope flags, so they are
// optional here and every word after them is kept for the finish to refuse.
constexpr QueueOperand kSetOptionOperands[] = {
    Operand::optional("name"),
    Operand::optional("value"),
    Operand::rest("extra"),
};

// The index is cut off before the test: "@list[2]" is judged as "@list" and is a user option.
// Without a bracket find gives npos and the whole name is judged.
bool set_option_is_user(std::string_view name) { return name.substr(0, name.find('[')).starts_with('@'); }

// What the flags say about the scope, gathered by finish_set_option_form before set_option_scope
// chooses one.
struct SetOptionFlags {
    bool window_form = false;
    bool global = false;
    bool server = false;
    // Set by -w, by the window form of the command and by -U.
    bool window = false;
    bool pane = false;
    // The -t target or, where the flags leave room for it, the queue's current one; empty when
    // neither exists.
    std::optional<proto::Target> target;
};

// The scope the change addresses; for an option of the table, one that the
// table accepts (checked as an unset, so that no value is needed yet).
proto::Result<OptionScope> set_option_scope(const SetOptionFlags& flags, const std::string& name) {
    // User options are not in the table, so every scope is accepted for them and only the flags
    // and the target decide.
    const bool user = set_option_is_user(name);
    auto accepted = [&](const OptionScope& scope) {
        return user ||
               core::options::validate_option_name_mutation(name, scope, proto::SetOptionMode::Replace, std::nullopt,
                                                            true)
                   .has_value();
    };
    // Returns the scope if the option may live there, else the refusal text of the flag that asked
    // for it.
    auto checked = [&](OptionScope scope, const char* refusal) -> proto::Result<OptionScope> {
        if (!accepted(scope)) return Failure(option_refusal(refusal));
        return scope;
    };
    // The caller has already refused more than one of -s, -p and -w, so their order here does not
    // matter. All three must come before the plain -g branch, because -g may accompany them: `-g
    // -w` means the window global level, while `-g -s` stays the server level.
    if (flags.server) return checked(OptionScope{OptionScope::ServerGlobal{}}, "server scope is not supported for this option");
    if (flags.pane) {
        const auto* pane = option_pane_of(flags.target);
        if (pane == nullptr) return Failure(option_refusal("set-option -p requires a pane target"));
        return checked(OptionScope{*pane}, "pane scope is not supported for this option");
    }
    if (flags.window) {
        constexpr const char* kRefused = "window scope is not supported for this option";
        if (flags.global) return checked(OptionScope{OptionScope::WindowGlobal{}}, kRefused);
        // A target is missing here only if -t was not given and the queue had no current window to
        // offer.
        if (!flags.target) return Failure(option_refusal("set-window-option requires a window target or -g"));
        return checked(OptionScope{option_window_of(*flags.target)}, kRefused);
    }
    if (flags.global) {
        // As configs write them (`set -g mode-keys vi`, `set -g
        // default-terminal ...`): -g alone is the option's own global level.
        return checked(core::options::own_global_scope(name).value_or(OptionScope{OptionScope::SessionGlobal{}}),
                       "session scope is not supported for this option");
    }
    // Neither a flag nor a target names a scope, so there is nothing to fall back on.
    if (!flags.target) return Failure(option_refusal("set-option requires a target or one of -g, -s, -w, or -p"));
    const proto::Target& target = *flags.target;
    // A user option is accepted at every level, so the search below would always stop at its first
    // candidate. Returning here puts it at the session instead: `set-option -t work:1.2 @a x`
    // changes session work.
    if (user) return OptionScope{target.session_name()};
    // The narrowest scope the option lives at.
    std::vector<OptionScope> candidates;
    // Candidates run from narrow to wide, and the first accepted one wins. For work:1.2 they are
    // pane work:1.2, window work:1 and session work; an option refused for panes but accepted for
    // windows therefore settles at work:1. A session target has the session as its only candidate.
    if (const auto* pane = std::get_if<proto::PaneTarget>(&target.value)) candidates.push_back(OptionScope{*pane});
    if (target.kind() != proto::Target::Kind::Session) candidates.push_back(OptionScope{option_window_of(target)});
    candidates.push_back(OptionScope{target.session_name()});
    for (auto& scope : candidates) {
        if (accepted(scope)) return std::move(scope);
    }
    return Failure(option_refusal("target scope is not supported for this option"));
}

// Shared by set-option and set-window-option. Checks run in this order: conflicting scope flags,
// missing name, surplus word, unknown name, scope, and last the value.
proto::Result<proto::Request> finish_set_option_form(QueueWords& words, const QueueScope& queue, bool window_form) {
    SetOptionFlags flags;
    flags.window_form = window_form;
    flags.global = words.has("-g");
    flags.server = words.has("-s");
    // -U counts as a window flag, so it works on the target's window and cannot be combined with
    // -s or -p.
    flags.window = window_form || words.has("-w") || words.has("-U");
    flags.pane = words.has("-p");
    flags.target = words.take<proto::Target>("-t");
    // The current target is looked up only where a scope needs one. -s never does, and -g does
    // only together with -p, since a pane has no global form here: `-g -w` skips the lookup, `-g
    // -p` makes it.
    if (!flags.target && !flags.server && (flags.pane || !flags.global)) {
        flags.target =
            implicit_option_target(queue, flags.pane ? proto::Target::Kind::Pane : proto::Target::Kind::Window);
    }
    // In the window form the window flag is already set, so adding -s makes the sum 2 and is
    // refused here.
    if (int(flags.server) + int(flags.window) + int(flags.pane) > 1) {
        return Failure(option_refusal("set-option accepts at most one of -s, -w, or -p"));
    }
    auto name = words.text("name");
    if (!name) return Failure(option_refusal("missing set-option option"));
    if (auto extra = option_no_extra(words, "set-option"); !extra) return Failure(std::move(extra).error());
    // Only whether the name resolves matters here: the request carries it as
    // written.
    if (auto resolved = core::options::resolve_option_name(*name); !resolved) {
        return Failure(std::move(resolved).error());
    }
    // Needs a name that resolves, because the scope may depend on the option itself, as with -g
    // alone.
    auto scope = set_option_scope(flags, *name);
    if (!scope) return Failure(std::move(scope).error());

    proto::SetOptionByNameRequest request;
    request.scope = std::move(*scope);
    request.name = std::move(*name);
    // No value and an empty value stay distinct: the optional is empty only if the word was not
    // given.
    request.value = words.text("value");
    request.mode = words.has("-a") ? proto::SetOptionMode::Append : proto::SetOptionMode::Replace;
    request.only_if_unset = words.has("-o");
    request.unset_pane_overrides = words.has("-U");
    // -U implies -u, so the two request fields are set together, and the validation below sees an
    // unset.
    request.unset = words.has("-u") || request.unset_pane_overrides;
    // This view points into request.value, so the validation has to finish before the request is
    // moved into the result.
    std::optional<std::string_view> value;
    if (request.value) value = *request.value;
    // The scope was tested as a plain unset without a value. This second check uses the real mode,
    // value and unset flag, and so catches a value that does not suit the option.
    if (auto valid = core::options::validate_option_name_mutation(request.name, request.scope, request.mode, value,
                                                                  request.unset);
        !valid) {
        return Failure(std::move(valid).error());
    }
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> finish_set_option(QueueWords& words, const QueueScope& scope) {
    return finish_set_option_form(words, scope, false);
}

proto::Result<proto::Request> finish_set_window_option(QueueWords& words, const QueueScope& scope) {
    return finish_set_option_form(words, scope, true);
}

// ---- show-options, show-window-options ----

// Clusters of the switch letters ("-gv") are read as their flags; any other
// word ends the flags and is the option name.
constexpr QueueFlag kShowOptionsFlags[] = {
    Flag::on("-g"), Flag::on("-s"), Flag::on("-w"), Flag::on("-p"),
    Flag::on("-v"), Flag::on("-q"), Flag::value("-t", "-t target", as_target),
};
// The refused flags are listed rather than left out, because an unlisted word would end the flags
// and be read as the option name.
constexpr QueueFlag kShowWindowOptionsFlags[] = {
    Flag::on("-g"),        Flag::on("-v"),        Flag::refused("-s"), Flag::refused("-w"),
    Flag::refused("-p"),   Flag::refused("-q"),   Flag::value("-t", "-t target", as_target),
};
constexpr QueueOperand kShowOptionsOperands[] = {Operand::optional("name")};

// Serves both show commands and tells them apart by the command name in the scope. The comparison
// is exact, so the name handed over in parse_show_options has to stay the same as the one tested
// here.
proto::Result<proto::Request> finish_show_options(QueueWords& words, const QueueScope& scope) {
    const std::string command(scope.command);
    const bool window_form = command == "show-window-options";
    const bool global = words.has("-g");
    const bool server = words.has("-s");
    const bool window = window_form || words.has("-w");
    const bool pane = words.has("-p");
    auto target = words.take<proto::Target>("-t");
    // With -s or -g the scope needs no target. Otherwise the default is as wide as the flags ask:
    // a pane for -p, a window for -w and the window form, a session for neither.
    if (!target && !server && !global) {
        using Kind = proto::Target::Kind;
        target = implicit_option_target(scope, pane ? Kind::Pane : window ? Kind::Window : Kind::Session);
    }
    // Tested before the scope is chosen, since no pane scope is global. -g with -w is allowed and
    // selects the window global level.
    if (pane && global) return Failure(option_refusal(command + " does not support combining -g and -p"));
    if (int(server) + int(window) + int(pane) > 1) {
        return Failure(option_refusal(command + " accepts at most one of -s, -w, or -p"));
    }
    // Every branch below either assigns this or returns an error. -s is decided first, so a -g
    // beside it changes nothing.
    OptionScope selected;
    if (server) {
        selected = OptionScope{OptionScope::ServerGlobal{}};
    } else if (window) {
        if (global) {
            selected = OptionScope{OptionScope::WindowGlobal{}};
        } else if (!target) {
            return Failure(option_refusal(command + " -w requires a target"));
        } else {
            selected = OptionScope{option_window_of(*target)};
        }
    } else if (pane) {
        if (!target) return Failure(option_refusal(command + " -p requires a target"));
        // The target is known to exist here, so null can only mean that it names a session or a
        // window, as in `show-options -p -t work:1`.
        const auto* pane_target = option_pane_of(target);
        if (pane_target == nullptr) return Failure(option_refusal(command + " -p requires a pane target"));
        selected = OptionScope{*pane_target};
    } else if (global) {
        selected = OptionScope{OptionScope::SessionGlobal{}};
    } else if (target) {
        // An explicit target keeps its own kind: `show-options -t work:1.2` lists the pane level,
        // while the same command without -t lists the level of the current session.
        selected = option_exact_scope<OptionScope>(*target);
    } else {
        return Failure(option_refusal(command + " requires -g, -s, or a target"));
    }
    return proto::Request::from(proto::ShowOptionsRequest{std::move(selected), words.text("name"), words.has("-v")});
}

// ---- set-environment, show-environment ----

constexpr QueueFlag kSetEnvironmentFlags[] = {
    Flag::on("-F"),
    Flag::on("-g"),
    Flag::on("-h"),
    Flag::on("-r").into("mode"),
    Flag::on("-u").into("mode"),
    Flag::value("-t", "-t target", as_session_name),
};
// Name and value are optional slots so that finish_set_environment can report a missing one in its
// own words; the rest slot keeps surplus words so that the error can quote the first.
constexpr QueueOperand kSetEnvironmentOperands[] = {
    Operand::optional("name"),
    Operand::optional("value"),
    Operand::rest("extra"),
};

// -g or -t, exactly one of them.
proto::Result<Scope> environment_scope(QueueWords& words, std::string_view command) {
    auto session = words.take<proto::SessionName>("-t");
    // The two sides are equal when both or neither of -g and -t are given, and both cases are
    // refused. The queue's current session is not used as a default.
    if (words.has("-g") == session.has_value()) {
        return Failure(option_refusal(std::string(command) + " requires exactly one of -g or -t target"));
    }
    if (session) return Scope{std::move(*session)};
    return Scope{Scope::Global{}};
}

// The scope is checked first, then name, value and surplus words. The mode has to be known before
// the value is judged, because only a plain set requires one.
proto::Result<proto::Request> finish_set_environment(QueueWords& words, const QueueScope&) {
    auto scope = environment_scope(words, "set-environment");
    if (!scope) return Failure(std::move(scope).error());
    auto name = words.text("name");
    if (!name) return Failure(option_refusal("missing set-environment name"));
    // -r and -u share the "mode" slot, so at most one of these two lines changes the default.
    proto::SetEnvironmentMode mode = proto::SetEnvironmentMode::Set;
    if (words.which("mode") == "-r") mode = proto::SetEnvironmentMode::Remove;
    if (words.which("mode") == "-u") mode = proto::SetEnvironmentMode::Unset;
    auto value = words.text("value");
    // An empty value that was given still counts as a value; only an absent word is refused. With
    // -r or -u the value may be left out.
    if (!value && mode == proto::SetEnvironmentMode::Set) return Failure(option_refusal("no value specified"));
    if (auto extra = option_no_extra(words, "set-environment"); !extra) return Failure(std::move(extra).error());
    proto::SetEnvironmentRequest request;
    request.scope = std::move(*scope);
    request.name = std::move(*name);
    // An absent value becomes empty text here. That can only happen with -r or -u, since a set
    // without a value has returned above.
    request.value = value.value_or("");
    request.mode = mode;
    request.hidden = words.has("-h");
    request.format = words.has("-F");
    return proto::Request::from(std::move(request));
}

constexpr QueueFlag kShowEnvironmentFlags[] = {
    Flag::on("-g"),
    Flag::on("-h"),
    Flag::on("-s"),
    Flag::value("-t", "-t target", as_session_name),
};
constexpr QueueOperand kShowEnvironmentOperands[] = {Operand::optional("name"), Operand::rest("extra")};

// The name is optional and is handed on as written; an empty one leaves the request without a
// name. Surplus words are refused before the request is built.
proto::Result<proto::Request> finish_show_environment(QueueWords& words, const QueueScope&) {
    auto scope = environment_scope(words, "show-environment");
    if (!scope) return Failure(std::move(scope).error());
    if (auto extra = option_no_extra(words, "show-environment"); !extra) return Failure(std::move(extra).error());
    return proto::Request::from(
        proto::ShowEnvironmentRequest{std::move(*scope), words.text("name"), words.has("-h"), words.has("-s")});
}

// ---- set-hook, show-hooks ----

constexpr QueueFlag kSetHookFlags[] = {
    Flag::on("-a"), Flag::on("-g"), Flag::on("-p"), Flag::on("-R"),
    Flag::on("-u"), Flag::on("-w"), Flag::value("-t", "-t target", as_target),
};
// The command may be plain text or a braced block, which finish_set_hook tells apart. It is
// optional because -u and -R can do without one.
constexpr QueueOperand kSetHookOperands[] = {
    Operand::optional("hook"),
    Operand::optional_command_list("command"),
    Operand::rest("extra"),
};

// The scope of a hook command without -g: -p a pane target, -w the target's
// window, else the target's own kind.
proto::Result<Scope> hook_target_scope(std::string_view command, bool window, bool pane,
                                       const std::optional<proto::Target>& target) {
    // Shared by set-hook and show-hooks; the name only serves the error texts. Callers refuse -w
    // together with -p beforehand, since -p would win here without a word. For work:1.2, -p gives
    // the pane, -w gives window work:1, and no flag gives the pane again.
    const std::string name(command);
    if (pane) {
        if (!target) return Failure(option_refusal(name + " -p requires a target"));
        const auto* pane_target = option_pane_of(target);
        if (pane_target == nullptr) return Failure(option_refusal(name + " -p requires a pane target"));
        return Scope{*pane_target};
    }
    if (window) {
        if (!target) return Failure(option_refusal(name + " -w requires a target"));
        return Scope{option_window_of(*target)};
    }
    if (!target) return Failure(option_refusal(name + " requires -g or a target"));
    return option_exact_scope<Scope>(*target);
}

// "name" or "name[index]": the hook and its optional index.
struct HookWord {
    proto::HookName hook{};
    // Empty when the word has no brackets, which is not the same as index 0.
    std::optional<std::uint32_t> index;
};

// Splits the word at its first "[" and checks the index before the name, so a word that is wrong
// in both reports the index. A word that opens a bracket but does not end in "]" is reported as an
// unknown hook.
proto::Result<HookWord> parse_hook_word(const std::string& word) {
    std::string_view name = word;
    std::optional<std::uint32_t> index;
    if (const auto open = word.find('['); open != std::string::npos) {
        if (!word.ends_with(']')) return Failure(option_refusal("unknown hook: " + word));
        // The length cannot wrap below zero: the word ends in "]", which stands after the "[" at
        // `open`, so its size is at least open + 2. For "name[12]" the size is 8 and `open` is 4,
        // which takes 2 characters from position 5: "12".
        std::string_view digits = std::string_view(word).substr(open + 1, word.size() - open - 2);
        // One leading plus is allowed, so "[+3]" means 3. "[]" and "[+]" leave no digits and are
        // invalid.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        std::uint64_t number = 0;
        bool valid = !digits.empty();
        for (char c : digits) {
            if (c < '0' || c > '9') {
                valid = false;
                break;
            }
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
            // Testing after every digit keeps the sum within 64 bits: before each step the number
            // is at most 4294967295, and ten times that plus 9 still fits. 4294967295 is accepted,
            // 4294967296 is refused.
            if (number > UINT32_MAX) {
                valid = false;
                break;
            }
        }
        if (!valid) return Failure(option_refusal("invalid hook index: " + word));
        index = static_cast<std::uint32_t>(number);
        name = name.substr(0, open);
    }
    const auto hook = proto::hook_name_from_str(name);
    if (!hook) return Failure(option_refusal("unknown hook: " + std::string(name)));
    return HookWord{*hook, index};
}

// The scope is settled before the hook word is read, and the command is checked after both.
// Without -g a target must be given, as the queue's current one is not consulted.
proto::Result<proto::Request> finish_set_hook(QueueWords& words, const QueueScope&) {
    const bool window = words.has("-w");
    const bool pane = words.has("-p");
    auto target = words.take<proto::Target>("-t");
    // Tested before -g is looked at, so `set-hook -g -w -p` is refused as well.
    if (window && pane) return Failure(option_refusal("set-hook does not support combining -w and -p"));
    Scope scope{Scope::Global{}};
    if (words.has("-g")) {
        // -g and -t name two different scopes, so neither is allowed to override the other
        // silently.
        if (target) return Failure(option_refusal("set-hook -g does not accept a target"));
    } else {
        auto selected = hook_target_scope("set-hook", window, pane, target);
        if (!selected) return Failure(std::move(selected).error());
        scope = std::move(*selected);
    }
    auto hook_word = words.text("hook");
    if (!hook_word) return Failure(option_refusal("missing set-hook hook"));
    auto hook = parse_hook_word(*hook_word);
    if (!hook) return Failure(std::move(hook).error());
    const bool run_immediately = words.has("-R");
    const bool unset = words.has("-u");
    // A braced block is stored as the text of its commands, which the hook
    // store reads back as the same commands.
    std::optional<std::string> command;
    if (auto argument = words.take<core::command_parser::CommandArgument>("command")) {
        command = argument->is_block() ? argument->block().to_source_string() : argument->text();
    }
    // A command may be missing only if -R or -u gives the request something else to do.
    if (!command && !run_immediately && !unset) return Failure(option_refusal("missing set-hook command"));
    if (auto extra = option_no_extra(words, "set-hook"); !extra) return Failure(std::move(extra).error());
    proto::SetHookMutationRequest request;
    request.scope = std::move(scope);
    request.hook = hook->hook;
    request.command = std::move(command);
    // Hooks set through this command always get the persistent lifecycle; no flag changes it.
    request.lifecycle = proto::HookLifecycle::Persistent;
    request.append = words.has("-a");
    request.unset = unset;
    request.run_immediately = run_immediately;
    request.index = hook->index;
    return proto::Request::from(std::move(request));
}

constexpr QueueFlag kShowHooksFlags[] = {
    Flag::on("-g"),
    Flag::on("-p"),
    Flag::on("-w"),
    Flag::value("-t", "-t target", as_target),
};
constexpr QueueOperand kShowHooksOperands[] = {Operand::optional("hook"), Operand::rest("extra")};

// Without a hook word the request names no hook. The scope rules match set-hook, except that -w
// and -p may stand together beside -g.
proto::Result<proto::Request> finish_show_hooks(QueueWords& words, const QueueScope&) {
    const bool window = words.has("-w");
    const bool pane = words.has("-p");
    auto target = words.take<proto::Target>("-t");
    Scope scope{Scope::Global{}};
    if (words.has("-g")) {
        // Global hooks of every kind: -w and -p only widen the listing.
        if (target) return Failure(option_refusal("show-hooks -g does not accept a target"));
    } else {
        // Without -g the two flags pick the scope, and one listing has a single scope, so they
        // exclude each other here.
        if (window && pane) return Failure(option_refusal("show-hooks does not support combining -w and -p"));
        auto selected = hook_target_scope("show-hooks", window, pane, target);
        if (!selected) return Failure(std::move(selected).error());
        scope = std::move(*selected);
    }
    std::optional<proto::HookName> hook;
    if (auto word = words.text("hook")) {
        // The word is looked up whole; unlike in set-hook, no index is split off first.
        hook = proto::hook_name_from_str(*word);
        if (!hook) return Failure(option_refusal("unknown hook: " + *word));
    }
    if (auto extra = option_no_extra(words, "show-hooks"); !extra) return Failure(std::move(extra).error());
    // -w and -p are passed on as well as being used for the scope, because beside -g the scope
    // alone would not show them.
    return proto::Request::from(proto::ShowHooksRequest{std::move(scope), window, pane, hook});
}

}  // namespace

// In a leading grammar the first word that is no flag ends the flags, so flags have to come before
// the name and a later word may begin with a dash.
constexpr QueueCommand<proto::Request> kSetOptionCommand{leading(kSetOptionFlags, kSetOptionOperands),
                                                         finish_set_option};
constexpr QueueCommand<proto::Request> kSetWindowOptionCommand{leading(kSetWindowOptionFlags, kSetOptionOperands),
                                                               finish_set_window_option};
constexpr QueueCommand<proto::Request> kShowOptionsCommand{leading(kShowOptionsFlags, kShowOptionsOperands),
                                                           finish_show_options};
// Same finish function as show-options, but its own flag table: -s and -p are refused there, so
// only window scopes can come out.
constexpr QueueCommand<proto::Request> kShowWindowOptionsCommand{
    leading(kShowWindowOptionsFlags, kShowOptionsOperands), finish_show_options};
constexpr QueueCommand<proto::Request> kSetEnvironmentCommand{leading(kSetEnvironmentFlags, kSetEnvironmentOperands),
                                                              finish_set_environment};
// Here a word beginning with "-" that is no flag is refused, "--" aside.
constexpr QueueCommand<proto::Request> kShowEnvironmentCommand{
    QueueGrammar{.flags = kShowEnvironmentFlags, .operands = kShowEnvironmentOperands,
                 .strays = Strays::unsupported_if_dash},
    finish_show_environment};
constexpr QueueCommand<proto::Request> kSetHookCommand{leading(kSetHookFlags, kSetHookOperands), finish_set_hook};
constexpr QueueCommand<proto::Request> kShowHooksCommand{leading(kShowHooksFlags, kShowHooksOperands),
                                                         finish_show_hooks};

// The window form differs in its flag table and in its finish function, which presets the window
// flag. Both forms go through the same checks.
proto::Result<proto::Request> parse_set_option(CommandTokens tokens, bool window_form) {
    if (window_form) return parse_queued(kSetWindowOptionCommand, std::move(tokens), {"set-window-option"});
    return parse_queued(kSetOptionCommand, std::move(tokens), {"set-option"});
}

// The flag table and the command name must be chosen together: finish_show_options learns the
// window form from the name, not from the table.
proto::Result<proto::Request> parse_show_options(CommandTokens tokens, bool window_form) {
    if (window_form) return parse_queued(kShowWindowOptionsCommand, std::move(tokens), {"show-window-options"});
    return parse_queued(kShowOptionsCommand, std::move(tokens), {"show-options"});
}

proto::Result<proto::Request> parse_set_environment(CommandTokens tokens) {
    return parse_queued(kSetEnvironmentCommand, std::move(tokens), {"set-environment"});
}

proto::Result<proto::Request> parse_show_environment(CommandTokens tokens) {
    return parse_queued(kShowEnvironmentCommand, std::move(tokens), {"show-environment"});
}

proto::Result<proto::Request> parse_set_hook(CommandTokens tokens) {
    return parse_queued(kSetHookCommand, std::move(tokens), {"set-hook"});
}

proto::Result<proto::Request> parse_show_hooks(CommandTokens tokens) {
    return parse_queued(kShowHooksCommand, std::move(tokens), {"show-hooks"});
}

}  // namespace zenk::server::queue
