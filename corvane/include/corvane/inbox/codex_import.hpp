// Import of the `codex` agent's session logs (JSON lines below "sessions"
// in its home) into the journal's local memory: each user and assistant
// message becomes a memory item with its hashed vector, once.
//
// Blocking; runs on the caller's thread with the journal's connection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "corvane/error.hpp"
#include "corvane/inbox/job_records.hpp"

namespace corvane::inbox {

class ChatJournal;

struct CodexImportStats {
    std::size_t scanned_files = 0;
    std::size_t imported_items = 0;
    std::size_t skipped_items = 0;  // already stored
};

// Reads the newest `limit` (at least 1) session logs, of `workspace` (else
// the paired workspace, else all), from `codex_home` (else CODEX_HOME, else
// ~/.codex). Nothing is written unless every selected log was read; the
// writes are one transaction.
Result<CodexImportStats> import_codex_memory_into_journal(ChatJournal& journal,
                                                          std::optional<std::string_view> codex_home,
                                                          std::optional<std::string_view> workspace,
                                                          std::size_t limit);

// The user or assistant message one log value holds, if any.
std::optional<PromptContextMessage> codex_item_message(const nlohmann::json& value);

}  // namespace corvane::inbox
