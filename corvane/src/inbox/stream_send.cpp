/*
 * Sends a runner's output over the socket as numbered, encrypted chunks. Long text is split at
 * character boundaries; each piece is then cleaned of terminal codes, recorded in the journal if
 * there is one, sealed, sent and noted on the console before the next begins. The first failure
 * stops the rest, and success returns the next unused sequence number.
 */
#include "corvane/inbox/stream_send.hpp"

#include <nlohmann/json.hpp>

#include "corvane/inbox/approval_pin.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/stream_envelopes.hpp"
#include "corvane/output/console.hpp"
#include "corvane/runner/screen_text.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

std::vector<std::string> split_stream_text(std::string_view text) {
    if (text.size() <= kStreamChunkMaxBytes) return {std::string(text)};
    std::vector<std::string> pieces(1);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        zenk::text::decode_next_lossy(text, pos);
        std::string_view character = text.substr(start, pos - start);
        // A piece is closed when the next character would overflow it: with a limit of 4 bytes,
        // "abcé" splits into "abc" and "é", which takes two. The emptiness test lets a character
        // longer than the limit stand alone instead of leaving an empty piece before it.
        if (!pieces.back().empty() && pieces.back().size() + character.size() > kStreamChunkMaxBytes) {
            pieces.emplace_back();
        }
        pieces.back() += character;
    }
    return pieces;
}

std::string clean_stream_text(std::string_view text) {
    // Escape sequences go first, while their ESC byte is still there; dropping control characters
    // first would leave remnants such as "[31m" in the text.
    std::string stripped = strip_ansi(text);
    std::string out;
    out.reserve(stripped.size());
    std::size_t pos = 0;
    while (pos < stripped.size()) {
        std::size_t start = pos;
        char32_t c = zenk::text::decode_next_lossy(stripped, pos);
        // A progress line redrawn with carriage returns becomes separate lines, and "\r\n" becomes
        // two newlines.
        if (c == '\r') {
            out += '\n';
        } else if (c == '\t' || c == '\n') {
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f)) {
            continue;
        } else if (c == zenk::text::kReplacementCharacter) {
            // Encoded afresh, because the source bytes behind it may be invalid UTF-8 and must not
            // be copied.
            zenk::text::append_utf8(out, c);
        } else {
            out.append(stripped, start, pos - start);
        }
    }
    return out;
}

// The strings are taken by value so that they live in the coroutine while it is suspended; socket,
// config and journal are not copied and must outlive the task.
Task<Result<void>> send_stream_chunk_recorded(TextFrameSender& socket, const InboxConfig& config,
                                              ChatJournal* journal, std::string job_id,
                                              std::optional<std::string> thread_id, std::uint64_t seq,
                                              std::string kind, std::string text) {
    std::string cleaned = clean_stream_text(text);
    // Blank text counts as success, though nothing is recorded or sent.
    if (zenk::text::trim(cleaned).empty()) co_return Result<void>{};
    if (journal != nullptr && thread_id) {
        // Recorded before the send, so a socket failure still leaves the text in the journal, and
        // a journal failure stops the send.
        auto recorded = journal->record_stream(job_id, *thread_id, static_cast<std::int64_t>(seq), kind, cleaned);
        if (!recorded) co_return std::unexpected(std::move(recorded.error()));
    }
    auto envelope = encrypt_stream_chunk(config, seq, kind, cleaned);
    if (!envelope) co_return std::unexpected(std::move(envelope.error()));
    nlohmann::json message = {{"encrypted_stream", std::move(*envelope)},
                              {"job_id", job_id},
                              {"kind", kind},
                              {"seq", seq},
                              {"status", "running"},
                              {"type", "job.stream"}};
    if (auto sent = co_await socket.send_text(message.dump()); !sent) {
        co_return fail("realtime WebSocket stream send failed: " + sent.error().message());
    }
    output::print("\rStream    : " + job_id + " seq=" + std::to_string(seq) + " kind=" + kind +
                  " bytes=" + std::to_string(cleaned.size()) + "\n");
    co_return Result<void>{};
}

Task<Result<std::uint64_t>> send_stream_text_chunks_recorded(TextFrameSender& socket, const InboxConfig& config,
                                                             ChatJournal* journal, std::string job_id,
                                                             std::optional<std::string> thread_id, std::uint64_t seq,
                                                             std::string kind, std::string text) {
    auto pieces = split_stream_text(text);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Only the first piece keeps "screen": three pieces from seq 7 go out as screen 7, append
        // 8 and append 9, and 10 is returned.
        std::string piece_kind = kind == "screen" && i > 0 ? std::string("append") : kind;
        auto sent = co_await send_stream_chunk_recorded(socket, config, journal, job_id, thread_id, seq,
                                                        std::move(piece_kind), std::move(pieces[i]));
        if (!sent) co_return std::unexpected(std::move(sent.error()));
        // Advances for a blank piece too, so the numbers sent can have gaps.
        ++seq;
    }
    co_return seq;
}

}  // namespace corvane::inbox
