// Reading a decrypted prompt. The browser sends either plain text or a
// structured document labelled "{service domain}/chat-prompt-v1":
//
//   {"schema_version": ..., "prompt": "...", "thread_id": "...",
//    "context": [{"role": "user", "text": "..."}], "orchestration": {...},
//    "browser_key_id": "..."}
//
// Anything that is not such a document (not JSON, not an object, another
// label, a member of the wrong type or repeated) is a plain prompt: the
// whole text, thread "default".
//
// Pure function; safe from any thread.
#pragma once

#include <string_view>

#include "corvane/inbox/job_records.hpp"

namespace corvane::inbox {

// The thread keeps only ASCII letters, digits, "-", "_" and ":" of the
// first 96 characters ("default" when none is left); the context keeps at
// most 6 "user" or "assistant" messages, each trimmed and cut to 1,200
// bytes, non-blank; the browser key id is cut to 80 bytes and dropped when
// blank; the prompt and the orchestration pass as received. Never fails.
ParsedPrompt parse_prompt_payload(std::string_view text);

}  // namespace corvane::inbox
