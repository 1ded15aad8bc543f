/*
 * Bounds and filters chat text before it is kept as context. Turn summaries pass both sides
 * through the truncation first, and a separate check keeps certain slash commands out of the
 * recorded prompts.
 */
#include "corvane/inbox/context_text.hpp"

#include <array>

#include "inbox/text_helpers.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

// The text up to its first white space.
std::string_view first_word(std::string_view text) {
    // Steps by whole scalars so that multi-byte white space also ends the word; bytes that don't
    // decode are stepped over and stay in it.
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 1;
        auto scalar = zenk::text::decode_scalar(text, pos, &length);
        if (scalar) {
            if (zenk::text::is_white_space(scalar->scalar)) return text.substr(0, pos);
            length = scalar->length;
        }
        pos += length;
    }
    return text;
}

}  // namespace

std::string truncate_context_text(std::string_view text, std::size_t limit) {
    std::string_view trimmed = zenk::text::trim(text);
    if (trimmed.size() <= limit) return std::string(trimmed);
    // The limit counts bytes, and the ellipsis comes on top of it. If a two-byte character fills
    // bytes 279 and 280 and the limit is 280, the cut moves back to 279 and drops it whole.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(trimmed[cut]) & 0xC0) == 0x80) --cut;
    std::string out(trimmed.substr(0, cut));
    out += "\u2026";
    return out;
}

bool should_record_prompt_for_continuity(std::string_view prompt) {
    std::string_view trimmed = zenk::text::trim(prompt);
    if (!trimmed.starts_with('/')) return true;
    // Compares the whole first word in ASCII lower case: "/Memory list" is not recorded,
    // "/memoryx" is.
    std::string word(first_word(trimmed));
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    static constexpr std::array<std::string_view, 6> kJournalCommands{"/memory",  "/forget",  "/threads",
                                                                      "/context", "/handoff", "/forget-memory"};
    for (std::string_view command : kJournalCommands) {
        if (word == command) return false;
    }
    return true;
}

std::string summarize_turn_for_memory(std::string_view prompt, std::string_view answer) {
    std::string asked = truncate_context_text(prompt, 280);
    std::string answered = truncate_context_text(answer, 700);
    if (is_blank(asked) && is_blank(answered)) return {};
    if (!is_blank(answered)) return "User asked: " + asked + "\nAssistant answered: " + answered;
    return "User asked: " + asked;
}

}  // namespace corvane::inbox
