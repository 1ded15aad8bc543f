// Answers to questions about the conversation itself (the last prompt, the
// previous answer, a word the user asked to be remembered) from messages
// already at hand, without the journal or an agent.
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/inbox/job_records.hpp"

namespace corvane::inbox {

// Searches `recent` from its last message to its first, then the prompt's
// own context messages the same way; nothing when the prompt asks none of
// the questions or no message answers it.
std::optional<std::string> local_memory_answer(const ParsedPrompt& parsed,
                                               const std::vector<PromptContextMessage>& recent);

// The value after "remember this test word:", "remember this word:",
// "remember this:" or "test word:" (tried in that order, letter case
// ignored), up to the end of its sentence; 1 to 120 bytes, or nothing.
std::optional<std::string> extract_remembered_value(std::string_view text);

}  // namespace corvane::inbox
