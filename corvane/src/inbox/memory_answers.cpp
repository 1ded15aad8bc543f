/*
 * Answers a few questions about the conversation itself by searching the messages at hand, without
 * calling a model. The prompt is lowercased and matched against fixed phrases to pick one of three
 * cases: the previous prompt, the previous response or a remembered word. Each case walks the
 * messages through the same newest-first search and stops at the first that fits. An empty result
 * means there is no local answer.
 */
#include "corvane/inbox/memory_answers.hpp"

#include <array>

#include "corvane/inbox/context_text.hpp"
#include "corvane/inbox/continuity.hpp"
#include "zenk/text/whitespace.hpp"
#include "zenk/text/lowercase.hpp"

namespace corvane::inbox {

namespace {

using zenk::text::ascii_lower;

bool has_part(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string_view trim_quotes(std::string_view text) {
    while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
    return text;
}

// White space, double quotes and apostrophes off both ends, in any mix.
std::string_view trim_space_and_quotes(std::string_view text) {
    // Stripping quotes can uncover white space and the reverse, so it repeats until nothing
    // changes. `" 'x' "` becomes ` 'x' `, then `x`, and a third pass returns it. A pass that does
    // not return has shortened the text, so the loop ends.
    for (;;) {
        std::string_view next = trim_quotes(zenk::text::trim(text));
        if (next.size() == text.size()) return next;
        text = next;
    }
}

// Messages in search order: `recent` newest first, then the browser's.
template <class Visit>
void each_message(const ParsedPrompt& parsed, const std::vector<PromptContextMessage>& recent, Visit visit) {
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
        // A visitor returns true to stop. This leaves the whole function, so the browser's
        // messages are looked at just when nothing in `recent` was accepted.
        if (visit(*it)) return;
    }
    for (auto it = parsed.context.rbegin(); it != parsed.context.rend(); ++it) {
        if (visit(*it)) return;
    }
}

std::optional<std::string> first_text(const ParsedPrompt& parsed, const std::vector<PromptContextMessage>& recent,
                                      std::string_view role) {
    std::optional<std::string> found;
    each_message(parsed, recent, [&](const PromptContextMessage& m) {
        // Blank messages are passed over, so an empty reply does not hide the earlier one with
        // content.
        if (m.role != role || zenk::text::trim(m.text).empty()) return false;
        found = std::string(zenk::text::trim(m.text));
        return true;
    });
    return found;
}

}  // namespace

std::optional<std::string> extract_remembered_value(std::string_view text) {
    // Tried in this order, not by position in the text. The longer phrase comes before "test
    // word:", which it contains.
    static constexpr std::array<std::string_view, 4> markers{"remember this test word:", "remember this word:",
                                                             "remember this:", "test word:"};
    const std::string lower = ascii_lower(text);
    for (std::string_view marker : markers) {
        std::size_t at = lower.find(marker);
        if (at == std::string::npos) continue;
        // The offset was found in `lower` but cuts `text`, so the value keeps its capitals. That
        // needs lowercasing to leave byte positions alone, as ASCII lowercasing does.
        std::string_view rest = zenk::text::trim_start(text.substr(at + marker.size()));
        rest = trim_space_and_quotes(rest);
        // Ends the value at the first line break or listed punctuation mark. After the marker,
        // `"Maple", please` loses its opening quote, is cut to `Maple"`, and the trim below leaves
        // `Maple`. A value such as "3.5" stops at "3".
        std::size_t end = rest.find_first_of("\n\r!,.;?");
        if (end != std::string_view::npos) rest = rest.substr(0, end);
        rest = trim_quotes(zenk::text::trim(rest));
        // An empty value, or one over 120 bytes, does not end the search: the next marker gets its
        // turn.
        if (!rest.empty() && rest.size() <= 120) return std::string(rest);
    }
    return std::nullopt;
}

std::optional<std::string> local_memory_answer(const ParsedPrompt& parsed,
                                               const std::vector<PromptContextMessage>& recent) {
    const std::string lower = ascii_lower(parsed.prompt);
    const bool asks = has_part(lower, "what") || has_part(lower, "which");

    // Tested first, so a prompt that fits several cases is answered as this one. A case that
    // matches but finds no message gives no answer and does not try the later ones.
    if (asks_for_previous_prompt(lower)) {
        auto text = first_text(parsed, recent, "user");
        if (!text) return std::nullopt;
        std::string quoted;
        for (char c : *text) {
            quoted += c;
            // Keeps the whole text inside the quote: "a\nb" is shown as "> a" and "> b".
            if (c == '\n') quoted += "> ";
        }
        return "Your previous prompt was:\n\n> " + quoted;
    }
    bool names_response = has_part(lower, "last response") || has_part(lower, "previous response") ||
                          has_part(lower, "last answer") || has_part(lower, "previous answer");
    if (names_response && asks) {
        auto text = first_text(parsed, recent, "assistant");
        if (!text) return std::nullopt;
        return "Your previous response was:\n\n" + truncate_context_text(*text, 2000);
    }
    bool names_value = has_part(lower, "remember") || has_part(lower, "test word") ||
                       has_part(lower, "word did i ask") || has_part(lower, "what word");
    if (names_value && asks) {
        std::optional<std::string> value;
        // Skips user messages that hold no value, so an older one can still answer. The current
        // question need not be excluded unless it contains a marker with a value itself.
        each_message(parsed, recent, [&](const PromptContextMessage& m) {
            if (m.role != "user") return false;
            value = extract_remembered_value(m.text);
            return value.has_value();
        });
        return value;
    }
    return std::nullopt;
}

}  // namespace corvane::inbox
