/*
 * Reduces terminal screens to answer text and reads the model, the directory and signs of
 * background activity from them. Cleaning strips escape sequences line by line, drops agent chrome
 * and adjacent repeats, then squeezes blank lines and halves a screen that shows its text twice.
 * The model-label search also feeds the chrome filter and the directory search, so changing what
 * counts as a label changes which lines survive. The functions keep no state between calls, and
 * the character scans step over malformed UTF-8 instead of failing.
 */
#include "corvane/runner/screen_text.hpp"

#include <vector>

#include "text_lines.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace detail {

std::size_t longest_overlap(std::string_view a, std::string_view b) {
    // A byte of the form 10xxxxxx continues a UTF-8 character, so a cut in front of it would split
    // that character. Offset 0 and the end of the text count as boundaries.
    auto boundary = [](std::string_view s, std::size_t i) {
        return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    };
    // Lengths are tried from the longest down, so the first hit is the answer: for "abcd" and
    // "cdef", 4 and 3 fail and 2 matches on "cd".
    for (std::size_t k = std::min(a.size(), b.size()); k > 0; --k) {
        if (!boundary(a, a.size() - k) || !boundary(b, k)) continue;
        if (a.substr(a.size() - k) == b.substr(0, k)) return k;
    }
    return 0;
}

}  // namespace detail

using detail::contains;
using detail::split_lines;
using zenk::text::trim;

namespace {

bool is_braille(char32_t c) { return c >= 0x2800 && c <= 0x28FF; }
bool is_rule(char32_t c) { return c == 0x2500 || c == 0x2501; }

// Word characters of the model-name rule. ASCII letters, digits and "_";
// outside ASCII every character except white space and the blocks of
// punctuation, symbols, arrows, box drawing and Braille that terminal
// interfaces draw with.
bool is_word(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (zenk::text::is_white_space(c)) return false;
    // Leaves out the C1 controls and Latin-1 signs up to U+00BF, and then × and ÷, which sit among
    // the accented letters that do count.
    if (c <= 0xBF || c == 0xD7 || c == 0xF7) return false;
    if (c >= 0x2000 && c <= 0x2BFF) return false;
    if (c >= 0x3000 && c <= 0x303F) return false;
    if (c >= 0xFE30 && c <= 0xFE4F) return false;
    return true;
}

struct Scalar {
    char32_t c = 0;
    std::size_t len = 1;
};

Scalar scalar_at(std::string_view s, std::size_t pos) {
    // Starts at 1 so that a scan moves on past a bad byte even if the decoder leaves the count
    // alone. The U+FFFD returned for it passes `is_word`, so broken bytes extend a word instead of
    // ending it.
    std::size_t bad = 1;
    if (auto d = zenk::text::decode_scalar(s, pos, &bad)) return {d->scalar, d->length};
    return {0xFFFD, bad};
}

// The scalar that ends just before `pos`, or none at the start.
std::optional<char32_t> scalar_before(std::string_view s, std::size_t pos) {
    if (pos == 0) return std::nullopt;
    // Walks back over continuation bytes to the lead byte, at most four bytes in total, the
    // longest UTF-8 form. `pos` must not lie past the end of the text.
    std::size_t start = pos - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && pos - start < 4) --start;
    return scalar_at(s, start).c;
}

// The end of the text counts as no word character, so a name that ends the text ends at a
// boundary.
bool word_at(std::string_view s, std::size_t pos) { return pos < s.size() && is_word(scalar_at(s, pos).c); }

// Takes off leading white space and Braille marks, so "⠋ Working" gives "Working"; Braille further
// inside stays. The result is a view into the caller's line and lives no longer than it.
std::string_view spinner_stripped(std::string_view line) {
    std::string_view t = trim(line);
    std::size_t pos = 0;
    while (pos < t.size()) {
        Scalar sc = scalar_at(t, pos);
        if (!zenk::text::is_white_space(sc.c) && !is_braille(sc.c)) break;
        pos += sc.len;
    }
    return trim(t.substr(pos));
}

// An empty text passes too, which is why `is_chrome_line` is given non-blank lines.
bool only_rules(std::string_view t) {
    for (std::size_t pos = 0; pos < t.size();) {
        Scalar sc = scalar_at(t, pos);
        if (!zenk::text::is_white_space(sc.c) && !is_rule(sc.c)) return false;
        pos += sc.len;
    }
    return true;
}

bool mentions_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (std::string_view n : needles) {
        if (contains(text, n)) return true;
    }
    return false;
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view p : prefixes) {
        if (text.starts_with(p)) return true;
    }
    return false;
}

