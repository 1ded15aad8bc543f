// The byte limit of one expansion (internal): how much of it is left, and
// counting a text against it.
#pragma once

#include <cstddef>
#include <string>

#include "zenk/core/formats/expand.hpp"

namespace zenk::core::formats::detail {

// Bytes this expansion may still read or produce.
inline std::size_t bytes_left(const FormatExpandState& state) {
    return state.bytes >= kMaxFormatBytes ? 0 : kMaxFormatBytes - state.bytes;
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 character.
inline void cut_text(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

// Counts a text the expansion produced; one that passes the limit is cut there and uses
// the limit up, so that everything after it gives empty text.
inline void charge(FormatExpandState& state, std::string& text) {
    const std::size_t left = bytes_left(state);
    if (text.size() > left) {
        cut_text(text, left);
        state.bytes = kMaxFormatBytes;
        return;
    }
    state.bytes += text.size();
}

}  // namespace zenk::core::formats::detail
