/*
 * Sends a text as consecutively numbered chunks, stopping at the first failed send, and returns
 * the next free number.
 */
#include "corvane/runner/turn_stream.hpp"

#include "corvane/inbox/stream_send.hpp"

namespace corvane::inbox {

Result<std::int64_t> send_text_chunks(TurnStream& stream, std::int64_t seq, std::string_view kind,
                                      std::string_view text) {
    auto pieces = split_stream_text(text);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Only the first piece keeps "screen": three pieces go out as screen, append, append,
        // while any other kind is repeated unchanged.
        std::string_view piece_kind = (i > 0 && kind == "screen") ? std::string_view("append") : kind;
        if (auto sent = stream.send_chunk(piece_kind, pieces[i], seq); !sent) return std::unexpected(sent.error());
        ++seq;
    }
    return seq;
}

}  // namespace corvane::inbox
