// The queue forms of command-prompt and confirm-before (whose templates and
// commands may be braced blocks) and of the prompt-history commands, read
// into the records the queue carries out itself.
//
// Thread-safety: pure functions of the arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "queue/script_parsers.hpp"
#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/proto/error.hpp"

namespace zenk::server::queue {

// What a prompt asks for; also the history it reads and adds to.
enum class PromptType : std::uint8_t { Command = 0, Search = 1, Target = 2, WindowTarget = 3 };

// The prompt's mode: only the first of -1, -N, -i, -k, -e (in that order)
// counts.
namespace prompt_mode {
inline constexpr std::uint8_t kNone = 0;
inline constexpr std::uint8_t kSingleKey = 1;    // -1
inline constexpr std::uint8_t kNumeric = 2;      // -N
inline constexpr std::uint8_t kIncremental = 4;  // -i
inline constexpr std::uint8_t kKey = 16;         // -k
inline constexpr std::uint8_t kEdit = 128;       // -e
}  // namespace prompt_mode

struct ParsedCommandPromptCommand {
    std::optional<std::string> prompts;        // -p
    std::optional<std::string> inputs;         // -I
    std::optional<std::string> target_client;  // -t
    std::optional<CommandListArgument> command_template;
    bool background = false;                // -b, or -i
    bool format = false;                    // -F
    bool literal = false;                   // -l
    PromptType type = PromptType::Command;  // -T
    std::uint8_t mode = prompt_mode::kNone;

    friend bool operator==(const ParsedCommandPromptCommand&, const ParsedCommandPromptCommand&) = default;
};

struct ParsedConfirmBeforeCommand {
    std::optional<std::string> prompt;         // -p
    std::optional<std::string> target_client;  // -t
    CommandListArgument command = CommandListArgument::text({});
    char confirm_key = 'y';    // -c
    bool background = false;   // -b
    bool default_yes = false;  // -y

    friend bool operator==(const ParsedConfirmBeforeCommand&, const ParsedConfirmBeforeCommand&) = default;
};

// show-prompt-history or clear-prompt-history, of one type or (none) of all.
struct PromptHistoryAction {
    bool clear = false;
    std::optional<PromptType> type;

    friend bool operator==(const PromptHistoryAction&, const PromptHistoryAction&) = default;
};

// Flag words are letters ("-1p" is -1 then -p); a value letter takes the
// rest of its word or the next argument. At most one template.
proto::Result<ParsedCommandPromptCommand> parse_queued_command_prompt(core::command_parser::ParsedCommand command);
// The same flag words; exactly one command.
proto::Result<ParsedConfirmBeforeCommand> parse_queued_confirm_before(core::command_parser::ParsedCommand command);

// True when a command of the list waits for a prompt's or display-panes'
// answer: `command-prompt` without -b or -i, `confirm-before` without -b
// (their flags read as above), `display-panes` without -b among the flag
// words. Names are taken as written. Such a list cannot run where the
// answer's keys are read.
bool waits_for_answer(const core::command_parser::ParsedCommands& commands);

// None when `command` is neither show-prompt-history nor
// clear-prompt-history; else the action, or the error of its words.
std::optional<proto::Result<PromptHistoryAction>> parse_prompt_history_queue_command(std::string_view command,
                                                                                     std::vector<std::string> words);

}  // namespace zenk::server::queue
