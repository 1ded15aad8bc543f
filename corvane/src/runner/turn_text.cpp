/*
 * Reads terminal text line by line to work out what an agent's turn produced. Some functions look
 * for signs in a single screen, such as a finished turn, an idle prompt or commands that ran.
 * Others compare two screens: they drop lines that merely echo the typed prompt, join overlapping
 * captures, or return just what changed. Nothing is remembered between calls, so the caller keeps
 * the earlier screen and passes it in.
 */
#include "corvane/runner/turn_text.hpp"

#include <unordered_set>

#include "corvane/runner/screen_text.hpp"
#include "text_lines.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

using detail::contains;
using detail::split_lines;
using zenk::text::trim;

namespace {

std::size_t count_rules(std::string_view t) {
    std::size_t n = 0;
    // The light and heavy horizontal rules are three bytes each and share the first two with other
    // box-drawing characters, so the third byte decides.
    for (std::size_t pos = 0; (pos = t.find("\xe2\x94", pos)) != std::string_view::npos; pos += 2) {
        if (pos + 2 < t.size() && (t[pos + 2] == '\x80' || t[pos + 2] == '\x81')) ++n;
    }
    return n;
}

bool in_git_status_set(char32_t c) {
    // Lower case is enough because the caller tests text that normalize_prompt_echo_text has
    // already lowercased.
    return c == '?' || c == '!' || c == 'a' || c == 'c' || c == 'd' || c == 'm' || c == 'r' || c == 'u';
}

// Strips newlines but not spaces, so a delta such as " world" keeps the gap before its word.
std::string strip_leading_newlines(std::string_view text) {
    while (text.starts_with('\n')) text.remove_prefix(1);
    return std::string(text);
}

}  // namespace

bool contains_codex_completion_marker(std::string_view screen) {
    for (std::string_view line : split_lines(screen)) {
        std::string_view t = trim(line);
        // Two rule characters on the same line are required, so prose that merely says "Worked
        // for" does not match.
        if (contains(t, "Worked for") && count_rules(t) >= 2) return true;
    }
    return false;
}

bool contains_codex_idle_prompt(std::string_view screen) {
    bool prompt = false;
    bool model = false;
    for (std::string_view line : split_lines(screen)) {
        std::string_view t = trim(line);
        // A sign of work anywhere on the screen overrides a prompt already found further up.
        if (contains(t, "Working") || contains(t, "esc to interrupt")) return false;
        if (zenk::text::trim_start(line).starts_with("›")) prompt = true;
        if (!model && extract_model_label(line)) model = true;
    }
    return prompt && model;
}

std::vector<std::string> extract_persistent_command_events(std::string_view screen) {
    static constexpr std::string_view kPrefixes[] = {"• Ran ", "• Read ", "• Edited ", "• Explored "};
    std::vector<std::string> events;
    for (std::string_view line : split_lines(screen)) {
        std::string_view t = trim(line);
        // The bullet takes three bytes, so the shortest prefix is 8 bytes long and no shorter line
        // can match.
        if (t.size() < 8) continue;
        for (std::string_view prefix : kPrefixes) {
            if (!t.starts_with(prefix)) continue;
            std::string_view rest = trim(t.substr(prefix.size()));
            if (!rest.empty()) events.emplace_back(rest);
            break;
        }
    }
    return events;
}

// White space runs become one space, control characters other than tab and newline vanish without
// leaving a gap, and undecodable bytes are kept: "Fix\tthe\n Bug" gives "fix the bug".
std::string normalize_prompt_echo_text(std::string_view text) {
    std::string spaced;
    spaced.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t bad = 1;
        auto d = zenk::text::decode_scalar(text, pos, &bad);
        if (!d) {
            spaced.append(text.substr(pos, bad));
            pos += bad;
            continue;
        }
        char32_t c = d->scalar;
        bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
        if (control && c != '\t' && c != '\n') {
            pos += d->length;
            continue;
        }
        if (zenk::text::is_white_space(c)) {
            spaced += ' ';
        } else {
            spaced.append(text.substr(pos, d->length));
        }
        pos += d->length;
    }
    std::string out;
    for (std::string_view piece : zenk::text::split_whitespace(spaced)) {
        if (!out.empty()) out += ' ';
        out.append(piece);
    }
    return detail::ascii_lower(out);
}

