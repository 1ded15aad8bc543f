// Sending a running job's output to the browser: each chunk is cleaned of
// terminal controls, recorded in the journal, sealed and sent as one
// "job.stream" message on the job's stream connection. Longer texts are cut
// into chunks of at most 12,000 bytes, never inside a character.
//
// Used by the fresh runs and the persistent runners alike; runs on the
// caller's task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/task.hpp"

namespace corvane::inbox {

struct InboxConfig;
class ChatJournal;
class TextFrameSender;

inline constexpr std::size_t kStreamChunkMaxBytes = 12000;

// Pieces of at most 12,000 bytes that join to `text`; one piece (maybe
// empty) when the text fits.
std::vector<std::string> split_stream_text(std::string_view text);

// Escape sequences removed, carriage returns made line feeds, other control
// characters (C0 but tab and line feed, DEL, C1) dropped.
std::string clean_stream_text(std::string_view text);

// Sends one chunk at `seq`; a text blank after cleaning sends and records
// nothing. Errors: the journal's, the sealing's, "realtime WebSocket stream
// send failed: {}".
Task<Result<void>> send_stream_chunk_recorded(TextFrameSender& socket, const InboxConfig& config,
                                              ChatJournal* journal, std::string job_id,
                                              std::optional<std::string> thread_id, std::uint64_t seq,
                                              std::string kind, std::string text);

// Sends `text` cut into chunks from `seq` on ("screen" continues as
// "append"); returns the next unused sequence number. Blank pieces take a
// number too.
Task<Result<std::uint64_t>> send_stream_text_chunks_recorded(TextFrameSender& socket, const InboxConfig& config,
                                                             ChatJournal* journal, std::string job_id,
                                                             std::optional<std::string> thread_id, std::uint64_t seq,
                                                             std::string kind, std::string text);

}  // namespace corvane::inbox
