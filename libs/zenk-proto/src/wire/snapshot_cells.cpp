// The list codec of pane snapshot cells. A tall pane's snapshot is a hundred
// thousand cells or more, nearly all of them blanks that repeat: each run
// is written or read once and its repeats are copies. The bytes on the wire
// and the errors for bad input are those of the generic list codec.
#include <algorithm>
#include <cstring>

#include "zenk/proto/codec.hpp"
#include "zenk/proto/response_records_sdk.hpp"

namespace zenk::proto {

namespace {

// A cell after its text: width, padding, attributes, fg, bg, us and link.
constexpr std::size_t kFixedBytes = 1 + 1 + 2 + 4 + 4 + 4 + 4;
// The smallest cell: an empty text's length prefix and the fixed fields.
constexpr std::size_t kMinCellBytes = 8 + kFixedBytes;

// The fields after the text, as the record's own decoder reads them.
DecodeStatus decode_fixed(ByteView bytes, PaneSnapshotCell& cell) {
    Decoder fixed(bytes);
    ZENK_DECODE_TRY(decode(fixed, cell.width));
    ZENK_DECODE_TRY(decode(fixed, cell.padding));
    ZENK_DECODE_TRY(decode(fixed, cell.attributes));
    ZENK_DECODE_TRY(decode(fixed, cell.fg));
    ZENK_DECODE_TRY(decode(fixed, cell.bg));
    ZENK_DECODE_TRY(decode(fixed, cell.us));
    ZENK_DECODE_TRY(decode(fixed, cell.link));
    return {};
}

bool same_bytes(ByteView a, ByteView b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace

void encode(Encoder& e, const std::vector<PaneSnapshotCell>& cells) {
    e.put_u64(cells.size());
    encode_items(e, cells);
}

std::size_t encoded_size(const PaneSnapshotCell& cell) { return 8 + cell.text.size() + kFixedBytes; }

void encode_items(Encoder& e, std::span<const PaneSnapshotCell> cells) {
    std::size_t i = 0;
    Bytes first;  // the bytes of the cell that starts the current run
    Bytes repeats;
    while (i < cells.size()) {
        const PaneSnapshotCell& cell = cells[i];
        const std::size_t start = e.size();
        encode(e, cell);
        std::size_t end = i + 1;
        while (end < cells.size() && cells[end] == cell) ++end;
        if (end - i > 1) {
            first.assign(e.bytes().begin() + static_cast<std::ptrdiff_t>(start), e.bytes().end());
            repeats.resize(first.size() * (end - i - 1));
            for (std::size_t at = 0; at < repeats.size(); at += first.size()) {
                std::memcpy(repeats.data() + at, first.data(), first.size());
            }
            e.put_raw(repeats);
        }
        i = end;
    }
}

DecodeStatus decode(Decoder& d, std::vector<PaneSnapshotCell>& cells) {
    auto count = d.get_u64();
    if (!count) return std::unexpected(std::move(count).error());
    cells.clear();
    // Bounded by the bytes at hand, never by the count alone.
    cells.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, d.remaining() / kMinCellBytes)));
    ByteView last_text;
    ByteView last_fixed;
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto length = d.get_u64();
        if (!length) return std::unexpected(std::move(length).error());
        if (*length > d.remaining()) {
            (void)d.get_raw(d.remaining());
            return std::unexpected(DecodeError::text_past_end());
        }
        // Neither read can fall short: each asks for at most what is left.
        const ByteView text = *d.get_raw(static_cast<std::size_t>(*length));
        const ByteView fixed = *d.get_raw(std::min(kFixedBytes, d.remaining()));
        if (!cells.empty() && fixed.size() == kFixedBytes && same_bytes(text, last_text) &&
            same_bytes(fixed, last_fixed)) {
            cells.push_back(cells.back());
            continue;
        }
        PaneSnapshotCell cell;
        const std::string_view chars(reinterpret_cast<const char*>(text.data()), text.size());
        if (auto bad = text::validate_utf8(chars)) return std::unexpected(DecodeError::invalid_utf8(*bad));
        cell.text.assign(chars);
        ZENK_DECODE_TRY(decode_fixed(fixed, cell));
        cells.push_back(std::move(cell));
        last_text = text;
        last_fixed = fixed;
    }
    return {};
}

}  // namespace zenk::proto