// Whether a non-blank screen line is agent chrome rather than answer text.
bool is_chrome_line(std::string_view t) {
    if (starts_with_any(t, {"›", "Find and fix a bug in @filename", "Working", "• Working", "Confidence:", "Testing:",
                            "Code review:", "Logical inspection:"}))
        return true;
    if (is_terminal_spinner_noise(t)) return true;
    if (mentions_any(t, {"Worked for", "esc to interrupt", "background terminal running", "/ps to view"})) return true;
    // A model label anywhere in the line marks the whole line as the agent's status line.
    if (extract_model_label(t)) return true;
    if (only_rules(t)) return true;
    // The prefixes below are matched without a leading spinner, whereas the first group is matched
    // against the line as it stands.
    std::string_view s = spinner_stripped(t);
    if (is_codex_self_update_notice(t)) return true;
    if (starts_with_any(s, {"Tip: Try the Codex App", "Running codex", "⚠", "Enable it with ",
                            "https://developers.openai.com/", "directory:", "permissions:", "╭", "╰", "│", "└", "… +",
                            "• Ran ", "• Explored", "• Exploring", "List ", "Search "}))
        return true;
    // Both parts are needed; "Running " alone could well begin an answer sentence.
    if (s.starts_with("Running ") && contains(s, " in the existing session")) return true;
    if (s.ends_with("(ctrl + t to view transcript)")) return true;
    return mentions_any(s, {"MCP startup incomplete", "MCP client for", "closed: initialize response",
                            "weekly limit left", "[features].collab", "[features].multi_agent"});
}

}  // namespace

// Removes the escape sequences that begin with ESC and "[": parameter bytes, then intermediate
// bytes, then one final byte. "\x1b[1;31mred" becomes "red". Other kinds of escape are copied
// through.
std::string strip_ansi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < text.size() && text[j] >= 0x30 && text[j] <= 0x3F) ++j;
            while (j < text.size() && text[j] >= 0x20 && text[j] <= 0x2F) ++j;
            // Without a final byte the sequence is cut off or malformed; the ESC is then copied
            // like other text and the scan resumes at the next byte, so nothing after it is lost.
            if (j < text.size() && text[j] >= 0x40 && text[j] <= 0x7E) {
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

bool is_terminal_spinner_noise(std::string_view line) {
    std::string_view t = trim(line);
    // A blank line is not noise. If it were, a single empty line would make
    // `contains_terminal_maintenance_activity` report activity.
    if (t.empty()) return false;
    for (std::size_t pos = 0; pos < t.size();) {
        Scalar sc = scalar_at(t, pos);
        if (!zenk::text::is_white_space(sc.c) && !is_braille(sc.c)) return false;
        pos += sc.len;
    }
    return true;
}

bool is_codex_self_update_notice(std::string_view line) {
    std::string_view s = spinner_stripped(line);
    return contains(s, "Updating Codex via") && contains(s, "@openai/codex");
}

// One matching line anywhere on the screen is enough. Escapes are removed before the split, since
// colour codes in front of "Working" would defeat the prefix tests.
bool contains_terminal_maintenance_activity(std::string_view screen) {
    std::string stripped = strip_ansi(screen);
    for (std::string_view line : split_lines(stripped)) {
        if (is_terminal_spinner_noise(trim(line)) || is_codex_self_update_notice(line)) return true;
        std::string_view s = spinner_stripped(line);
        if (s.starts_with("Working") || s.starts_with("• Working") || contains(s, "esc to interrupt")) return true;
    }
    return false;
}

// The last label in the text wins. In "gpt-5.1-codex high · ~/src" the run after "gpt-" is
// "5.1-codex", a space and the level follow, and the result is "gpt-5.1-codex high".
std::optional<std::string> extract_model_label(std::string_view text) {
    static constexpr std::string_view kLevels[] = {"low", "medium", "high", "xhigh"};
    std::optional<std::string> last;
    std::size_t pos = 0;
    while ((pos = text.find("gpt-", pos)) != std::string_view::npos) {
        auto before = scalar_before(text, pos);
        // Skips a "gpt-" inside a longer word, such as "mygpt-4". A hyphen or slash in front is no
        // word character and does not stop a match.
        if (before && is_word(*before)) {
            pos += 1;
            continue;
        }
        // The greedy run of word characters, full stops and hyphens.
        std::vector<std::size_t> ends;  // end offset after each scalar of the run
        // The run starts behind the four bytes of "gpt-". If it is empty, `ends` stays empty and
        // the bare prefix gives no label.
        std::size_t end = pos + 4;
        while (end < text.size()) {
            Scalar sc = scalar_at(text, end);
            if (!is_word(sc.c) && sc.c != '.' && sc.c != '-') break;
            end += sc.len;
            ends.push_back(end);
        }
        std::optional<std::size_t> match_end;
        // Starts with the longest run and gives back one character at a time until it ends well.
        // For "gpt-5." the full run ends in a full stop and is refused; the next shorter one,
        // "gpt-5", is taken.
        for (std::size_t n = ends.size(); n > 0 && !match_end; --n) {
            std::size_t run_end = ends[n - 1];
            // Optional white space and a reasoning level, then a boundary.
            std::size_t ws = run_end;
            while (ws < text.size()) {
                Scalar sc = scalar_at(text, ws);
                if (!zenk::text::is_white_space(sc.c)) break;
                ws += sc.len;
            }
            // A level needs white space in front, which can follow just the full run, as the run
            // itself holds none. In "gpt-5-high" the level is simply part of the name.
            if (ws > run_end) {
                for (std::string_view level : kLevels) {
                    // The boundary test keeps "gpt-5 highest" from being read as the level "high";
                    // the label is then "gpt-5".
                    if (text.substr(ws).starts_with(level) && !word_at(text, ws + level.size())) {
                        match_end = ws + level.size();
                        break;
                    }
                }
            }
            if (match_end) break;
            auto last_char = scalar_before(text, run_end);
            if (last_char && is_word(*last_char) && !word_at(text, run_end)) match_end = run_end;
        }
        if (!match_end) {
            pos += 1;
            continue;
        }
        last = std::string(trim(text.substr(pos, *match_end - pos)));
        // Goes on behind the match, so a later label can replace this one.
        pos = *match_end;
    }
    return last;
}

// Searches from the bottom line up and takes the nearest line that has both a model label and a
// path after its last "·": "gpt-5 high · 80% left · ~/src" gives "~/src". A line that fails a test
// is skipped, not final.
std::optional<std::string> extract_directory_label(std::string_view screen) {
    std::vector<std::string_view> lines = split_lines(screen);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string_view t = trim(*it);
        if (!extract_model_label(t)) continue;
        std::size_t dot = t.rfind("·");
        if (dot == std::string_view::npos) continue;
        // The separator takes more than one byte in UTF-8, so its own size is used to step past
        // it.
        std::string_view field = trim(t.substr(dot + std::string_view("·").size()));
        if (field.empty()) continue;
        if (field == "/" || field.starts_with("~/") || field.starts_with("/") || field.starts_with("./") ||
            field.starts_with("../"))
            return std::string(field);
    }
    return std::nullopt;
}

