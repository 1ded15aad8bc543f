#include "queue/script_parsers.hpp"

#include <utility>

#include "zenk/proto/request_payload.hpp"
#include "queue/command_tokens.hpp"
#include "queue/queue_commands.hpp"
#include "queue/queue_grammar.hpp"
#include "queue/queue_targets.hpp"

namespace zenk::server::queue {
namespace {

using Flag = QueueFlag;
using Operand = QueueOperand;
using Failure = std::unexpected<proto::ZenkError>;
using core::target_find::TargetLookupSpec;
using core::target_find::TargetType;

// The pane spec both commands resolve their -t with.
constexpr TargetLookupSpec kScriptTargetSpec{'t', TargetType::Pane, core::target_find::kCanFail};

proto::Result<QueueValue> as_if_shell_target(std::string word, std::string_view, const QueueScope& scope) {
    auto canonical = resolve_target_argument_with_spec(word, kScriptTargetSpec, scope.store(), scope.target_context());
    if (!canonical) return Failure(std::move(canonical).error());
    auto target = parse_target_arg("if-shell", *canonical);
    if (!target) return Failure(std::move(target).error());
    return queue_value(std::move(*target));
}

// A pane target as written when it is one; otherwise what it resolves to. A
// session or a window alone means its current pane, not pane 0 of window 0,
// which need not exist (base-index).
proto::Result<QueueValue> as_source_file_target(std::string word, std::string_view, const QueueScope& scope) {
    if (auto direct = proto::Target::parse(word); direct && direct->kind() == proto::Target::Kind::Pane) {
        return queue_value(std::get<proto::PaneTarget>(std::move(direct->value)));
    }
    auto canonical = resolve_target_argument_with_spec(word, kScriptTargetSpec, scope.store(), scope.target_context());
    if (!canonical) return Failure(std::move(canonical).error());
    auto target = parse_pane_target("source-file", *canonical);
    if (!target) return Failure(std::move(target).error());
    return queue_value(std::move(*target));
}

constexpr QueueFlag kIfShellFlags[] = {
    Flag::on("-b"),
    Flag::on("-F"),
    Flag::value("-t", "-t target", as_if_shell_target),
};
constexpr QueueOperand kIfShellOperands[] = {
    Operand::required("condition", "if-shell condition"),
    Operand::command_list("then", "if-shell then command"),
    Operand::optional_command_list("else"),
};

proto::Result<ParsedIfShellCommand> finish_if_shell(QueueWords& words, const QueueScope& scope) {
    ParsedIfShellCommand parsed;
    parsed.target = words.take<proto::Target>("-t");
    if (!parsed.target) {
        if (auto pane = scope.default_pane()) parsed.default_target = proto::Target{std::move(*pane)};
    }
    parsed.condition = *words.text("condition");
    parsed.then_command = *words.take<CommandListArgument>("then");
    parsed.else_command = words.take<CommandListArgument>("else");
    parsed.cwd = scope.working_directory();
    parsed.background = words.has("-b");
    parsed.format = words.has("-F");
    return parsed;
}

// The first word that is no flag word of these is the condition.
constexpr QueueCommand<ParsedIfShellCommand> kIfShellCommand{leading(kIfShellFlags, kIfShellOperands), finish_if_shell};

constexpr QueueFlag kSourceFileFlags[] = {
    Flag::on("-F"),
    Flag::on("-n"),
    Flag::on("-q"),
    Flag::on("-v"),
    Flag::value("-t", "-t target", as_source_file_target),
};
constexpr QueueOperand kSourceFileOperands[] = {Operand::rest("paths", "source-file path")};

proto::Result<ParsedSourceFileCommand> finish_source_file(QueueWords& words, const QueueScope& scope) {
    auto paths = words.texts("paths");
    if (!paths) return Failure(scope.missing("path"));
    ParsedSourceFileCommand parsed;
    parsed.paths = std::move(*paths);
    parsed.target = words.take<proto::PaneTarget>("-t");
    parsed.cwd = scope.working_directory();
    parsed.quiet = words.has("-q");
    parsed.parse_only = words.has("-n");
    parsed.verbose = words.has("-v");
    parsed.expand_paths = words.has("-F");
    return parsed;
}

constexpr QueueCommand<ParsedSourceFileCommand> kSourceFileCommand{
    {.flags = kSourceFileFlags, .operands = kSourceFileOperands, .strays = Strays::unsupported_if_flag_like}, finish_source_file};

constexpr QueueFlag kRunShellFlags[] = {
    Flag::on("-b"),
    Flag::on("-C"),
    Flag::on("-E"),
    Flag::value("-c", "-c start-directory"),
    Flag::value("-d", "-d delay", as_f64),
    Flag::value("-t", "-t target", as_pane_target),
};
constexpr QueueOperand kRunShellOperands[] = {Operand::command_words("command")};

// The words after the flags: with -C one command text joined by blanks (a
// braced block there is a command list too); otherwise one word as it is,
// several each quoted for the shell. A delay alone only waits.
proto::Result<proto::Request> finish_run_shell(QueueWords& words, const QueueScope& scope) {
    proto::RunShellRequest request;
    request.background = words.has("-b");
    request.as_commands = words.has("-C");
    request.show_stderr = words.has("-E");
    request.delay_seconds = words.take<double>("-d");
    if (auto directory = words.text("-c")) request.start_directory = std::move(*directory);
    request.target = words.take<proto::PaneTarget>("-t");
    // Without -t the formats of the command are those of the pane the
    // binding, hook or prompt runs for, as if-shell's are.
    if (!request.target) request.target = scope.default_pane();
    auto command = words.take_all<CommandListArgument>("command");
    if (!command) {
        if (!request.delay_seconds) return Failure(scope.missing("command"));
    } else if (request.as_commands) {
        request.command = join_command_words(*command, false);
    } else {
        std::vector<std::string> shell_words;
        for (const auto& argument : *command) {
            if (argument.is_block()) return Failure(proto::ZenkError::server("command must be a string argument"));
            shell_words.push_back(argument.text());
        }
        request.command = rebuild_shell_command(std::move(shell_words));
    }
    return proto::Request::from(std::move(request));
}

}  // namespace

// The first word that is no flag word of these starts the command.
constexpr QueueCommand<proto::Request> kRunShellCommand{leading(kRunShellFlags, kRunShellOperands), finish_run_shell};

proto::Result<ParsedIfShellCommand> parse_queued_if_shell(core::command_parser::ParsedCommand command,
                                                          const std::optional<std::string>& cwd,
                                                          const core::SessionStore& sessions,
                                                          const core::target_find::TargetFindContext& context) {
    return parse_queued(kIfShellCommand, queue_arguments(std::move(command.args)),
                        {"if-shell", &sessions, &context, &cwd});
}

proto::Result<ParsedSourceFileCommand> parse_queued_source_file(core::command_parser::ParsedCommand command,
                                                                const std::optional<std::string>& cwd,
                                                                const core::SessionStore& sessions,
                                                                const core::target_find::TargetFindContext& context) {
    return parse_queued(kSourceFileCommand, queue_arguments(std::move(command.args)),
                        {"source-file", &sessions, &context, &cwd});
}

}  // namespace zenk::server::queue
