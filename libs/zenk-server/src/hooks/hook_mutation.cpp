/*
 * Decides what set-hook and show-hooks requests mean, without changing the hook store. On the set
 * side, `mutation_from_set_hook` turns a plain request into a mutation and passes it through
 * `normalize_set_hook_mutation_request`, which rewrites the one shape that
 * `extract_self_unsetting_shell_command` recognises; `validate_hook_mutation_request` is a
 * separate check that neither of them calls. On the show side, `resolve_show_hooks_selection`
 * turns flags and scope into a selection, and `render_show_hooks` makes text of it from the
 * store's views.
 */
#include "hooks/hook_mutation.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "zenk/core/hooks/rules.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::server::hook_mutation {

namespace {

using proto::ZenkError;

// Reads the single-quoted word at the front of `text` (which begins with the
// quote); a quote followed by `\''` continues the word with a literal quote.
// Advances `text` past the word.
std::optional<SelfUnsettingCommand> read_single_quoted_word(std::string_view& text) {
    SelfUnsettingCommand word;
    std::size_t at = 1;
    for (;;) {
        const std::size_t close = text.find('\'', at);
        // An unterminated quote gives none and leaves `text` where it was.
        if (close == std::string_view::npos) return std::nullopt;
        word.shell_command.append(text.substr(at, close - at));
        // For `'a'\''b'` the first `close` is 2 and the three characters after it match, so `at`
        // becomes 6, past the reopening quote, and reading goes on with `b`. The word unquotes to
        // `a'b`, and all 8 characters are kept as `quoted_word`.
        if (text.substr(close + 1).starts_with("\\''")) {
            word.shell_command.push_back('\'');
            at = close + 4;
            continue;
        }
        word.quoted_word = std::string(text.substr(0, close + 1));
        text.remove_prefix(close + 1);
        return word;
    }
}

std::string binding_line(const core::HookBindingView& view) {
    return std::string(proto::as_str(view.hook)) + "[" + std::to_string(view.index) + "] " + view.command + "\n";
}

// The walk over `display_order` sets the order of the hooks, while the commands of one hook keep
// the order of the store's view. `only` narrows the views, the shipped names and the walk alike.
std::string global_lines(const core::HookStore& store, bool window_level, std::optional<proto::HookName> only) {
    namespace rules = core::hooks::rules;
    const auto group = window_level ? rules::HookGroup::WindowScope : rules::HookGroup::SessionScope;
    const std::vector<core::HookBindingView> views = store.global_bindings_view(window_level, only);
    const std::vector<proto::HookName> shipped = core::HookStore::shipped_global_hooks(group, only);
    std::string out;
    for (const proto::HookName hook : rules::display_order()) {
        if (rules::hook_group(hook) != group || (only && *only != hook)) continue;
        bool listed = false;
        for (const auto& view : views) {
            if (view.hook != hook) continue;
            out += binding_line(view);
            listed = true;
        }
        if (!listed && std::find(shipped.begin(), shipped.end(), hook) != shipped.end()) {
            out += std::string(proto::as_str(hook)) + "\n";
        }
    }
    return out;
}

}  // namespace

// Peels the command from the left. On session `work`, `run-shell 'echo hi'; set-hook -u -t work
// client-attached` yields `echo hi` and, with its quotes, `'echo hi'`. Another session after `-t`,
// or further words after `client-attached`, gives none, so a command that does more than this
// keeps its full text.
std::optional<SelfUnsettingCommand> extract_self_unsetting_shell_command(const proto::ScopeSelector& scope,
                                                                         proto::HookName hook,
                                                                         const std::optional<std::string>& command,
                                                                         proto::HookLifecycle lifecycle) {
    const auto* session = std::get_if<proto::SessionName>(&scope.value);
    if (hook != proto::HookName::ClientAttached || lifecycle != proto::HookLifecycle::Persistent ||
        session == nullptr || !command) {
        return std::nullopt;
    }
    std::string_view rest = text::trim(*command);
    // `run-shell` is 9 characters long, so the length test keeps `substr(9)` in range.
    if (rest.size() <= 8 || !rest.starts_with("run-shell")) return std::nullopt;
    rest = text::trim_start(rest.substr(9));
    if (!rest.starts_with('\'')) return std::nullopt;
    auto word = read_single_quoted_word(rest);
    if (!word) return std::nullopt;
    rest = text::trim_start(rest);
    if (!rest.starts_with(';')) return std::nullopt;
    const auto unset = text::split_whitespace(text::trim(rest.substr(1)));
    // Compared word by word: the spacing between words is free, but their number, order and
    // spelling are not, so a joined `-ut` is not recognised.
    const std::vector<std::string_view> expected{"set-hook", "-u", "-t", session->str(), "client-attached"};
    if (unset != expected) return std::nullopt;
    return word;
}

