// How much one request may repeat (send-keys -N, a copy-mode command's
// count): a count a person could mean, and no more bytes or keys than one
// frame could carry. A larger count acts as the largest one; keys that would
// repeat past the bytes or keys bound are refused. Without these bounds one
// request could fill the server's memory or keep it busy for minutes.
//
// Thread-safety: constants and pure functions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace zenk::server {

inline constexpr std::uint64_t kMaxRepeatCount = 10000;
// What the repeated keys of one request may come to: bytes written to a
// pane, or keys run through a client's key tables.
inline constexpr std::uint64_t kMaxRepeatedInput = 1048576;

// The count to use: 1 for none, 0 or 1, at most kMaxRepeatCount.
inline std::uint64_t bounded_repeat_count(std::optional<std::uint64_t> count) {
    if (!count || *count < 1) return 1;
    return std::min(*count, kMaxRepeatCount);
}

}  // namespace zenk::server
