/*
 * Watches terminal output for an alternate-screen exit or a detach or exit notice, and sets a
 * shared atomic flag at the first one. Each chunk is searched by itself, then its start is
 * searched together with a short tail of earlier bytes, which finds markers cut by a read
 * boundary. Once the flag is set, later chunks are ignored.
 */
#include "zenk/client/attach_stop_detector.hpp"

#include <algorithm>

#include "zenk/core/input/terminal_sequences.hpp"

namespace zenk::client {

namespace {

constexpr std::string_view kPlainExit = "\x1b[?1049l";
constexpr std::string_view kDetached = "[detached (from session ";
constexpr std::string_view kExited = "[exited]\r\n";
// The longest marker less one byte: a split marker still fits the tail.
constexpr std::size_t kMinimumCarry = 23;

}  // namespace

AttachStopDetector::AttachStopDetector(std::atomic<bool>& stop_seen, std::string_view term)
    : stop_seen_(stop_seen),
      needle_(core::terminal_sequences::alternate_screen_exit_sequence(term)),
      keep_(std::max(kMinimumCarry, needle_.empty() ? 0 : needle_.size() - 1)) {}

bool AttachStopDetector::contains_marker(std::string_view text) const {
    return (!needle_.empty() && text.find(needle_) != std::string_view::npos) ||
           text.find(kPlainExit) != std::string_view::npos || text.find(kDetached) != std::string_view::npos ||
           text.find(kExited) != std::string_view::npos;
}

void AttachStopDetector::observe(std::span<const std::uint8_t> chunk) {
    observe(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
}

void AttachStopDetector::observe(std::string_view chunk) {
    if (chunk.empty() || stop_seen_.load()) return;
    if (contains_marker(chunk)) {
        stop_seen_.store(true);
        return;
    }
    // A marker split across reads starts in the carry and ends within the
    // first bytes of this chunk.
    if (!carry_.empty()) {
        // With keep_ at 23, the 24-byte kDetached cut 10/14 has its first 10 bytes in the carry
        // and the other 14 in the part appended here.
        std::string boundary = carry_;
        boundary.append(chunk.substr(0, std::min(chunk.size(), keep_)));
        if (contains_marker(boundary)) {
            stop_seen_.store(true);
            return;
        }
    }
    if (chunk.size() >= keep_) {
        carry_.assign(chunk.substr(chunk.size() - keep_));
    } else {
        // Short chunks add up, so a marker arriving one byte per read is still found.
        carry_.append(chunk);
        if (carry_.size() > keep_) carry_.erase(0, carry_.size() - keep_);
    }
}

}  // namespace zenk::client
