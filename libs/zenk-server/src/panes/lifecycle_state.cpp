/*
 * Turns a pane's start command into one line of text and records observed exits, so that a
 * repeated report leaves the counters untouched.
 */
#include "panes/lifecycle_state.hpp"

namespace zenk::server {

std::string percent_encode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    // Unsigned, so a byte such as 0xE9 gives the indexes 14 and 9 below ("%E9"), never a negative
    // one.
    for (unsigned char byte : bytes) {
        bool plain = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                     std::string_view(" +-./:=_").find(static_cast<char>(byte)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(byte);
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

std::optional<std::string> PaneLifecycleState::encoded_command() const {
    if (!start_command) return std::nullopt;
    std::string line;
    for (std::size_t i = 0; i < start_command->size(); ++i) {
        // A U+001F inside a word has become "%1F", so this raw byte only ever separates words.
        if (i > 0) line += '\x1f';
        line += percent_encode((*start_command)[i]);
    }
    return line;
}

bool PaneLifecycleState::observe_exit(const PaneExitMetadata& exit) {
    // An exit that differs in any field, even only its time, counts as a change.
    if (const auto* exited = std::get_if<PaneExitMetadata>(&process); exited && *exited == exit) return false;
    process = exit;
    generation = saturating_increment(generation);
    revision = saturating_increment(revision);
    return true;
}

}  // namespace zenk::server
