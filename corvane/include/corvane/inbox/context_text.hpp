// The text rules the journal applies to what it keeps and hands out as
// context: cutting texts to a byte budget, telling which prompts belong to
// the conversation, and the one-line summary of a turn.
//
// Lengths are UTF-8 bytes; white space is Unicode White_Space. Pure
// functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::inbox {

// `text` trimmed; when that is longer than `limit` bytes, its first `limit`
// bytes moved back to a character boundary followed by "…" (so at most
// `limit` + 3 bytes).
std::string truncate_context_text(std::string_view text, std::size_t limit);

// False only for prompts that talk to the journal itself: those whose first
// word is "/memory", "/forget", "/threads", "/context", "/handoff" or
// "/forget-memory" in any ASCII letter case.
bool should_record_prompt_for_continuity(std::string_view prompt);

// "User asked: {prompt}\nAssistant answered: {answer}" with the prompt cut
// to 280 and the answer to 700 bytes; only the first line when the answer is
// blank; empty when both are.
std::string summarize_turn_for_memory(std::string_view prompt, std::string_view answer);

}  // namespace corvane::inbox
