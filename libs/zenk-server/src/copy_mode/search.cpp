#include "copy_mode/search.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "zenk/core/grid/line_text.hpp"
#include "zenk/text/lowercase.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::server::copy_search {

namespace {

bool has_ascii_capital(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool on_boundary(std::string_view text, std::size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// A byte range of a line's text.
struct Occurrence {
    std::size_t begin;
    std::size_t end;
};

// The pattern of one search, prepared once and applied line by line: the
// non-empty, non-overlapping occurrences in a line's text, left to right.
class LineMatcher {
public:
    LineMatcher(const std::string& pattern, bool literal) : ignore_case_(!has_ascii_capital(pattern)) {
        if (literal) {
            needle_ = ignore_case_ ? zenk::text::to_lower(pattern) : pattern;
            return;
        }
        RE2::Options options;
        options.set_case_sensitive(!ignore_case_);
        options.set_log_errors(false);
        regex_ = std::make_unique<RE2>(pattern, options);
    }

    bool usable() const { return !regex_ || regex_->ok(); }

    template <class Found>
    void each(std::string_view text, Found&& found) {
        if (regex_) return each_regex(text, found);
        if (!ignore_case_) return each_literal(text, found);
        if (is_ascii(text)) {
            // Lower-casing ASCII keeps every offset.
            lowered_.assign(text);
            for (char& c : lowered_) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
            return each_literal(lowered_, found);
        }
        lowered_ = zenk::text::to_lower_mapped(text, characters_);
        each_literal(lowered_, [&](Occurrence lowered) {
            const auto begin = source_of(lowered.begin);
            const auto end = source_of(lowered.end);
            // An occurrence that starts or ends inside one character's
            // lower-case form has no place in the line.
            if (begin && end) return found(Occurrence{*begin, *end});
            return true;
        });
    }

private:
    // `found` returns false to stop.
    template <class Found>
    void each_literal(std::string_view haystack, Found&& found) {
        for (std::size_t at = haystack.find(needle_); at != std::string_view::npos;
             at = haystack.find(needle_, at + std::max<std::size_t>(needle_.size(), 1))) {
            if (!found(Occurrence{at, at + needle_.size()})) return;
        }
    }

    template <class Found>
    void each_regex(std::string_view text, Found&& found) {
        const re2::StringPiece input(text.data(), text.size());
        std::size_t at = 0;
        re2::StringPiece match;
        while (at <= text.size() && regex_->Match(input, at, text.size(), RE2::UNANCHORED, &match, 1)) {
            const auto begin = static_cast<std::size_t>(match.data() - text.data());
            const std::size_t end = begin + match.size();
            if (end == begin) {
                // Empty occurrences are dropped; look again one character on.
                if (begin >= text.size()) return;
                std::size_t next = begin;
                zenk::text::decode_next_lossy(text, next);
                at = next;
                continue;
            }
            if (!found(Occurrence{begin, end})) return;
            at = end;
        }
    }

    std::optional<std::size_t> source_of(std::size_t lowered) const {
        const auto it = std::ranges::lower_bound(characters_, lowered, {}, &zenk::text::LoweredCharacter::lowered);
        if (it == characters_.end() || it->lowered != lowered) return std::nullopt;
        return it->source;
    }

    bool ignore_case_;
    std::string needle_;
    std::unique_ptr<RE2> regex_;
    std::string lowered_;
    std::vector<zenk::text::LoweredCharacter> characters_;
};

// The character cell whose bytes hold `at`, and the one holding the byte
// before `end`.
std::size_t cell_holding(const core::LineText& line, std::size_t at) {
    const auto it = std::ranges::upper_bound(line.offsets, at);
    return static_cast<std::size_t>(it - line.offsets.begin()) - 1;
}

bool record(CopyModeData& d, std::uint64_t index, const core::LineText& line, Occurrence found) {
    const std::string_view text = line.text;
    if (!on_boundary(text, found.begin) || !on_boundary(text, found.end) || found.end > text.size()) return true;
    const std::size_t first = cell_holding(line, found.begin);
    const std::size_t last = cell_holding(line, found.end - 1);
    d.search_matches.push_back(SearchMatch{std::string(text.substr(found.begin, found.end - found.begin)),
                                           {index, line.columns[first]},
                                           {index, line.columns[last]}});
    if (d.search_matches.size() < kMaxSearchMatches) return true;
    d.search_partial = true;
    return false;
}

bool at_or_after(CopyPosition p, CopyPosition cursor) {
    return p.line > cursor.line || (p.line == cursor.line && p.x >= cursor.x);
}

// The first match from the cursor on (forward) or the last one up to it.
std::size_t match_from_cursor(const CopyModeData& d, bool reverse) {
    const auto& matches = d.search_matches;
    const CopyPosition cursor = d.cursor();
    if (!reverse) {
        const auto it = std::ranges::partition_point(matches, [&](const SearchMatch& m) {
            return !at_or_after(m.start, cursor);
        });
        return it == matches.end() ? 0 : static_cast<std::size_t>(it - matches.begin());
    }
    const auto it = std::ranges::partition_point(matches, [&](const SearchMatch& m) {
        return m.end == cursor || !at_or_after(m.end, cursor);
    });
    return it == matches.begin() ? matches.size() - 1 : static_cast<std::size_t>(it - matches.begin()) - 1;
}

void move_to_match(CopyModeData& d, std::size_t index) {
    d.current_match = index;
    const SearchMatch& match = d.search_matches[index];
    d.set_cursor(d.mode_keys_vi ? match.start : match.end);
    d.make_visible(d.cursor_line);
}

void clear_search(CopyModeData& d) {
    d.search_pattern.clear();
    d.search_matches.clear();
    d.search_partial = false;
    d.current_match.reset();
}

}  // namespace

bool pattern_looks_like_regex(std::string_view text) {
    return text.find_first_of("$()*+.?[\\]^{|}") != std::string_view::npos;
}

void rebuild_search_results(CopyModeData& d, bool literal) {
    d.search_matches.clear();
    d.search_partial = false;
    d.search_literal = literal;
    if (d.search_pattern.empty()) {
        d.current_match.reset();
        return;
    }
    LineMatcher matcher(d.search_pattern, literal);
    if (!matcher.usable()) return;
    const core::Grid& grid = d.screen.grid();
    core::LineText line;
    for (std::uint64_t index = 0; index < d.line_count() && !d.search_partial; ++index) {
        if (!grid.read_line_text(index, line)) throw BrokenInvariant("copy-mode line must exist");
        if (line.text.empty()) continue;
        matcher.each(line.text, [&](Occurrence found) { return record(d, index, line, found); });
    }
}

void rebuild_after_change(CopyModeData& d) {
    if (d.search_pattern.empty()) return;
    rebuild_search_results(d, !pattern_looks_like_regex(d.search_pattern));
}

void perform_search(CopyModeData& d, std::string pattern, bool reverse, bool literal) {
    // The matches of the pattern already searched for are kept up to date
    // with the copy: a repeated search only moves to the next one instead
    // of reading the whole history again.
    const bool same = !pattern.empty() && pattern == d.search_pattern && literal == d.search_literal;
    d.search_pattern = std::move(pattern);
    d.search_reverse = reverse;
    if (!same) rebuild_search_results(d, literal);
    if (d.search_matches.empty()) {
        d.current_match.reset();
        return;
    }
    move_to_match(d, match_from_cursor(d, reverse));
}

void advance_search_match(CopyModeData& d, bool reverse) {
    const std::size_t count = d.search_matches.size();
    if (count == 0) return;
    // A refresh keeps the index of the current match while the matches
    // change under it; an index past them counts as no current match.
    if (!d.current_match || *d.current_match >= count) return move_to_match(d, match_from_cursor(d, reverse));
    const std::size_t current = *d.current_match;
    if (reverse) return move_to_match(d, current == 0 ? count - 1 : current - 1);
    move_to_match(d, current + 1 == count ? 0 : current + 1);
}

void search_again(CopyModeData& d) {
    if (!d.search_pattern.empty()) advance_search_match(d, d.search_reverse);
}

void search_reverse(CopyModeData& d) {
    if (!d.search_pattern.empty()) advance_search_match(d, !d.search_reverse);
}

void incremental_search(CopyModeData& d, std::string_view argument, bool command_reverse) {
    // What an incremental prompt sends: "=" and the text after every change,
    // "-" or "+" and the text when the user asks for the previous or next
    // match. An argument without a sign is text alone.
    char sign = '=';
    std::string_view text = argument;
    if (!argument.empty() && (argument[0] == '+' || argument[0] == '-' || argument[0] == '=')) {
        sign = argument[0];
        text.remove_prefix(1);
    }
    if (text.empty()) {
        // The prompt opened, or its text was erased: the search starts again
        // from here, in the command's own direction.
        clear_search(d);
        d.search_reverse = command_reverse;
        d.incremental_origin = d.cursor();
        return;
    }
    const bool literal = !pattern_looks_like_regex(text);
    if (sign != '=') {
        const bool reverse = sign == '-';
        if (text == d.search_pattern && !d.search_matches.empty()) {
            d.search_reverse = reverse;
            advance_search_match(d, reverse);
        } else {
            perform_search(d, std::string(text), reverse, literal);
        }
        if (d.current_match) d.incremental_origin = d.search_matches[*d.current_match].start;
        return;
    }
    d.search_pattern = std::string(text);
    rebuild_search_results(d, literal);
    if (d.search_matches.empty()) {
        d.current_match.reset();
        return;
    }
    // The match the text has from where the search started, so that a
    // longer text stays on it while it matches there, and a shorter one
    // comes back to it.
    const CopyPosition origin = d.incremental_origin.value_or(d.cursor());
    const auto& matches = d.search_matches;
    std::size_t chosen = 0;
    if (!d.search_reverse) {
        const auto it = std::ranges::partition_point(matches, [&](const SearchMatch& m) {
            return !at_or_after(m.start, origin);
        });
        chosen = it == matches.end() ? 0 : static_cast<std::size_t>(it - matches.begin());
    } else {
        const auto it = std::ranges::partition_point(matches, [&](const SearchMatch& m) {
            return !at_or_after(m.start, origin) || m.start == origin;
        });
        chosen = it == matches.begin() ? matches.size() - 1 : static_cast<std::size_t>(it - matches.begin()) - 1;
    }
    move_to_match(d, chosen);
}

}  // namespace zenk::server::copy_search
