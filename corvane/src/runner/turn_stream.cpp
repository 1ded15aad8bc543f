#include "corvane/runner/turn_stream.hpp"

namespace corvane::inbox {

namespace {

constexpr std::size_t kPieceBytes = 12'000;

// The longest prefix of at most `limit` bytes that ends on a character
// boundary (at least one character, however long).
std::size_t piece_length(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    if (n == 0) {
        n = 1;
        while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
    }
    return n;
}

}  // namespace

Result<std::int64_t> send_text_chunks(TurnStream& stream, std::int64_t seq, std::string_view kind,
                                      std::string_view text) {
    bool first = true;
    do {
        std::size_t n = piece_length(text, kPieceBytes);
        std::string_view piece_kind = (!first && kind == "screen") ? std::string_view("append") : kind;
        if (auto sent = stream.send_chunk(piece_kind, text.substr(0, n), seq); !sent) {
            return std::unexpected(sent.error());
        }
        ++seq;
        text.remove_prefix(n);
        first = false;
    } while (!text.empty());
    return seq;
}

}  // namespace corvane::inbox
