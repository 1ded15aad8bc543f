/*
 * Reads the agent's model and directory from a screen after taking out the lines that show typed
 * text back. Without that, a prompt that mentions "gpt-5" could pass for the agent's own label.
 * Typed text has to be given to `remember` before the screen is examined, or its echo is not
 * recognized.
 */
#include "corvane/runner/status_labels.hpp"

#include "corvane/runner/screen_text.hpp"
#include "corvane/runner/turn_text.hpp"
#include "text_lines.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

// The marks an agent puts around a line it shows back: its prompt, quote
// and list marks, box sides.
constexpr std::string_view kLineMarks[] = {"›", ">", "│", "┃", "▌", "•", "*", "-"};

std::string_view without_marks(std::string_view line) {
    // Repeats until a pass removes nothing, since marks nest: "│ › hello │" loses its box sides in
    // the first pass and the prompt mark in the second.
    for (bool changed = true; changed;) {
        changed = false;
        line = zenk::text::trim(line);
        for (std::string_view mark : kLineMarks) {
            if (line.starts_with(mark)) {
                line.remove_prefix(mark.size());
                changed = true;
            }
            if (line.ends_with(mark)) {
                line.remove_suffix(mark.size());
                changed = true;
            }
        }
    }
    return line;
}

}  // namespace

void TypedText::remember(std::string_view typed) {
    std::string normalized = normalize_prompt_echo_text(typed);
    if (normalized.empty()) return;
    bytes_ += normalized.size();
    texts_.push_back(std::move(normalized));
    // The oldest texts go first. The newest stays even if it exceeds the limit alone, so the
    // latest prompt can still be recognized.
    while (bytes_ > kKeptBytes && texts_.size() > 1) {
        bytes_ -= texts_.front().size();
        texts_.pop_front();
    }
}

bool TypedText::echoes(std::string_view line) const {
    std::string words = normalize_prompt_echo_text(without_marks(line));
    if (words.empty()) return false;
    for (const std::string& text : texts_) {
        // The line is looked for inside the typed text, not the reverse, so one row of a wrapped
        // prompt still matches.
        if (detail::contains(text, words)) return true;
    }
    return false;
}

StatusLabels agent_status_labels(std::string_view screen, const TypedText& typed) {
    std::string own;
    for (std::string_view line : detail::split_lines(screen)) {
        if (typed.echoes(line)) continue;
        own.append(line);
        own += '\n';
    }
    return StatusLabels{extract_model_label(own), extract_directory_label(own)};
}

}  // namespace corvane::inbox
