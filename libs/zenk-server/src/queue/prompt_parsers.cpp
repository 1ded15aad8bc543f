/*
 * Parses the queued prompt commands, command-prompt, confirm-before and the two prompt-history
 * commands, into plain structs. Each has a grammar table whose finish function reads the collected
 * words and fills in defaults. The same parsers also serve waits_for_answer, which tells whether a
 * command list contains a prompt that holds up the queue, so a change to how background is set
 * changes both results.
 */
#include "queue/prompt_parsers.hpp"

#include <algorithm>
#include <utility>

#include "queue/command_tokens.hpp"
#include "queue/queue_grammar.hpp"

namespace zenk::server::queue {
namespace {

using Flag = QueueFlag;
using Operand = QueueOperand;
using Failure = std::unexpected<proto::ZenkError>;

// Names must match in full and in lower case; an abbreviation such as "win" gives nullopt, and the
// caller chooses the error text.
std::optional<PromptType> prompt_type_named(std::string_view word) {
    if (word == "command") return PromptType::Command;
    if (word == "search") return PromptType::Search;
    if (word == "target") return PromptType::Target;
    if (word == "window-target") return PromptType::WindowTarget;
    return std::nullopt;
}

proto::Result<QueueValue> as_prompt_type(std::string word, std::string_view, const QueueScope&) {
    if (auto type = prompt_type_named(word)) return queue_value(*type);
    return Failure(proto::ZenkError::server("unknown type: " + word));
}

// Accepts the same names as as_prompt_type and differs in its error text alone: "invalid type" for
// the history commands, "unknown type" for command-prompt.
proto::Result<QueueValue> as_history_type(std::string word, std::string_view, const QueueScope&) {
    if (auto type = prompt_type_named(word)) return queue_value(*type);
    return Failure(proto::ZenkError::server("invalid type: " + word));
}

// One printable ASCII character.
proto::Result<QueueValue> as_confirm_key(std::string word, std::string_view, const QueueScope&) {
    // A space is accepted. Bytes above 0x7F are refused whether char is signed or not: they
    // compare below ' ' in one case and above '~' in the other. A multi-byte character already
    // fails on size.
    if (word.size() != 1 || word[0] < ' ' || word[0] > '~') {
        return Failure(proto::ZenkError::server("invalid confirm key"));
    }
    return queue_value(word[0]);
}

constexpr QueueFlag kCommandPromptFlags[] = {
    Flag::on("-1"),
    Flag::on("-F"),
    Flag::value("-I", "command-prompt -I inputs"),
    Flag::on("-N"),
    Flag::value("-T", "command-prompt -T prompt-type", as_prompt_type),
    Flag::on("-b"),
    Flag::on("-e"),
    Flag::on("-i"),
    Flag::on("-k"),
    Flag::on("-l"),
    Flag::value("-p", "command-prompt -p prompts"),
    Flag::value("-t", "command-prompt -t target-client"),
};
constexpr QueueOperand kCommandPromptOperands[] = {Operand::optional_command_list("template")};

// The mode is one value, so when several flags are given the first test that matches decides: "-e
// -1" gives kSingleKey whatever the order on the line.
std::uint8_t prompt_mode_of(const QueueWords& words) {
    if (words.has("-1")) return prompt_mode::kSingleKey;
    if (words.has("-N")) return prompt_mode::kNumeric;
    if (words.has("-i")) return prompt_mode::kIncremental;
    if (words.has("-k")) return prompt_mode::kKey;
    if (words.has("-e")) return prompt_mode::kEdit;
    return prompt_mode::kNone;
}

proto::Result<ParsedCommandPromptCommand> finish_command_prompt(QueueWords& words, const QueueScope&) {
    ParsedCommandPromptCommand parsed;
    parsed.prompts = words.text("-p");
    parsed.inputs = words.text("-I");
    parsed.target_client = words.text("-t");
    parsed.command_template = words.take<CommandListArgument>("template");
    // -i implies background even when another flag wins the mode: "-1 -i" has mode kSingleKey and
    // still runs in the background.
    parsed.background = words.has("-b") || words.has("-i");
    parsed.format = words.has("-F");
    parsed.literal = words.has("-l");
    // The type falls back to Command here, whereas the prompt-history commands keep a missing -T
    // as empty.
    parsed.type = words.take<PromptType>("-T").value_or(PromptType::Command);
    parsed.mode = prompt_mode_of(words);
    return parsed;
}

constexpr QueueCommand<ParsedCommandPromptCommand> kCommandPromptCommand{
    {.flags = kCommandPromptFlags, .operands = kCommandPromptOperands, .strays = Strays::unsupported_if_flag_like},
    finish_command_prompt};

constexpr QueueFlag kConfirmBeforeFlags[] = {
    Flag::on("-b"),
    Flag::value("-c", "confirm-before -c confirm-key", as_confirm_key),
    Flag::value("-p", "confirm-before -p prompt"),
    Flag::value("-t", "confirm-before -t target-client"),
    Flag::on("-y"),
};
constexpr QueueOperand kConfirmBeforeOperands[] = {Operand::command_list("command", "confirm-before command")};

proto::Result<ParsedConfirmBeforeCommand> finish_confirm_before(QueueWords& words, const QueueScope&) {
    ParsedConfirmBeforeCommand parsed;
    parsed.prompt = words.text("-p");
    parsed.target_client = words.text("-t");
    // The dereference has no check of its own and depends on the grammar refusing a confirm-before
    // without a command. Making the operand optional, as in command-prompt, would need a test
    // here.
    parsed.command = *words.take<CommandListArgument>("command");
    // 'y' is the key when -c is absent; -y is separate and sets default_yes without touching the
    // key.
    parsed.confirm_key = words.take<char>("-c").value_or('y');
    parsed.background = words.has("-b");
    parsed.default_yes = words.has("-y");
    return parsed;
}

constexpr QueueCommand<ParsedConfirmBeforeCommand> kConfirmBeforeCommand{
    {.flags = kConfirmBeforeFlags, .operands = kConfirmBeforeOperands, .strays = Strays::unsupported_if_flag_like},
    finish_confirm_before};

constexpr QueueFlag kPromptHistoryFlags[] = {Flag::value("-T", "-T prompt-type", as_history_type)};

proto::Result<PromptHistoryAction> finish_prompt_history(QueueWords& words, const QueueScope& scope) {
    // One table serves both commands, so the name in the scope decides: true means clear, false
    // means show. An absent -T leaves the type empty rather than choosing one.
    return PromptHistoryAction{scope.command == "clear-prompt-history", words.take<PromptType>("-T")};
}

// Leading flags; a word beginning with "-" is an unsupported flag, any other
// word (after "--" too) an unexpected argument.
constexpr QueueCommand<PromptHistoryAction> kPromptHistoryCommand{
    {.flags = kPromptHistoryFlags, .strays = Strays::unsupported_if_dash, .double_dash = DoubleDash::last_word},
    finish_prompt_history};

}  // namespace

// The command is taken by value because its arguments are moved into the tokens.
// command_waits_for_answer passes a const reference and so parses a copy, leaving the list intact.
proto::Result<ParsedCommandPromptCommand> parse_queued_command_prompt(core::command_parser::ParsedCommand command) {
    return parse_queued(kCommandPromptCommand, queue_arguments(std::move(command.args)), {"command-prompt"});
}

proto::Result<ParsedConfirmBeforeCommand> parse_queued_confirm_before(core::command_parser::ParsedCommand command) {
    return parse_queued(kConfirmBeforeCommand, queue_arguments(std::move(command.args)), {"confirm-before"});
}

namespace {

// The flags read as the queue reads them, so "-pindex" is -p with a value
// and not -i. A command that does not parse waits for nothing: it fails at
// once.
bool command_waits_for_answer(const core::command_parser::ParsedCommand& command) {
    if (command.name == "command-prompt") {
        auto parsed = parse_queued_command_prompt(command);
        // A failed parse yields false before background is read. Since -i sets background too,
        // neither -b nor -i makes the queue wait.
        return parsed && !parsed->background;
    }
    if (command.name == "confirm-before") {
        auto parsed = parse_queued_confirm_before(command);
        return parsed && !parsed->background;
    }
    // display-panes is not parsed here; its raw words are scanned. A text word that starts with
    // "-" and contains a 'b' anywhere, such as "-b" or "-Nb", means it does not wait. Arguments
    // that are not text are passed over.
    if (command.name == "display-panes") {
        return std::ranges::none_of(command.args, [](const core::command_parser::CommandArgument& argument) {
            return argument.is_text() && argument.text().starts_with('-') && argument.text().find('b') != std::string::npos;
        });
    }
    return false;
}

}  // namespace

// One waiting command is enough, and an empty list gives false. Only the commands directly in the
// list are examined, not those inside a prompt's template.
bool waits_for_answer(const core::command_parser::ParsedCommands& commands) {
    return std::ranges::any_of(commands.commands, command_waits_for_answer);
}

// Two levels of result: nullopt means the command is neither of the two names and the words were
// not parsed, while an error inside the optional means it was one of them but its words were
// wrong.
std::optional<proto::Result<PromptHistoryAction>> parse_prompt_history_queue_command(std::string_view command,
                                                                                     std::vector<std::string> words) {
    // This check also protects finish_prompt_history, which would treat any name other than
    // clear-prompt-history as a request to show.
    if (command != "show-prompt-history" && command != "clear-prompt-history") return std::nullopt;
    return parse_queued(kPromptHistoryCommand, CommandTokens(std::move(words)), {command});
}

}  // namespace zenk::server::queue