// Makes texts comparable: CRLF becomes LF, white space at line ends and around the whole goes, and
// at most one blank line stays between paragraphs. Indentation after the first line is kept.
std::string normalize_text_block_for_dedupe(std::string_view text) {
    std::string unified;
    unified.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        unified += text[i];
    }
    // Every line, the empty one after a final line feed included.
    std::string joined;
    std::size_t start = 0;
    while (true) {
        std::size_t end = unified.find('\n', start);
        std::string_view line = std::string_view(unified).substr(start, end == std::string::npos ? end : end - start);
        joined.append(zenk::text::trim_end(line));
        if (end == std::string::npos) break;
        joined += '\n';
        start = end + 1;
    }
    std::string result(trim(joined));
    std::size_t at;
    // One pass is not enough, because it shortens groups of three to two: five line feeds become
    // four, then three, then two.
    while ((at = result.find("\n\n\n")) != std::string::npos) {
        std::string next;
        next.reserve(result.size());
        for (std::size_t i = 0; i < result.size();) {
            if (result.compare(i, 3, "\n\n\n") == 0) {
                next += "\n\n";
                i += 3;
            } else {
                next += result[i++];
            }
        }
        result = std::move(next);
    }
    return result;
}

std::string clean_terminal_screen(std::string screen) {
    std::vector<std::string> kept;
    for (std::string_view raw : split_lines(screen)) {
        std::string stripped = strip_ansi(raw);
        std::string_view kept_form = zenk::text::trim_end(stripped);
        std::string_view test_form = trim(kept_form);
        if (test_form.empty()) {
            // Keeps one blank line out of a run and none at the top.
            if (!kept.empty() && !kept.back().empty()) kept.emplace_back();
            continue;
        }
        if (is_chrome_line(test_form)) continue;
        // Drops a line equal to the one kept before it, indentation included. Chrome was skipped
        // earlier, so two equal lines with just chrome between them merge, while a blank line
        // between them keeps both.
        if (!kept.empty() && kept.back() == kept_form) continue;
        kept.emplace_back(kept_form);
    }
    std::string normalized = normalize_text_block_for_dedupe(detail::join(kept, "\n"));
    // Looks for a screen that holds the same text twice by trying each line feed as the middle. If
    // both sides match after normalizing, the first is returned. The minimum of 20 bytes a side
    // leaves short genuine repeats alone.
    if (normalized.size() >= 50) {
        std::string_view text = normalized;
        for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
            std::string_view first = trim(text.substr(0, at));
            std::string_view second = trim(text.substr(at));
            if (first.size() >= 20 && second.size() >= 20 &&
                normalize_text_block_for_dedupe(first) == normalize_text_block_for_dedupe(second))
                return std::string(first);
        }
    }
    return normalized;
}

}  // namespace corvane::inbox