// Lengths are bytes after normalizing. From 12 up, occurring in the prompt is enough; from 3 to 11
// the line must also be shaped like a git status entry. So "M a.cpp" copied from the prompt is an
// echo, while a short answer "yes" is kept even if the prompt contains it.
bool is_prompt_echo_fragment(std::string_view line, std::string_view normalized,
                             std::string_view normalized_unqueued) {
    std::string n = normalize_prompt_echo_text(line);
    if (n.empty()) return false;
    bool inside = (!normalized.empty() && contains(normalized, n)) ||
                  (!normalized_unqueued.empty() && contains(normalized_unqueued, n));
    if (n.size() >= 12) return inside;
    if (n.size() <= 2) return false;
    std::u32string s = zenk::text::to_scalars(n);
    auto space = [](char32_t c) { return zenk::text::is_white_space(c); };
    bool shape = (s.size() >= 2 && in_git_status_set(s[0]) && space(s[1])) ||
                 (s.size() >= 3 && in_git_status_set(s[0]) && in_git_status_set(s[1]) && space(s[2]));
    return inside && shape;
}

// Skips the lines both screens share at the top; everything after the first difference counts as
// new, even a line the baseline also holds.
std::string extract_turn_text(std::string_view current, std::string_view baseline, std::string_view typed) {
    std::vector<std::string_view> cur = split_lines(current);
    std::vector<std::string_view> base = split_lines(baseline);
    std::size_t same = 0;
    while (same < cur.size() && same < base.size() && cur[same] == base[same]) ++same;

    std::string_view p = trim(typed);
    std::string_view unqueued = p;
    // For "/queue run tests", both the whole text and "run tests" count as echoes.
    if (p.size() >= 7 && p.starts_with("/queue ")) unqueued = trim(p.substr(7));
    std::unordered_set<std::string_view> typed_lines;
    for (std::string_view line : split_lines(typed)) {
        std::string_view t = trim(line);
        if (!t.empty()) typed_lines.insert(t);
    }
    std::string normalized = normalize_prompt_echo_text(typed);
    std::string normalized_unqueued = normalize_prompt_echo_text(unqueued);

    std::string out;
    bool first = true;
    for (std::size_t i = same; i < cur.size(); ++i) {
        std::string_view t = trim(cur[i]);
        if (t.empty() || t == p || t == unqueued || typed_lines.contains(t) ||
            is_prompt_echo_fragment(t, normalized, normalized_unqueued) || t.starts_with("You "))
            continue;
        if (!first) out += '\n';
        out.append(cur[i]);
        first = false;
    }
    return std::string(trim(out));
}

// Containment is tested first, so a capture that adds nothing leaves the longer one as it is.
// Otherwise "a\nb" then "b\nc" overlap by one byte and give "a\nb\nc".
std::string merge_terminal_snapshot(std::string_view previous, std::string_view next) {
    std::string_view p = trim(previous);
    std::string_view c = trim(next);
    if (p.empty()) return std::string(c);
    if (c.empty()) return std::string(p);
    if (contains(p, c)) return std::string(p);
    if (contains(c, p)) return std::string(c);
    if (std::size_t k = detail::longest_overlap(p, c); k > 0) return std::string(p) + std::string(c.substr(k));
    return std::string(p) + "\n" + std::string(c);
}

std::string changed_line_delta(std::string_view previous, std::string_view next) {
    std::string_view p = trim(previous);
    std::string_view c = trim(next);
    if (c.empty() || p == c) return {};
    if (p.empty()) return std::string(c);
    std::vector<std::string_view> pl = split_lines(p);
    std::vector<std::string_view> cl = split_lines(c);
    std::size_t i = 0;
    while (i < pl.size() && i < cl.size() && zenk::text::trim_end(pl[i]) == zenk::text::trim_end(cl[i])) ++i;
    // Every line of the new screen matches the start of the old one, so nothing was added.
    if (i == cl.size()) return {};
    // The first differing line is returned whole, not just its new tail: "a\nb" then "a\nb2\nc"
    // gives "b2\nc".
    if (i > 0) {
        std::string out;
        for (std::size_t j = i; j < cl.size(); ++j) {
            if (j > i) out += '\n';
            out.append(cl[j]);
        }
        return std::string(trim(out));
    }
    // Reached when even the first lines differ, as when a single line grows: "Hel" then "Hello"
    // gives "lo".
    if (c.starts_with(p)) return strip_leading_newlines(c.substr(p.size()));
    if (std::size_t k = detail::longest_overlap(p, c); k > 0) return strip_leading_newlines(c.substr(k));
    return std::string(c);
}

}  // namespace corvane::inbox
