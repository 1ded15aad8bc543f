// Argument records of command-prompt, confirm-before and the prompt-history
// commands, which the server runs as command text. Option values and the
// words of a command list may begin with "-".
//
// Plain values; safe to share read-only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zenk/cli_args/record_fwd.hpp"

namespace zenk::cli_args {

struct PromptArgs {
    bool single = false;                       // -1
    bool background = false;                   // -b
    bool backspace_exit = false;               // -e
    bool format_template = false;              // -F
    bool incremental = false;                  // -i
    bool key = false;                          // -k
    bool literal = false;                      // -l
    bool numeric = false;                      // -N
    std::optional<std::string> inputs;         // -I
    std::optional<std::string> prompts;        // -p
    std::optional<std::string> prompt_type;    // -T
    std::optional<std::string> target_client;  // -t
    std::vector<std::string> template_words;   // "template": the rest of the words
    std::string command_text;                  // set by the translation, not an argument

    static const ArgRecord<PromptArgs>& record();
    friend bool operator==(const PromptArgs&, const PromptArgs&) = default;
};

// confirm-before: the command words are required.
struct ConfirmBeforeArgs {
    bool background = false;                   // -b
    bool default_yes = false;                  // -y
    std::optional<std::string> confirm_key;    // -c
    std::optional<std::string> prompt;         // -p
    std::optional<std::string> target_client;  // -t
    std::vector<std::string> command;          // the rest of the words
    std::string command_text;                  // set by the translation, not an argument

    static const ArgRecord<ConfirmBeforeArgs>& record();
    friend bool operator==(const ConfirmBeforeArgs&, const ConfirmBeforeArgs&) = default;
};

// clear-prompt-history and show-prompt-history
struct PromptHistoryArgs {
    std::optional<std::string> prompt_type;  // -T
    std::string command_text;                // set by the translation, not an argument

    static const ArgRecord<PromptHistoryArgs>& record();
    friend bool operator==(const PromptHistoryArgs&, const PromptHistoryArgs&) = default;
};

}  // namespace zenk::cli_args