proto::SetHookMutationRequest mutation_from_set_hook(proto::SetHookRequest request) {
    proto::SetHookMutationRequest mutation;
    mutation.scope = std::move(request.scope);
    mutation.hook = request.hook;
    mutation.command = std::move(request.command);
    mutation.lifecycle = request.lifecycle;
    return normalize_set_hook_mutation_request(std::move(mutation));
}

// A rewritten request is one-shot, which the extraction refuses, so normalising a second time
// changes nothing.
proto::SetHookMutationRequest normalize_set_hook_mutation_request(proto::SetHookMutationRequest request) {
    if (request.append || request.unset || request.run_immediately || request.index) return request;
    auto extracted =
        extract_self_unsetting_shell_command(request.scope, request.hook, request.command, request.lifecycle);
    if (!extracted) return request;
    // Stored to run through run-shell, never as a bare shell text.
    request.command = "run-shell " + extracted->quoted_word;
    // The one-shot lifecycle stands in for the `set-hook -u` part that was dropped from the
    // command.
    request.lifecycle = proto::HookLifecycle::OneShot;
    request.index.reset();
    return request;
}

// `run_immediately` is tested first, so -R together with -u is refused with the -R message. An
// unset may carry an index or the append flag; just a command is refused there.
proto::Result<void> validate_hook_mutation_request(const proto::SetHookMutationRequest& request) {
    if (request.run_immediately) {
        if (request.command || request.append || request.unset || request.index) {
            return std::unexpected(ZenkError::server("set-hook -R only accepts a hook name"));
        }
        return {};
    }
    if (request.unset) {
        if (request.command) return std::unexpected(ZenkError::server("set-hook -u does not accept a command"));
        return {};
    }
    if (!request.command) return std::unexpected(ZenkError::server("set-hook requires a command"));
    return {};
}

// A global scope selects the window-level global hooks under either -w or -p, and the
// session-level ones when neither flag is given.
proto::Result<ShowHooksSelection> resolve_show_hooks_selection(const proto::ShowHooksRequest& request) {
    using Global = ShowHooksSelection::Global;
    const auto& scope = request.scope.value;
    if (request.window && request.pane) {
        return std::unexpected(ZenkError::server("show-hooks does not support combining -w and -p"));
    }
    if (request.window) {
        if (std::holds_alternative<proto::ScopeSelector::Global>(scope)) return ShowHooksSelection{Global{true}};
        if (const auto* session = std::get_if<proto::SessionName>(&scope)) {
            return ShowHooksSelection{proto::WindowTarget{*session, 0}};
        }
        if (const auto* window = std::get_if<proto::WindowTarget>(&scope)) return ShowHooksSelection{*window};
        return std::unexpected(ZenkError::server("show-hooks -w requires a session or window target"));
    }
    if (request.pane) {
        if (std::holds_alternative<proto::ScopeSelector::Global>(scope)) return ShowHooksSelection{Global{true}};
        if (const auto* pane = std::get_if<proto::PaneTarget>(&scope)) return ShowHooksSelection{*pane};
        return std::unexpected(ZenkError::server("show-hooks -p requires a pane target"));
    }
    // Session, window and pane targets have the same types on both sides and carry over unchanged.
    // `Global` is a separate type in each variant, so it needs its own branch, which picks the
    // session level.
    return std::visit(
        [](const auto& value) -> ShowHooksSelection {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, proto::ScopeSelector::Global>) {
                return ShowHooksSelection{Global{false}};
            } else {
                return ShowHooksSelection{value};
            }
        },
        scope);
}

std::string render_show_hooks(const core::HookStore& store, const ShowHooksSelection& selection,
                              std::optional<proto::HookName> only) {
    if (const auto* global = std::get_if<ShowHooksSelection::Global>(&selection.value)) {
        return global_lines(store, global->window_level, only);
    }
    std::vector<core::HookBindingView> views;
    if (const auto* session = std::get_if<proto::SessionName>(&selection.value)) {
        views = store.session_bindings_view(*session, only);
    } else if (const auto* window = std::get_if<proto::WindowTarget>(&selection.value)) {
        views = store.window_bindings_view(*window, only);
    } else {
        // Only a pane is left once the other three alternatives are ruled out, so `std::get`
        // cannot throw here; a new alternative in the variant would need its own branch above.
        views = store.pane_bindings_view(std::get<proto::PaneTarget>(selection.value), only);
    }
    // Without bindings the text stays empty, since bare hook names are listed only by
    // `global_lines`.
    std::string out;
    for (const auto& view : views) out += binding_line(view);
    return out;
}

}  // namespace zenk::server::hook_mutation
