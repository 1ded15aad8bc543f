#include "queue/queue_invocation.hpp"

#include <utility>

#include "mode_tree/mode_tree_parse.hpp"
#include "queue/command_tokens.hpp"
#include "queue/queue_command_table.hpp"
#include "queue/queue_commands.hpp"
#include "queue/queue_targets.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::server::queue {

namespace {

using Failure = std::unexpected<proto::ZenkError>;

proto::ZenkError queue_invocation_unsupported(std::string_view command) {
    return proto::ZenkError::server("unsupported command in queue: " + std::string(command));
}

template <class Record>
proto::Result<QueueInvocation> invocation_of(proto::Result<Record> parsed) {
    if (!parsed) return Failure(std::move(parsed).error());
    return QueueInvocation{std::move(*parsed)};
}

// The words of a menu or popup: a braced block (a menu item's command, as
// the default bindings write them) stands for its commands' text.
std::vector<std::string> overlay_words(const core::command_parser::ParsedCommand& command) {
    std::vector<std::string> words;
    words.reserve(command.args.size());
    for (const auto& argument : command.args) {
        words.push_back(argument.is_block() ? argument.block().to_command_string() : argument.text());
    }
    return words;
}

// The overlay's -t becomes the session:window.pane its parser takes: a
// session, a window, a pane id or any other target form is looked up as a
// pane (as every command's target is before its parser runs), and "-t ="
// (or "-t=", as in "-Ot="), which the mouse bindings give, is the pane under
// the mouse. A mouse target that does not resolve is left for the parser to
// refuse; any other fails as the lookup does.
proto::Result<void> resolve_overlay_target(std::string_view name, std::vector<std::string>& words,
                                           const core::SessionStore& sessions,
                                           const core::target_find::TargetFindContext& context) {
    QueueArguments arguments = queue_arguments(CommandTokens(std::move(words)));
    for (const QueueFlagSeen& flag : split_front_flags(arguments, overlay_queue_flags(name), "t")) {
        if (flag.letter != 't' || !flag.value) continue;
        const std::string text = arguments[*flag.value].text();
        const core::target_find::TargetLookupSpec pane{'t', core::target_find::TargetType::Pane, 0};
        auto resolved = resolve_target_argument_with_spec(text, pane, sessions, context);
        if (resolved) {
            arguments[*flag.value] = core::command_parser::CommandArgument::text(std::move(*resolved));
        } else if (text != "=") {
            return Failure(std::move(resolved).error());
        }
    }
    words.clear();
    for (auto& argument : arguments) words.push_back(std::move(argument).text());
    return {};
}

proto::ZenkError queue_invocation_block_refused(std::string_view name) {
    return proto::ZenkError::server(std::string(name) + " does not accept a parsed command-list argument");
}

// A command the grammar reads (into a request, or split-window's record):
// the same steps as the other plain-word commands (no braced block, unless
// the command's command list may be one, then the targets resolved), on the
// arguments the grammar reads, which take the resolved targets as they are.
template <class Record>
proto::Result<QueueInvocation> parse_queued_words(const core::command_parser::ParsedCommand& command,
                                                  const QueueCommandEntry& entry, const QueueCommand<Record>& grammar,
                                                  const std::optional<std::string>& cwd,
                                                  const core::SessionStore& sessions,
                                                  const core::target_find::TargetFindContext& context) {
    const std::string_view name = proto::command_name(entry.id);
    QueueArguments arguments;
    arguments.reserve(command.args.size() + 1);
    const bool takes_blocks = grammar.grammar.takes_blocks();
    for (const auto& argument : command.args) {
        if (argument.is_block() && !takes_blocks) return Failure(queue_invocation_block_refused(name));
        arguments.push_back(argument);
    }
    ResolvedTargetWords resolved;
    if (entry.route.resolves_targets) {
        auto done = resolve_command_target_words(entry.id, arguments, resolved, sessions, context);
        if (!done) return Failure(std::move(done).error());
    }
    const QueueScope scope{name, &sessions, &context, &cwd};
    return invocation_of(parse_queued(grammar, std::move(arguments), scope, resolved));
}

}  // namespace

proto::Result<QueueInvocation> parse_queue_invocation(const core::command_parser::ParsedCommand& command,
                                                      const std::optional<std::string>& cwd,
                                                      const core::SessionStore& sessions,
                                                      const core::target_find::TargetFindContext& context) {
    // The one lookup of the name: the steps below take the entry.
    const auto entry = find_queue_command(command.name);
    const QueueRoute route = entry ? entry->route : QueueRoute{};
    // The chooser commands (the names of the mode-tree routes) are offered
    // to their own parser before any other step.
    if (route.kind == QueueRoute::Kind::mode_tree) {
        if (auto launch = mode_tree_parse::parse_mode_tree_queue_command(command)) {
            return invocation_of(std::move(*launch));
        }
    }
    // Queue-only commands whose actions this server does not carry out yet
    // are refused before their arguments, since some take blocks.
    if (route.kind == QueueRoute::Kind::not_yet_run) return Failure(queue_invocation_unsupported(command.name));
    switch (route.kind) {
        case QueueRoute::Kind::new_window: return invocation_of(parse_queued_new_window(command, sessions, context));
        case QueueRoute::Kind::if_shell: return invocation_of(parse_queued_if_shell(command, cwd, sessions, context));
        case QueueRoute::Kind::source_file:
            return invocation_of(parse_queued_source_file(command, cwd, sessions, context));
        case QueueRoute::Kind::command_prompt: return invocation_of(parse_queued_command_prompt(command));
        case QueueRoute::Kind::confirm_before: return invocation_of(parse_queued_confirm_before(command));
        case QueueRoute::Kind::overlay: {
            std::vector<std::string> words = overlay_words(command);
            if (auto resolved = resolve_overlay_target(command.name, words, sessions, context); !resolved) {
                return Failure(std::move(resolved).error());
            }
            return invocation_of(*parse_overlay_queue_command(proto::command_name(entry->id), std::move(words)));
        }
        default: break;
    }
    // Under its full name from here on ("rename" is rename-session).
    const std::string_view name = entry ? proto::command_name(entry->id) : std::string_view(command.name);
    if (route.kind == QueueRoute::Kind::request) {
        return parse_queued_words(command, *entry, *route.command, cwd, sessions, context);
    }
    if (route.kind == QueueRoute::Kind::split_window) {
        return parse_queued_words(command, *entry, kSplitWindowCommand, cwd, sessions, context);
    }

    std::vector<std::string> words;
    words.reserve(command.args.size());
    for (const auto& argument : command.args) {
        if (argument.is_block()) return Failure(queue_invocation_block_refused(name));
        words.push_back(argument.text());
    }
    if (route.resolves_targets) {
        auto resolved = resolve_command_target_arguments(entry->id, std::move(words), sessions, context);
        if (!resolved) return Failure(std::move(resolved).error());
        words = std::move(*resolved);
    }

    if (route.kind == QueueRoute::Kind::prompt_history) {
        if (auto history = parse_prompt_history_queue_command(name, std::move(words))) {
            return invocation_of(std::move(*history));
        }
        return Failure(queue_invocation_unsupported(name));
    }
    if (route.kind == QueueRoute::Kind::start_server) {
        if (!words.empty()) {
            return Failure(
                proto::ZenkError::server("unexpected argument '" + words.front() + "' for " + std::string(name)));
        }
        return QueueInvocation{QueueInvocation::Noop{}};
    }
    return Failure(queue_invocation_unsupported(name));
}

proto::Result<proto::Request> parse_request_from_parts(std::string_view command, std::vector<std::string> words,
                                                       const std::optional<std::string>& cwd,
                                                       const core::SessionStore& sessions,
                                                       const core::target_find::TargetFindContext& context) {
    const auto entry = find_queue_command(command);
    if (!entry || entry->route.kind != QueueRoute::Kind::request) return Failure(queue_invocation_unsupported(command));
    const QueueScope scope{proto::command_name(entry->id), &sessions, &context, &cwd};
    return parse_queued(*entry->route.command, CommandTokens(std::move(words)), scope);
}

}  // namespace zenk::server::queue
